#include "ReplacementFile.h"

#include "Digest.h"
#include "FileName.h"
#include "ReskinError.h"
#include "RetryOnSignal.h"
#include "SystemCalls.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ReadBackMessage(const QString &path)
{
    return QStringLiteral("The copy written to \"%1\" did not read back the same; the disk may be failing. "
                          "Nothing was replaced.")
        .arg(DisplayPath(path));
}

constexpr int MaxNameAttempts = 64; // for the fallback's named file
constexpr int MaxLinkAttempts = 8;  // for the name given to an unnamed file

void SyncFolder(const QString &folder)
{
    // Makes the rename itself durable. Best effort: some file systems refuse to sync a
    // folder, and the file's own data are already on disk by then.
    const int fd = ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        SystemCalls().fsync(fd);
        SystemCalls().close(fd);
    }
}

// Only a regular file the user may write is replaced: never a folder, a device or a pipe
// that happens to carry the name, and never a file the user could not rewrite in place.
// Returns the permission bits of the file to be replaced, or nothing when there is none yet.
std::optional<mode_t> ReplaceablePermissions(const QString &target, const QString &shownPath)
{
    struct stat existing {};
    if (::stat(NativePath(target).constData(), &existing) != 0)
        return std::nullopt;
    if (const QString refused = IrregularFileReason(existing.st_mode); !refused.isEmpty())
        throw TReskinError::CannotCreate(shownPath, refused);
    if (::access(NativePath(target).constData(), W_OK) != 0)
        throw TReskinError::CannotCreate(shownPath, errno);
    return existing.st_mode & 07777;
}

// The errors by which a file system says it has no unnamed files (older kernels read
// O_TMPFILE as O_DIRECTORY and answer EISDIR).
bool NoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

QStringList g_leftBehind;

void LeaveBehind(const QString &temporary, int error) noexcept
{
    try {
        const QString reason = error == ENOENT ? QStringLiteral("its folder is no longer on the disk it was made on")
                                               : SystemReason(error);
        g_leftBehind << QStringLiteral("The temporary file \"%1\" could not be removed (%2); remove it once its "
                                       "disk is back.")
                            .arg(DisplayPath(temporary), reason);
    } catch (...) {
        // Out of memory: the temporary goes untold, as it would after a kill.
    }
}

} // namespace

QStringList TakeTemporariesLeftBehind()
{
    return std::exchange(g_leftBehind, {});
}

TReplacementFile::TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode,
                                   TTemporaryRecord *record)
    : m_target(target), m_shownPath(shownPath), m_record(record)
{
    const std::optional<mode_t> kept =
        mode == ExistingMode::Keep ? ReplaceablePermissions(target, shownPath) : std::nullopt;
    const QString folder = FolderOf(target);
    // An owner-only file is never open to others, not even before the fchmod below; any
    // other gets 0666 less the umask, as any new file the user creates.
    const mode_t creationMode = mode == ExistingMode::OwnerOnly ? 0600 : 0666;
    const int fd = ::open(NativePath(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, creationMode);
    if (fd >= 0)
        m_file = TFileHandle(fd);
    else if (NoUnnamedFiles(errno))
        CreateNamed(folder, creationMode);
    else
        throw TReskinError::CannotCreate(shownPath, errno);
    if (struct stat info {}; ::fstat(m_file.fd(), &info) == 0)
        m_device = info.st_dev;

    if (mode == ExistingMode::OwnerOnly) {
        // Exactly 0600, not what the umask left of it: the program's trust check refuses a
        // file others may write, and a file the owner may not write cannot be staged again.
        if (::fchmod(m_file.fd(), 0600) != 0) {
            const int error = errno;
            Discard();
            throw TReskinError::CannotCreate(shownPath, error);
        }
    } else if (kept) {
        // When the bits cannot be passed on (FAT has none), the copy keeps the usual ones.
        ::fchmod(m_file.fd(), *kept);
    }
}

void TReplacementFile::CreateNamed(const QString &folder, unsigned creationMode)
{
    TakeTemporaryName(folder, MaxNameAttempts, [this, creationMode](const QByteArray &name) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                              static_cast<mode_t>(creationMode));
        if (fd < 0)
            return false;
        m_file = TFileHandle(fd);
        return true;
    });
}

void TReplacementFile::TakeTemporaryName(const QString &folder, int attempts,
                                         const std::function<bool(const QByteArray &)> &place)
{
    const QString name = QFileInfo(m_target).fileName();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString candidate = TemporaryNameIn(folder, name);
        // Recorded first: from the moment it has a name a kill can leave it behind.
        Record(candidate);
        if (place(NativePath(candidate))) {
            m_temporary = candidate;
            return;
        }
        const int error = errno;
        // A file found under that name is not ours: no entry may lead to it.
        if (m_record)
            m_record->Forget(candidate);
        if (error != EEXIST)
            throw TReskinError::CannotCreate(m_shownPath, error);
    }
    throw TReskinError::CannotCreate(m_shownPath, EEXIST);
}

