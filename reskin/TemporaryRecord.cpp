#include "TemporaryRecord.h"

#include "FileAccess.h"
#include "DataFolder.h"
#include "TemporaryName.h"
#include "ReskinError.h"
#include "SystemCalls.h"

#include <QByteArrayList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the record for reading and writing, creating it when `create` is true, and locks
// it; raises as TTemporaryRecord::Add says. A missing record with `create` false raises
// "Cannot create file" with ENOENT's words.
TFileHandle OpenRecord(bool create)
{
    CheckDataFolder();
    const QString path = TemporaryRecordPath();
    for (int attempt = 0;; ++attempt) {
        // O_NOFOLLOW: a link put under the record's name is refused, never written through.
        // O_NONBLOCK: a pipe put there must not hold the program up; fstat refuses it below.
        const int fd = ::open(NativePath(path).constData(),
                              O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0), 0600);
        if (fd < 0 && errno == ELOOP)
            throw TReskinError(DataFolderLinkMessage(path));
        if (fd < 0)
            throw TReskinError::CannotCreate(path, errno);
        TFileHandle record(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            throw TReskinError::CannotCreate(path, errno);
        if (!S_ISREG(info.st_mode))
            throw TReskinError(UnsafeLocationMessage(path, QStringLiteral("it is not a regular file")));
        if (info.st_uid != ::geteuid())
            throw TReskinError(UnsafeLocationMessage(path, QStringLiteral("it belongs to another user")));
        // The open's mode passed through the umask, and a record made some other way may
        // have looser bits: the paths of the user's saves are nobody else's business.
        if (::fchmod(fd, 0600) != 0)
            throw TReskinError::CannotCreate(path, errno);
        // Another copy of the program (another session of the user's) may change the record
        // at the same time; without the lock one of the two changes could be lost. Best
        // effort: a file system without locks still gets its record.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // The one that held the lock may have removed the record it emptied: an entry
        // written to that file would be lost, so the record is opened again.
        if (::fstat(fd, &info) == 0 && info.st_nlink == 0 && attempt < 16)
            continue;
        return record;
    }
}

// Removes the record once it holds no entry, while it is still locked: the program's data folder
// holds it only while a temporary has a name, or after a kill.
void RemoveEmptyRecord()
{
    ::unlink(NativePath(TemporaryRecordPath()).constData());
}

// The whole record as it is on disk.
QByteArray ReadRecord(const TFileHandle &record)
{
    QByteArray content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::pread(record.fd(), chunk, sizeof chunk, static_cast<off_t>(content.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return content;
        content.append(chunk, got);
    }
}

// Removes the file at `entry` when it is a temporary of the user's, and only then.
void RemoveIfOurTemporary(const QByteArray &entry)
{
    // Only a full path that the system could have taken: a piece of a garbled record is not.
    if (!entry.startsWith('/') || entry.size() >= PATH_MAX)
        return;
    const qsizetype slash = entry.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : entry.left(slash);
    const QByteArray name = entry.mid(slash + 1);
    if (!IsTemporaryName(name))
        return;
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    // Looked at and removed through the same open folder, so that the file judged is the
    // one removed even when a link on the way to the folder is changed meanwhile.
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::geteuid())
        ::unlinkat(folderFd, name.constData(), 0);
    ::close(folderFd);
}

} // namespace

QString TemporaryRecordPath()
{
    return DataFolder() + QLatin1Char('/') + QLatin1String(TemporaryRecordName);
}

void TTemporaryRecord::Add(const QString &temporary)
{
    const TFileHandle record = OpenRecord(true);
    const QString path = TemporaryRecordPath();
    struct stat info {};
    if (::fstat(record.fd(), &info) != 0)
        throw TReskinError::StreamWrite(path, errno);
    QByteArray entry = NativePath(temporary) + '\0';
    // A record cut short in the middle of an entry: the new entry must not be read as the
    // rest of that one.
    char last = '\0';
    if (info.st_size > 0 && ::pread(record.fd(), &last, 1, info.st_size - 1) == 1 && last != '\0')
        entry.prepend('\0');
    WriteExactlyAt(record, path, info.st_size, reinterpret_cast<const std::uint8_t *>(entry.constData()),
                   entry.size());
    if (SystemCalls().fsync(record.fd()) != 0)
        throw TReskinError::StreamWrite(path, errno);
}

void TTemporaryRecord::Remove(const QString &temporary) noexcept
{
    try {
        const TFileHandle record = OpenRecord(false);
        const QByteArray gone = NativePath(temporary);
        const QByteArray content = ReadRecord(record);
        QByteArray kept;
        bool found = false;
        for (const QByteArray &entry : content.split('\0')) {
            if (entry == gone)
                found = true;
            else if (!entry.isEmpty())
                kept += entry + '\0';
        }
        if (!found)
            return;
        if (kept.isEmpty()) {
            RemoveEmptyRecord();
            return;
        }
        // The entries kept are written before the record is cut to their length: a kill in
        // between leaves the tail of older entries, which start-up passes over or finds gone.
        // No flush: an entry that outlives a power cut names a file renamed or removed.
        WriteExactlyAt(record, TemporaryRecordPath(), 0, reinterpret_cast<const std::uint8_t *>(kept.constData()),
                       kept.size());
        if (::ftruncate(record.fd(), static_cast<off_t>(kept.size())) != 0)
            return; // the tail stays, as after a kill

    } catch (...) {
        // A record that cannot be changed keeps the entry; see above.
    }
}

void RemoveRecordedTemporaries() noexcept
{
    try {
        if (!DataFolderIsTrusted())
            return;
        struct stat info {};
        if (::lstat(NativePath(TemporaryRecordPath()).constData(), &info) != 0)
            return; // nothing was ever recorded
        const TFileHandle record = OpenRecord(false);
        for (const QByteArray &entry : ReadRecord(record).split('\0'))
            RemoveIfOurTemporary(entry);
        RemoveEmptyRecord();

    } catch (...) {
        // A record that cannot be read or trusted is left as it is; the start goes on.
    }
}
