#include "SingleCopy.h"

#include "DataFolder.h"
#include "FileName.h"
#include "ReskinError.h"
#include "RetryOnSignal.h"
#include "StagingFile.h"
#include "UserDialogs.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <utility>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Between two tries to reach a copy that holds the lock but does not listen yet.
constexpr int RetryPauseMs = 50;
// A live server answers a connection at once; one that is gone refuses it at once.
constexpr int ProbeTimeoutMs = 200;
// A socket's name holds at most 107 bytes: sun_path has 108, its final NUL included.
constexpr qsizetype LongestSocketPath = 107;
// No request is longer than a path of PATH_MAX bytes in base64; a peer that sends more
// without a line break is not one of ours.
constexpr qsizetype LongestRequest = 64 * 1024;
// One line each: "activate", or "open " and the file's path in base64 (a path may hold any
// byte but NUL, a line break included).
const QByteArray ActivateRequest = "activate\n";
const QByteArray OpenRequest = "open ";
// Sent before a request by a start that the desktop gave an activation token.
const QByteArray TokenLine = "token ";
const QByteArray SocketName = "Travenor_GUI.socket";
// What mkdtemp makes the private socket folder from.
const QByteArray PrivateFolderPattern = "/tmp/Travenor_GUI-XXXXXX";

QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Whether `folder`, looked at without following a link, is a folder of this user's that
// nobody else may enter: only there is a socket certain to be a copy of this user's.
bool IsOwnPrivateFolder(const QByteArray &folder)
{
    struct stat info {};
    return ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Whether `folder` is named as mkdtemp names a private socket folder.
bool IsPrivateFolderName(const QByteArray &folder)
{
    const qsizetype fixed = PrivateFolderPattern.size() - 6;
    return folder.size() == PrivateFolderPattern.size() && folder.startsWith(PrivateFolderPattern.left(fixed))
        && !folder.mid(fixed).contains('/');
}

bool SomeoneListensAt(const QByteArray &path)
{
    QLocalSocket probe;
    probe.connectToServer(QFile::decodeName(path));
    const bool listening = probe.waitForConnected(ProbeTimeoutMs);
    probe.abort();
    return listening;
}

// Removes the socket at `path` when it is a socket nobody listens at any more. Returns
// whether nothing is left there.
bool RemoveDeadSocket(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || SomeoneListensAt(path))
        return false;
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

// The socket path a lock file's content names: the path and one line break, as Listen()
// writes it. Empty when the content names none (a lock file of another program, one cut
// short, or one still being written).
QByteArray SocketNamedIn(const QByteArray &content)
{
    if (!content.endsWith('\n'))
        return {};
    const QByteArray path = content.chopped(1);
    if (!path.startsWith('/') || path.contains('\0') || path.size() > LongestSocketPath
        || !path.endsWith('/' + SocketName))
        return {};
    return path;
}

// What the copy that held the lock before left behind: its socket, and the private folder
// made for it. Only what lies in a folder of this user's own is touched, and a socket only
// when nobody listens at it.
void RemoveLeftBy(const QByteArray &previousContent)
{
    const QByteArray socket = SocketNamedIn(previousContent);
    const QByteArray folder = FolderOf(socket);
    if (socket.isEmpty() || !IsOwnPrivateFolder(folder) || !RemoveDeadSocket(socket))
        return;
    if (IsPrivateFolderName(folder))
        ::rmdir(folder.constData()); // fails, and so keeps it, when anything else is in it
}

// $XDG_RUNTIME_DIR/Travenor_GUI.socket when that folder is the user's own and the name
// fits; empty otherwise. A socket found there that nobody listens at was left by a copy that
// ended; one that answers belongs to a copy that uses another data folder, and is left to it.
QByteArray RuntimeSocketPath()
{
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    while (runtime.size() > 1 && runtime.endsWith('/'))
        runtime.chop(1);
    if (!runtime.startsWith('/') || QFile::encodeName(QFile::decodeName(runtime)) != runtime)
        return {};
    const QByteArray path = (runtime == "/" ? runtime : runtime + '/') + SocketName;
    if (path.size() > LongestSocketPath || !IsOwnPrivateFolder(runtime) || !RemoveDeadSocket(path))
        return {};
    return path;
}

// A new folder in /tmp that only this user can enter, or empty when none can be made.
QByteArray MakePrivateFolder()
{
    QByteArray folder = PrivateFolderPattern;
    if (!::mkdtemp(folder.data()))
        return {};
    // mkdtemp asks for 0700 but the umask may take from it; the mode is set, not left to it.
    if (::chmod(folder.constData(), S_IRWXU) != 0) {
        ::rmdir(folder.constData());
        return {};
    }
    return folder;
}

// A lock file of the user's own that the user cannot open (mode 000 after a crash, say) is
// given back the mode it should have. Returns whether it was.
bool MakeOwnLockFileUsable(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && ::fchmodat(AT_FDCWD, path.constData(), S_IRUSR | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

TSingleCopy::TSingleCopy(const QString &folder, QObject *parent)
    : QObject(parent), m_lockPath(folder + QStringLiteral("/Travenor_GUI.lock")), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { ReadRequests(peer); });
        }
    });
}