void TReplacementFile::Record(const QString &candidate)
{
    if (!m_record)
        return;
    try {
        m_record->Add(candidate);
    } catch (const TReskinError &) {
        // The entry may be written but not flushed: it must not outlive the failure.
        m_record->Forget(candidate);
        throw;
    }
}

TReplacementFile::~TReplacementFile()
{
    Discard();
}

void TReplacementFile::Discard() noexcept
{
    m_file.close();
    if (!m_committed && !m_temporary.isEmpty()) {
        const QByteArray path = NativePath(m_temporary);
        const int error = ::unlink(path.constData()) == 0 ? 0 : errno;
        // An unlink that finds nothing may have looked into the empty mount point of a
        // stick pulled out: the temporary is gone only from the disk it was made on.
        if (error != 0 && !GoneFromItsFileSystem(path, m_device))
            LeaveBehind(m_temporary, error);
        // The record keeps the entry of one still there, for a later start to remove.
        if (m_record)
            m_record->Remove(m_temporary);
        m_temporary.clear();
    }
}

void TReplacementFile::WriteAt(std::int64_t offset, const std::uint8_t *data, std::int64_t count)
{
    WriteExactlyAt(m_file, m_shownPath, offset, data, count);
}

void TReplacementFile::GiveName()
{
    // AT_EMPTY_PATH needs a privilege most users lack; the /proc form needs none.
    char viaProc[64];
    std::snprintf(viaProc, sizeof viaProc, "/proc/self/fd/%d", m_file.fd());
    TakeTemporaryName(FolderOf(m_target), MaxLinkAttempts, [this, &viaProc](const QByteArray &name) {
        return SystemCalls().linkat(m_file.fd(), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0
            || (errno != EEXIST
                && SystemCalls().linkat(AT_FDCWD, viaProc, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0);
    });
}

void TReplacementFile::Flush()
{
    if (SystemCalls().fsync(m_file.fd()) != 0)
        throw TReskinError::StreamWrite(m_shownPath, errno);
}

QByteArray TReplacementFile::ReadBack(std::int64_t expectedLength, const TExpectedBytes &expected)
{
    // Without the cached pages the bytes come from the disk itself, as a receiver will get
    // them after the file was copied: a worn stick shows here, not in the receiver.
    ::posix_fadvise(m_file.fd(), 0, 0, POSIX_FADV_DONTNEED);
    constexpr std::int64_t ChunkSize = 1 << 20;
    // Not filled beforehand: only the bytes a read put there are looked at.
    const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[ChunkSize]);
    TSha256 hash;
    std::int64_t done = 0;
    const auto differs = [this](const QString &where) {
        return TReskinError(ReadBackMessage(m_shownPath), where);
    };
    for (;;) {
        const ssize_t got = RetryOnSignal(
            [&] { return SystemCalls().pread(m_file.fd(), chunk.get(), ChunkSize, static_cast<off_t>(done)); });
        if (got < 0)
            throw TReskinError(ReadBackMessage(m_shownPath), FileDetails(m_shownPath, SystemReason(errno)));
        if (got == 0)
            break;
        if (const std::optional<std::int64_t> at = expected(done, chunk.get(), got))
            throw differs(QStringLiteral("The first byte that differs is at offset %1").arg(*at));
        if (done + got > expectedLength)
            throw differs(QStringLiteral("It reads back longer than the %1 bytes written").arg(expectedLength));
        hash.add(chunk.get(), got);
        done += got;
    }
    if (done != expectedLength)
        throw differs(QStringLiteral("It reads back %1 bytes of the %2 written").arg(done).arg(expectedLength));
    return hash.result();
}

void TReplacementFile::Replace()
{
    // A delayed write error (network and FUSE file systems) surfaces at a close; closing a
    // duplicate reports it while the file is still ours to drop.
    const int spare = ::dup(m_file.fd());
    if (spare < 0 || SystemCalls().close(spare) != 0)
        throw TReskinError::StreamWrite(m_shownPath, errno);

    if (m_temporary.isEmpty())
        GiveName();
    // When the rename fails, the destructor removes the named temporary and its entry.
    if (SystemCalls().rename(NativePath(m_temporary).constData(), NativePath(m_target).constData()) != 0)
        throw TReskinError::CannotCreate(m_shownPath, errno);
    // The target is replaced: nothing after this may report otherwise.
    m_committed = true;
    m_file.close();
    if (m_record)
        m_record->Remove(m_temporary);
    SyncFolder(FolderOf(m_target));
}

void TReplacementFile::Commit()
{
    Flush();
    Replace();
}

QByteArray TReplacementFile::CommitVerified(std::int64_t expectedLength, const TExpectedBytes &expected)
{
    Flush();
    const QByteArray readBack = ReadBack(expectedLength, expected);
    Replace();
    return readBack;
}

