#include "TemporaryRecord.h"

#include "FileAccess.h"
#include "DataFolder.h"
#include "RetryOnSignal.h"
#include "TemporaryName.h"
#include "ReskinError.h"
#include "SystemCalls.h"

#include <QByteArrayList>

#include <cerrno>
#include <functional>
#include <utility>
#include <vector>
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
            throw TReskinError(ForeignOwnerRefusal(path, info.st_uid, false));
        // The open's mode passed through the umask, and a record made some other way may
        // have looser bits: the paths of the user's saves are nobody else's business.
        if (::fchmod(fd, 0600) != 0)
            throw TReskinError::CannotCreate(path, errno);
        // Another copy of the program (another session of the user's) may change the record
        // at the same time; without the lock one of the two changes could be lost. Best
        // effort: a file system without locks still gets its record.
        RetryOnSignal([fd] { return ::flock(fd, LOCK_EX); });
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
        const ssize_t got =
            RetryOnSignal([&] { return ::pread(record.fd(), chunk, sizeof chunk, static_cast<off_t>(content.size())); });
        if (got <= 0)
            return content;
        content.append(chunk, got);
    }
}

// One temporary of the record: its path and, when it was recorded, its file system.
struct TEntry
{
    QByteArray path;
    std::optional<dev_t> device;
};

constexpr char DeviceMark = '#';

// The record's entries, in order; pieces that are neither a path nor a device are passed over.
std::vector<TEntry> ParseRecord(const QByteArray &content)
{
    std::vector<TEntry> entries;
    std::optional<dev_t> device;
    for (const QByteArray &piece : content.split('\0')) {
        if (piece.startsWith(DeviceMark)) {
            bool ok = false;
            const qulonglong number = piece.mid(1).toULongLong(&ok, 16);
            device = ok ? std::optional(dev_t(number)) : std::nullopt;
        } else if (!piece.isEmpty()) {
            entries.push_back({piece, std::exchange(device, std::nullopt)});
        }
    }
    return entries;
}

QByteArray EntryBytes(const TEntry &entry)
{
    QByteArray bytes;
    if (entry.device)
        bytes += DeviceMark + QByteArray::number(qulonglong(*entry.device), 16) + '\0';
    return bytes + entry.path + '\0';
}

// Writes `entries` as the whole record, or removes the record when there are none.
void RewriteRecord(const TFileHandle &record, const std::vector<TEntry> &entries)
{
    if (entries.empty()) {
        RemoveEmptyRecord();
        return;
    }
    QByteArray kept;
    for (const TEntry &entry : entries)
        kept += EntryBytes(entry);
    // The entries kept are written before the record is cut to their length: a kill in
    // between leaves the tail of older entries, which start-up passes over or finds gone.
    // No flush: an entry that outlives a power cut names a file renamed or removed.
    WriteExactlyAt(record, TemporaryRecordPath(), 0, reinterpret_cast<const std::uint8_t *>(kept.constData()),
                   kept.size());
    if (::ftruncate(record.fd(), static_cast<off_t>(kept.size())) != 0)
        return; // the tail stays, as after a kill
}

// Drops the entries of `temporary` that `drop` agrees to, keeping the others.
void DropEntries(const QString &temporary, const std::function<bool(const TEntry &)> &drop)
{
    const TFileHandle record = OpenRecord(false);
    const QByteArray path = NativePath(temporary);
    std::vector<TEntry> entries = ParseRecord(ReadRecord(record));
    const auto before = entries.size();
    std::erase_if(entries, [&](const TEntry &entry) { return entry.path == path && drop(entry); });
    if (entries.size() != before)
        RewriteRecord(record, entries);
}

// A path the system could have taken as a temporary's: a piece of a garbled record is not.
bool IsRecordablePath(const QByteArray &path)
{
    if (!path.startsWith('/') || path.size() >= PATH_MAX)
        return false;
    return IsTemporaryName(path.mid(path.lastIndexOf('/') + 1));
}

// The file system (st_dev) that the folder of `path` is on now, or nothing when it cannot be
// reached.
std::optional<dev_t> FileSystemOfFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return info.st_dev;
}

// The folder of `path`, open, when it can be reached and is on the file system `device`
// (any file system, without one), else not open; `name` is set to the last part of the path.
// What is looked at and removed through it is what is in that folder now, even when a link
// on the way to it is changed meanwhile.
TFileHandle OpenFolderOnItsFileSystem(const QByteArray &path, std::optional<dev_t> device, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    name = path.mid(slash + 1);
    TFileHandle folder(::open(slash == 0 ? "/" : path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (folder.fd() < 0 || ::fstat(folder.fd(), &info) != 0 || (device && info.st_dev != *device))
        return {};
    return folder;
}

// Removes the temporary of `entry` when it is one of the user's, and only then. Returns
// whether the entry must stay: its folder cannot be reached or is on another file system now
// (a stick pulled out), or the temporary could not be removed. An entry that names nothing,
// or something that is not the user's temporary (which is left alone), is done with.
bool RemoveIfOurTemporary(const TEntry &entry)
{
    if (!IsRecordablePath(entry.path))
        return false;
    QByteArray name;
    const TFileHandle folder = OpenFolderOnItsFileSystem(entry.path, entry.device, name);
    if (folder.fd() < 0)
        return true;
    struct stat info {};
    if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return ::unlinkat(folder.fd(), name.constData(), 0) != 0 && errno != ENOENT;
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
    QByteArray entry = EntryBytes({NativePath(temporary), FileSystemOfFolder(NativePath(temporary))});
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
        DropEntries(temporary, [](const TEntry &entry) { return GoneFromItsFileSystem(entry.path, entry.device); });
    } catch (...) {
        // A record that cannot be changed keeps the entry; see above.
    }
}

void TTemporaryRecord::Forget(const QString &temporary) noexcept
{
    try {
        DropEntries(temporary, [](const TEntry &) { return true; });
    } catch (...) {
        // As for Remove.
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
        std::vector<TEntry> entries = ParseRecord(ReadRecord(record));
        // A temporary whose disk is away, or that could not be removed, waits for a later start.
        std::erase_if(entries, [](const TEntry &entry) { return !RemoveIfOurTemporary(entry); });
        RewriteRecord(record, entries);

    } catch (...) {
        // A record that cannot be read or trusted is left as it is; the start goes on.
    }
}

bool GoneFromItsFileSystem(const QByteArray &path, std::optional<dev_t> device)
{
    QByteArray name;
    const TFileHandle folder = OpenFolderOnItsFileSystem(path, device, name);
    struct stat info {};
    // A folder that cannot be reached now may still hold it.
    return folder.fd() >= 0 && ::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
        && errno == ENOENT;
}
