#pragma once
// Plain file steps on POSIX descriptors, each moving the full count asked for or raising
// TReskinError. Images and payloads are opened without blocking and only when they are
// regular files, so that a pipe or a device picked by mistake can never hang the program
// or feed it bytes without end.

#include <QString>

#include <cstdint>

class TFileHandle
{
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) : m_fd(fd) {}
    TFileHandle(TFileHandle &&other) noexcept : m_fd(other.release()) {}
    TFileHandle &operator=(TFileHandle &&other) noexcept;
    TFileHandle(const TFileHandle &) = delete;
    TFileHandle &operator=(const TFileHandle &) = delete;
    ~TFileHandle() { close(); }

    int fd() const { return m_fd; }
    int release();
    void close();

private:
    int m_fd = -1;
};

// Opens `path` for reading only, with `extraFlags` added to the open flags (O_NOFOLLOW, say).
// Raises "Cannot open file" with the system's reason, or with a reason in words when the
// path names a folder, pipe, device or socket.
TFileHandle OpenRegularFileForReading(const QString &path, int extraFlags = 0);

// The size of an open file, as the system reports it now.
std::int64_t FileSize(const TFileHandle &file, const QString &path);

// Reads from the file's current position until `capacity` bytes or the end of the file.
// Returns the count read, or -1 when a read fails.
std::int64_t ReadUpTo(const TFileHandle &file, std::uint8_t *buffer, std::int64_t capacity);

// Reads from the start of the file until `capacity` bytes or the end of the file, and
// returns the count read; a read that fails raises "Stream read error" whose details name
// `shownPath` and give the system's reason.
std::int64_t ReadFromStart(const TFileHandle &file, const QString &shownPath, std::uint8_t *buffer,
                           std::int64_t capacity);

// The same from `offset` on.
std::int64_t ReadFrom(const TFileHandle &file, const QString &shownPath, std::int64_t offset, std::uint8_t *buffer,
                      std::int64_t capacity);

// Reads exactly `count` bytes from the start of the file, or raises "Stream read error"
// whose details name `shownPath` and say why.
void ReadExactly(const TFileHandle &file, const QString &shownPath, std::uint8_t *buffer, std::int64_t count);

// Writes exactly `count` bytes at `offset`, or raises "Stream write error" whose details
// name `shownPath` and give the system's reason.
void WriteExactlyAt(const TFileHandle &file, const QString &shownPath, std::int64_t offset,
                    const std::uint8_t *data, std::int64_t count);

// Why a file of type `mode` (st_mode) is refused where a regular file is needed, reading an
// image or payload or replacing an output: the system's words for a folder, plain words for
// a pipe, device or socket; empty for a regular file.
QString IrregularFileReason(unsigned mode);

// Whether two paths lead to one file, as FileIdentity.h tells: by device and inode (after
// links), or, when one of them does not exist yet, by the place it would be made in.
bool SameFile(const QString &one, const QString &other);

// The native 8-bit form of a path, as the system calls take it.
QByteArray NativePath(const QString &path);
