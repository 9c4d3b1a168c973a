#pragma once
// One running copy per user. Every copy shares the staging file, so a second copy would
// stage over the first one's chosen skin (or delete it at start-up). The first copy holds a
// lock in the staging folder and listens there for later starts; a later start asks it to
// come to the front and ends without touching the staging file.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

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

    // `folder` holds the lock file and the socket.
    explicit TSingleCopy(const QString &folder, QObject *parent = nullptr);
    ~TSingleCopy() override;

    // Raises TReskinError when the lock can be neither taken nor found held by another copy.
    // A copy that runs already is asked to come to the front and to open `file` when one
    // is given.
    TStart Start(const QString &file = {});

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this copy to show its window, and to open `file` unless empty.
    void activationRequested(const QString &file);

private:
    void Listen();
    bool AskRunningCopy(const QString &file);

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};

// The start-up step before the window exists: prepares the staging folder and makes sure
// this is the only copy. Returns the exit status when the program must end here (after
// telling the user why through `dialogs`), or nothing when it goes on with `copy` holding
// the lock. A `file` given goes to the running copy when there is one.
std::optional<int> StartAsOnlyCopy(std::unique_ptr<TSingleCopy> &copy, TDialogRunner &dialogs,
                                   const QString &file = {});

inline constexpr const char *AlreadyRunningMessage = "Travenor_GUI is already running.";
