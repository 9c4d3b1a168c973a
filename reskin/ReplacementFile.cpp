#include "ReplacementFile.h"

#include "ReskinError.h"
#include "SystemCalls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int MaxNameAttempts = 64;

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

} // namespace

QString TemporaryNameIn(const QString &folder, const QString &fileName)
{
    const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // "." + name + "." + tag + ".part" must fit NAME_MAX bytes wherever the target's name does.
    const qsizetype room = NAME_MAX - 2 - tag.size() - qsizetype(std::strlen(TemporaryNameSuffix));
    QByteArray base = QFile::encodeName(fileName);
    if (base.size() > room) {
        qsizetype cut = room;
        // Never split a UTF-8 sequence: back off to the first byte of the cut character.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    const QByteArray name = '.' + base + '.' + tag + TemporaryNameSuffix;
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

TReplacementFile::TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode)
    : m_target(target), m_shownPath(shownPath)
{
    const std::optional<mode_t> kept =
        mode == ExistingMode::Keep ? ReplaceablePermissions(target, shownPath) : std::nullopt;
    const QString folder = QFileInfo(target).absolutePath();
    // 0666 less the umask, as for any new file the user creates.
    const int fd = ::open(NativePath(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0)
        m_file = TFileHandle(fd);
    else if (NoUnnamedFiles(errno))
        CreateNamed(folder);
    else
        throw TReskinError::CannotCreate(shownPath, errno);
    // When the bits cannot be passed on, the copy keeps the usual 0666 less the umask.
    if (kept)
        ::fchmod(m_file.fd(), *kept);
}

void TReplacementFile::CreateNamed(const QString &folder)
{
    const QString name = QFileInfo(m_target).fileName();
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        const QString candidate = TemporaryNameIn(folder, name);
        const int fd = ::open(NativePath(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            m_temporary = candidate;
            m_file = TFileHandle(fd);
            return;
        }
        if (errno != EEXIST)
            throw TReskinError::CannotCreate(m_shownPath, errno);
    }
    throw TReskinError::CannotCreate(m_shownPath, EEXIST);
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

namespace {

// Gives the file open as `fd` a name when it has none (`named` false: the first of
// `candidates` that is free; otherwise its name is the only candidate), then renames it over
// the target. Only system calls: it runs in a forked helper. Returns 0 or the errno of the
// step that failed.
int NameAndReplace(int fd, bool named, const std::vector<QByteArray> &candidates, const QByteArray &target)
{
    // AT_EMPTY_PATH needs a privilege most users lack; the /proc form needs none.
    char viaProc[64];
    std::snprintf(viaProc, sizeof viaProc, "/proc/self/fd/%d", fd);
    const char *temporary = named ? candidates.front().constData() : nullptr;
    for (const QByteArray &candidate : candidates) {
        if (temporary)
            break;
        const char *name = candidate.constData();
        if (SystemCalls().linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0
            || (errno != EEXIST && SystemCalls().linkat(AT_FDCWD, viaProc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0))
            temporary = name;
        else if (errno != EEXIST)
            return errno;
    }
    if (!temporary)
        return EEXIST;
    if (SystemCalls().rename(temporary, target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary);
        return error;
    }
    return 0;
}

// Runs NameAndReplace in a child process and waits for it. A kill of this program (kill -9,
// a session that ends) then cannot fall between naming the file and the rename, which would
// leave the named temporary behind: the child finishes the two steps on its own.
int NameAndReplaceInHelper(int fd, bool named, const std::vector<QByteArray> &candidates, const QByteArray &target)
{
    const pid_t helper = SystemCalls().fork();
    if (helper < 0) // no helper to be had: the two steps run here
        return NameAndReplace(fd, named, candidates, target);
    if (helper == 0)
        ::_exit(NameAndReplace(fd, named, candidates, target));
    int status = 0;
    while (::waitpid(helper, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

} // namespace

void TReplacementFile::Flush()
{
    if (SystemCalls().fsync(m_file.fd()) != 0)
        throw TReskinError::StreamWrite();
}

QByteArray TReplacementFile::ReadBack(std::int64_t expectedLength, const TExpectedBytes &expected)
{
    // Without the cached pages the bytes come from the disk itself, as a receiver will get
    // them after the file was copied: a worn stick shows here, not in the receiver.
    ::posix_fadvise(m_file.fd(), 0, 0, POSIX_FADV_DONTNEED);
    constexpr std::int64_t ChunkSize = 1 << 20;
    std::vector<std::uint8_t> chunk(ChunkSize);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::int64_t done = 0;
    for (;;) {
        const ssize_t got = SystemCalls().pread(m_file.fd(), chunk.data(), chunk.size(), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw TReskinError(ReadBackMessage(m_shownPath));
        if (got == 0)
            break;
        if (done + got > expectedLength || !expected(done, chunk.data(), got))
            throw TReskinError(ReadBackMessage(m_shownPath));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(chunk.data()), got));
        done += got;
    }
    if (done != expectedLength)
        throw TReskinError(ReadBackMessage(m_shownPath));
    return hash.result();
}

void TReplacementFile::Replace()
{
    // A delayed write error (network and FUSE file systems) surfaces at a close; closing a
    // duplicate reports it while the file is still ours to drop.
    const int spare = ::dup(m_file.fd());
    if (spare < 0 || SystemCalls().close(spare) != 0)
        throw TReskinError::StreamWrite();

    const QFileInfo target(m_target);
    std::vector<QByteArray> candidates;
    if (m_temporary.isEmpty()) {
        for (int attempt = 0; attempt < 8; ++attempt)
            candidates.push_back(NativePath(TemporaryNameIn(target.absolutePath(), target.fileName())));
    } else {
        candidates.push_back(NativePath(m_temporary));
    }
    const int error = NameAndReplaceInHelper(m_file.fd(), !m_temporary.isEmpty(), candidates, NativePath(m_target));
    m_file.close();
    if (error != 0) {
        m_temporary.clear(); // the helper removed it
        throw TReskinError::CannotCreate(m_shownPath, error);
    }
    m_committed = true;
    SyncFolder(target.absolutePath());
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

QString ReadBackMessage(const QString &path)
{
    return QStringLiteral("The copy written to \"%1\" did not read back the same; the disk may be failing. "
                          "Nothing was replaced.")
        .arg(DisplayPath(path));
}
