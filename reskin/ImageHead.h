#pragma once

#include <QString>

#include <cstdint>

// Reads at most the first 4,200,000 bytes of the file at `path` into ImageBuffer and returns
// how many were read. A longer file is not an error: only its head is read. Raises "Cannot
// open file" when the file cannot be opened or is not a regular file, and "Stream read error"
// with the system's reason when a read fails once it is open.
std::int64_t ReadImageHead(const QString &path);