TSingleCopy::~TSingleCopy()
{
    if (!m_holdsLock)
        return;
    m_server->close(); // removes the socket
    if (!m_privateFolder.isEmpty())
        ::rmdir(NativePath(m_privateFolder).constData());
    // A later start then finds no socket named that is gone; the lock goes with the file
    // handle, after this.
    WriteLockFile({});
}

QString TSingleCopy::lockPath() const
{
    return m_lockPath;
}

QString TSingleCopy::socketPath() const
{
    return m_socketPath;
}

TSingleCopy::TStart TSingleCopy::Start(const QString &file, std::chrono::milliseconds answerWait)
{
    OpenLockFile();
    // The holder may have only just taken the lock, or be about to let it go: both ways it
    // is given a moment before the user is told that it does not answer.
    const QDeadlineTimer deadline(answerWait);
    for (;;) {
        if (TakeLock()) {
            TakeOver();
            return TStart::First;
        }
        if (AskRunningCopy(file, deadline, answerWait))
            return TStart::HandedOver;
        if (deadline.hasExpired())
            return TStart::Unreachable;
        QThread::msleep(RetryPauseMs);
    }
}

void TSingleCopy::OpenLockFile()
{
    const QByteArray path = NativePath(m_lockPath);
    // O_NONBLOCK: should anything but a regular file be there, opening it must not wait.
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.constData(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0 && errno == EACCES && MakeOwnLockFileUsable(path))
        fd = ::open(path.constData(), flags, S_IRUSR | S_IWUSR);
    // O_NOFOLLOW refuses a link there as any other link planted in the data folder is.
    if (fd < 0 && errno == ELOOP)
        throw TReskinError(DataFolderLinkMessage(m_lockPath));
    if (fd < 0)
        throw TReskinError::CannotCreate(m_lockPath, errno);
    m_lock = TFileHandle(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw TReskinError::CannotCreate(m_lockPath, errno);
    if (const QString refused = IrregularFileReason(info.st_mode); !refused.isEmpty())
        throw TReskinError::CannotCreate(m_lockPath, refused);
    // It says where this user's copy listens: nobody else reads it, whatever the umask.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        throw TReskinError::CannotCreate(m_lockPath, errno);
}

bool TSingleCopy::TakeLock()
{
    if (RetryOnSignal([this] { return ::flock(m_lock.fd(), LOCK_EX | LOCK_NB); }) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    throw TReskinError::CannotCreate(m_lockPath, errno);
}

void TSingleCopy::TakeOver()
{
    m_holdsLock = true;
    const QByteArray previous = ReadLockFile();
    // Emptied first: a start that comes now must wait for this copy's socket, not try the
    // previous one.
    WriteLockFile({});
    RemoveLeftBy(previous);
    Listen();
}

void TSingleCopy::Listen()
{
    QByteArray socket = RuntimeSocketPath();
    QByteArray folder;
    if (socket.isEmpty()) {
        folder = MakePrivateFolder();
        // Without a socket later starts cannot reach this copy and say so; this copy still works.
        if (folder.isEmpty())
            return;
        socket = folder + '/' + SocketName;
    }
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QFile::decodeName(socket))) {
        if (!folder.isEmpty())
            ::rmdir(folder.constData());
        return;
    }
    m_privateFolder = QFile::decodeName(folder);
    m_socketPath = QFile::decodeName(socket);
    // Written once the socket listens, so that a start that reads it can connect at once.
    WriteLockFile(socket + '\n');
}

