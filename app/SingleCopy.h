#pragma once
// One running copy per user. Every copy shares the staging file, so a second copy would
// stage over the first one's chosen skin (or delete it at start-up). The first copy holds a
// kernel lock (flock) on Travenor_GUI.lock in the data folder and listens on a local
// socket for later starts; a later start asks it to come to the front and ends without
// touching the staging file.
//
// The kernel drops the lock when its holder ends, however it ends, so nothing a crash or a
// power cut leaves in the lock file can keep a later start out: a lock file nobody holds is
// simply taken over, whatever it holds. The holder writes its socket's full path into the
// lock file (one line); that is how a later start finds it. The socket is not kept in the
// data folder, whose path may be too long for a socket's name: it lives in
// $XDG_RUNTIME_DIR when that is usable, otherwise in a private folder of its own in /tmp.

#include "FileAccess.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;
class TDialogRunner;

class TSingleCopy : public QObject
{
    Q_OBJECT
public:
    enum class TStart {
        First,       // this copy holds the lock and goes on
        HandedOver,  // another copy runs and was asked to come to the front
        Unreachable, // another copy holds the lock but does not answer
    };

    // `folder` holds the lock file.
    explicit TSingleCopy(const QString &folder, QObject *parent = nullptr);
    // The first copy removes its socket (and the private folder made for it) and empties the
    // lock file before the lock goes.
    ~TSingleCopy() override;

    // How long a later start keeps trying to reach a copy that holds the lock but may not be
    // listening yet, and how long it waits for its request to go out.
    static constexpr std::chrono::milliseconds AnswerWait{2000};

    // Raises TReskinError when the lock file can be neither created nor locked. A copy that
    // runs already is asked to come to the front and to open `file` when one is given; one
    // that is still starting is given up to `answerWait` to listen.
    TStart Start(const QString &file = {}, std::chrono::milliseconds answerWait = AnswerWait);

    QString lockPath() const;
    // The socket this copy listens on, or the one the running copy named in the lock file;
    // empty when there is none (yet).
    QString socketPath() const;

signals:
    // A later start asked this copy to show its window, and to open `file` unless empty.
    // `activationToken` is the token the desktop gave that start (XDG_ACTIVATION_TOKEN), with
    // which a Wayland compositor lets this window come to the front; empty when it had none.
    // Always emitted from the event loop, never from within the reading of a request.
    void activationRequested(const QString &file, const QString &activationToken);

private:
    void OpenLockFile();
    bool TakeLock();
    void TakeOver();
    void Listen();
    bool AskRunningCopy(const QString &file, const QDeadlineTimer &deadline, std::chrono::milliseconds answerWait);
    void ReadRequests(QLocalSocket *peer);
    QByteArray ReadLockFile() const;
    bool WriteLockFile(const QByteArray &content);

    QString m_lockPath;
    TFileHandle m_lock;
    bool m_holdsLock = false;
    QString m_socketPath;
    QByteArray m_pendingToken; // sent by a later start before its request
    QString m_privateFolder; // made for the socket by this copy, removed with it
    QLocalServer *m_server;
};

// The start-up step before the window exists: prepares the data folder and makes sure
// this is the only copy. Returns the exit status when the program must end here (after
// telling the user why through `dialogs`), or nothing when it goes on with `copy` holding
// the lock. A `file` given goes to the running copy when there is one, which is given
// `answerWait` to answer (TSingleCopy::Start).
std::optional<int> StartAsOnlyCopy(std::unique_ptr<TSingleCopy> &copy, TDialogRunner &dialogs,
                                   const QString &file = {},
                                   std::chrono::milliseconds answerWait = TSingleCopy::AnswerWait);

inline constexpr const char *AlreadyRunningMessage = "Travenor_GUI is already running.";
