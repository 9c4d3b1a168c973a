#include "ReplacementFile.h"

#include "ReskinError.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxNameAttempts = 64;

QString TemporaryNameIn(const QString &folder, const QString &fileName)
{
    // Short enough that the temporary name fits wherever the target's name does.
    const QString base = fileName.left(200);
    const quint64 tag = QRandomGenerator::global()->generate64();
    return QStringLiteral("%1/.%2.%3.part").arg(folder, base, QString::number(tag, 36));
}

void SyncFolder(const QString &folder)
{
    // Makes the rename itself durable. Best effort: some file systems refuse to sync a
    // folder, and the file's own data are already on disk by then.
    const int fd = ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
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
    if (S_ISDIR(existing.st_mode))
        throw TReskinError::CannotCreate(shownPath, EISDIR);
    if (!S_ISREG(existing.st_mode))
        throw TReskinError::CannotCreate(shownPath, QStringLiteral("It is not a regular file"));
    if (::access(NativePath(target).constData(), W_OK) != 0)
        throw TReskinError::CannotCreate(shownPath, errno);
    return existing.st_mode & 07777;
}

} // namespace

TReplacementFile::TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode)
    : m_target(target), m_shownPath(shownPath)
{
    const QFileInfo info(target);
    const std::optional<mode_t> kept =
        mode == ExistingMode::Keep ? ReplaceablePermissions(target, shownPath) : std::nullopt;
    const QString folder = info.absolutePath();
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const QString candidate = TemporaryNameIn(folder, info.fileName());
        // 0666 less the umask, as for any new file the user creates.
        const int fd = ::open(NativePath(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            m_temporary = candidate;
            m_file = TFileHandle(fd);
            if (kept)
                ::fchmod(fd, *kept);
            return;
        }
        if (errno != EEXIST)
            throw TReskinError::CannotCreate(shownPath, errno);
    }
    throw TReskinError::CannotCreate(shownPath, EEXIST);
}

TReplacementFile::~TReplacementFile()
{
    m_file.close();
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(NativePath(m_temporary).constData());
}

void TReplacementFile::WriteAt(std::int64_t offset, const std::uint8_t *data, std::int64_t count)
{
    WriteExactlyAt(m_file, offset, data, count);
}

void TReplacementFile::Commit()
{
    if (::fsync(m_file.fd()) != 0)
        throw TReskinError::StreamWrite();
    if (::close(m_file.release()) != 0)
        throw TReskinError::StreamWrite();
    if (::rename(NativePath(m_temporary).constData(), NativePath(m_target).constData()) != 0)
        throw TReskinError::CannotCreate(m_shownPath, errno);
    m_committed = true;
    SyncFolder(QFileInfo(m_target).absolutePath());
}
