/*
 * Owns file descriptors and moves whole byte ranges in and out of them, retrying each call a
 * signal interrupts. Opening for reading accepts only a regular file, with a directory refused in
 * the system's own words. Reads and writes at an offset loop until the count is done, raising
 * TReskinError with the shown path. ReadUpTo reads from the current position instead and returns
 * -1, leaving errno for its caller to word.
 */
#include "FileAccess.h"

#include "FileIdentity.h"
#include "FileName.h"
#include "ReskinError.h"
#include "RetryOnSignal.h"
#include "SystemCalls.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TFileHandle &TFileHandle::operator=(TFileHandle &&other) noexcept
{
    // Moving a handle into itself would otherwise close its own descriptor and then keep -1.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

// Hands the descriptor over: this handle no longer closes it.
int TFileHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void TFileHandle::close()
{
    if (m_fd >= 0)
        SystemCalls().close(m_fd);
    // -1 marks no descriptor, so a second close does nothing.
    m_fd = -1;
}

// Empty for a regular file; for example a directory gets EISDIR's words, and a FIFO or device gets
// "It is not a regular file".
QString IrregularFileReason(unsigned mode)
{
    if (S_ISDIR(mode))
        return SystemReason(EISDIR);
    if (!S_ISREG(mode))
        return QStringLiteral("It is not a regular file");
    return {};
}

QByteArray NativePath(const QString &path)
{
    return NativeName(path);
}

TFileHandle OpenRegularFileForReading(const QString &path, int extraFlags)
{
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for ever.
    const int fd = ::open(NativePath(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (fd < 0)
        throw TReskinError::CannotOpen(path, errno);
    TFileHandle file(fd);

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw TReskinError::CannotOpen(path, errno);
    if (const QString refused = IrregularFileReason(info.st_mode); !refused.isEmpty())
        throw TReskinError::CannotOpen(path, refused);

    // Clearing O_NONBLOCK once the checks pass makes later reads wait for data; when F_GETFL
    // fails, the flag is left as it is.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::int64_t FileSize(const TFileHandle &file, const QString &path)
{
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        throw TReskinError::CannotOpen(path, errno);
    return static_cast<std::int64_t>(info.st_size);
}

// A read that returns 0 ends the loop, so a result below `capacity` means the file ended there.
std::int64_t ReadUpTo(const TFileHandle &file, std::uint8_t *buffer, std::int64_t capacity)
{
    std::int64_t done = 0;
    while (done < capacity) {
        const ssize_t got =
            RetryOnSignal([&] { return ::read(file.fd(), buffer + done, static_cast<size_t>(capacity - done)); });
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::int64_t ReadFromStart(const TFileHandle &file, const QString &shownPath, std::uint8_t *buffer,
                           std::int64_t capacity)
{
    return ReadFrom(file, shownPath, 0, buffer, capacity);
}

std::int64_t ReadFrom(const TFileHandle &file, const QString &shownPath, std::int64_t offset, std::uint8_t *buffer,
                      std::int64_t capacity)
{
    // pread may return fewer bytes than asked, so it is called again at the advanced offset; for
    // example, capacity 100 on a 60-byte file returns 60.
    std::int64_t done = 0;
    while (done < capacity) {
        const ssize_t got = RetryOnSignal([&] {
            return SystemCalls().pread(file.fd(), buffer + done, static_cast<size_t>(capacity - done),
                                       static_cast<off_t>(offset + done));
        });
        if (got < 0)
            throw TReskinError::StreamRead(shownPath, errno);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

void ReadExactly(const TFileHandle &file, const QString &shownPath, std::uint8_t *buffer, std::int64_t count)
{
    // A short count means the file shrank after its size was taken.
    if (ReadFromStart(file, shownPath, buffer, count) < count) // cut short since its size was taken
        throw TReskinError::StreamRead(shownPath, QStringLiteral("It ended before the whole file was read"));
}

void WriteExactlyAt(const TFileHandle &file, const QString &shownPath, std::int64_t offset,
                    const std::uint8_t *data, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t put = RetryOnSignal([&] {
            return SystemCalls().pwrite(file.fd(), data + done, static_cast<size_t>(count - done),
                                        static_cast<off_t>(offset + done));
        });
        if (put < 0)
            throw TReskinError::StreamWrite(shownPath, errno);
        // A write that stores nothing and reports no error: the file system has no room left.
        if (put == 0)
            throw TReskinError::StreamWrite(shownPath, ENOSPC);
        done += put;
    }
}

// Compares what the two paths identify rather than their spelling.
bool SameFile(const QString &one, const QString &other)
{
    return SameFile(IdentifyFile(one), IdentifyFile(other));
}
