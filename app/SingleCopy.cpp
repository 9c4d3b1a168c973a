#include "SingleCopy.h"

#include "ProgramFolder.h"
#include "ReskinError.h"
#include "UserDialogs.h"

#include <QFile>
#include <QLocalSocket>

namespace {

constexpr int AnswerTimeoutMs = 2000;
// One line each: "activate", or "open " and the file's path in base64 (a path may hold any
// byte but NUL, a line break included).
const QByteArray ActivateRequest = "activate\n";
const QByteArray OpenRequest = "open ";

} // namespace

TSingleCopy::TSingleCopy(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(folder), m_lock(folder + QStringLiteral("/Travenor_GUI.lock"))
{
    // A lock is stale only when the copy that took it is gone, however long it has run.
    m_lock.setStaleLockTime(0);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    const QByteArray line = peer->readLine();
                    if (line == ActivateRequest)
                        emit activationRequested(QString());
                    else if (line.startsWith(OpenRequest) && line.endsWith('\n'))
                        emit activationRequested(QFile::decodeName(
                            QByteArray::fromBase64(line.mid(OpenRequest.size()).chopped(1))));
                }
            });
        }
    });
}

TSingleCopy::~TSingleCopy()
{
    m_server.close();
}

QString TSingleCopy::lockPath() const
{
    return m_lock.fileName();
}

QString TSingleCopy::socketPath() const
{
    return m_folder + QStringLiteral("/Travenor_GUI.socket");
}

TSingleCopy::TStart TSingleCopy::Start(const QString &file)
{
    if (m_lock.tryLock(0)) {
        Listen();
        return TStart::First;
    }
    if (m_lock.error() != QLockFile::LockFailedError)
        throw TReskinError::CannotCreate(lockPath(), m_lock.error() == QLockFile::PermissionError
                                                        ? QStringLiteral("Permission denied")
                                                        : QStringLiteral("The lock cannot be taken"));
    return AskRunningCopy(file) ? TStart::HandedOver : TStart::Unreachable;
}

void TSingleCopy::Listen()
{
    // A socket left by a copy that was killed is in the way; holding the lock, it is ours.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Without it later starts cannot reach this copy and say so; this copy still works.
    m_server.listen(socketPath());
}

bool TSingleCopy::AskRunningCopy(const QString &file)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return false;
    socket.write(file.isEmpty() ? ActivateRequest : OpenRequest + QFile::encodeName(file).toBase64() + '\n');
    const bool sent = socket.waitForBytesWritten(AnswerTimeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(AnswerTimeoutMs);
    return sent;
}

std::optional<int> StartAsOnlyCopy(std::unique_ptr<TSingleCopy> &copy, TDialogRunner &dialogs, const QString &file)
{
    try {
        copy = std::make_unique<TSingleCopy>(PrepareStagingFolder());
        switch (copy->Start(file)) {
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
