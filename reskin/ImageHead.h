#pragma once

#include <QString>

#include <cstdint>

// Reads at most the first 4,200,000 bytes of the file at `path` into ImageBuffer and returns
// how many were read. A longer file is not an error: only its head is read. A read that fails
// once the file is open yields no bytes (0). Raises "Cannot open file" when the file cannot
// be opened or is not a regular file.
std::int64_t ReadImageHead(const QString &path);