bool TSingleCopy::AskRunningCopy(const QString &file, const QDeadlineTimer &deadline,
                                 std::chrono::milliseconds answerWait)
{
    const QByteArray socketPath = SocketNamedIn(ReadLockFile());
    // A socket in a folder that others may enter could be anybody's: it is not asked.
    if (socketPath.isEmpty() || !IsOwnPrivateFolder(FolderOf(socketPath)))
        return false;
    m_socketPath = QFile::decodeName(socketPath);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    const int waitMs = int(answerWait.count());
    if (!socket.waitForConnected(std::clamp(int(deadline.remainingTime()), std::min(RetryPauseMs, waitMs), waitMs)))
        return false;
    // The desktop's permission to raise a window goes with the request: without it a Wayland
    // compositor leaves the running window where it is.
    if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        socket.write(TokenLine + token.toBase64() + '\n');
    socket.write(file.isEmpty() ? ActivateRequest : OpenRequest + NativeName(file).toBase64() + '\n');
    const bool sent = socket.waitForBytesWritten(waitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitMs);
    return sent;
}

void TSingleCopy::ReadRequests(QLocalSocket *peer)
{
    // Each request is posted, not answered here: the window may open a dialog in response,
    // whose event loop can delete this connection while its reading is still under way.
    while (peer->canReadLine()) {
        const QByteArray line = peer->readLine();
        QString file;
        if (line.startsWith(TokenLine)) {
            m_pendingToken = QByteArray::fromBase64(line.mid(TokenLine.size()).chopped(1));
            continue;
        }
        if (line.startsWith(OpenRequest))
            file = NameFromNative(QByteArray::fromBase64(line.mid(OpenRequest.size()).chopped(1)));
        else if (line != ActivateRequest)
            continue;
        const QString token = QString::fromUtf8(std::exchange(m_pendingToken, {}));
        QMetaObject::invokeMethod(this, [this, file, token] { emit activationRequested(file, token); },
                                  Qt::QueuedConnection);
    }
    if (peer->bytesAvailable() > LongestRequest)
        peer->abort();
}

QByteArray TSingleCopy::ReadLockFile() const
{
    QByteArray content(LongestSocketPath + 2, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t count = RetryOnSignal(
            [&] { return ::pread(m_lock.fd(), content.data() + got, size_t(content.size() - got), off_t(got)); });
        if (count <= 0)
            break;
        got += count;
    }
    content.truncate(got);
    return content;
}

bool TSingleCopy::WriteLockFile(const QByteArray &content)
{
    if (::ftruncate(m_lock.fd(), 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t count = RetryOnSignal([&] {
            return ::pwrite(m_lock.fd(), content.constData() + done, size_t(content.size() - done), off_t(done));
        });
        if (count <= 0)
            return false;
        done += count;
    }
    // Not flushed to the disk: the window would wait for it on its way to the screen, and
    // whatever a crash leaves in the file is checked again by the next start (SocketNamedIn,
    // and a socket is asked only in a folder of the user's own, only when someone listens).
    return true;
}

std::optional<int> StartAsOnlyCopy(std::unique_ptr<TSingleCopy> &copy, TDialogRunner &dialogs, const QString &file,
                                   std::chrono::milliseconds answerWait)
{
    try {
        copy = std::make_unique<TSingleCopy>(PrepareDataFolder(StagingFilePath()));
        switch (copy->Start(file, answerWait)) {
        case TSingleCopy::TStart::First:
            return std::nullopt;
        case TSingleCopy::TStart::HandedOver:
            return 0;
        case TSingleCopy::TStart::Unreachable:
            dialogs.Show(ErrorMessage(QLatin1String(AlreadyRunningMessage)), nullptr);
            return 1;
        }
    } catch (const TReskinError &error) {
        dialogs.Show(ErrorMessage(error.message(), error.details()), nullptr);
    }
    return 1;
}
