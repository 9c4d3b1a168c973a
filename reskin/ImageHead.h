#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reads at most the first 4,200,000 bytes of the file at `path` into ImageBuffer and returns
// how many were read. A longer file is not an error: only its head is read. Raises "Cannot
// open file" when the file cannot be opened or is not a regular file, and "Stream read error"
// with the system's reason when a read fails once it is open.
std::int64_t ReadImageHead(const QString &path);

// The same head read for a check that keeps only what it found (the window's): in pieces
// through ImageBuffer, each hashed as it comes and its memory given back, except the bytes
// an image is checked by (the first page, with the signature, and the skin region), which
// stay in ImageBuffer where ReadImageHead puts them. `sha256` gets the digest of the bytes
// read, or with THashed::WholeFile of the whole file, its bytes past the head read once
// more for the digest alone (--info); the count of the head is returned, and failures
// raised, as ReadImageHead does.
enum class THashed { Head, WholeFile };
std::int64_t CheckImageHead(const QString &path, QByteArray &sha256, THashed hashed = THashed::Head);
