// The program as a process: one running copy per user (a second start hands over to the
// first and leaves the staging file alone; a lock nobody holds is taken over, whatever it
// holds), and its command line. The program itself is started as a separate process here.

#include "DataFolder.h"
#include "FileName.h"
#include "Fixtures.h"
#include "Program.h"
#include "QuitOnSignals.h"
#include "ScriptedDialogs.h"
#include "SingleCopy.h"
#include "StagingFile.h"
#include "Unit1.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <utility>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

// As QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT, which look again only every
// 50 ms: these look after every turn of the event loop, at most 10 ms apart.
#define TRY_VERIFY(condition, deadlineMs) QVERIFY(QTest::qWaitFor([&] { return bool(condition); }, deadlineMs))
#define TRY_COMPARE(actual, expected, deadlineMs) \
    do { \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, deadlineMs); \
        QCOMPARE(actual, expected); \
    } while (false)

namespace {

// What a later start gives a copy that holds the lock to answer, here: the program gives it
// TSingleCopy::AnswerWait, long enough for a slow desktop, but every case where nobody
// answers would wait it out.
constexpr std::chrono::milliseconds AnswerWait{400};

QString LockPath()
{
    return DataFolder() + QStringLiteral("/Travenor_GUI.lock");
}

// The socket the lock file names (its one line), or empty when it names none.
QString SocketNamedByLock()
{
    const QByteArray content = ReadFileBytes(LockPath()).value_or(QByteArray());
    return content.endsWith('\n') ? QFile::decodeName(content.chopped(1)) : QString();
}

// The file's type and permission bits as lstat sees them, or -1 when it is not there.
int ModeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & (S_IFMT | 07777));
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

// A socket file that nobody listens at, as a copy that was killed leaves it.
bool MakeDeadSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// A folder named as the program names the private folder of its socket.
QString MakeFolderLikeASocketFolder(mode_t mode)
{
    QByteArray folder("/tmp/Travenor_GUI-XXXXXX");
    if (!::mkdtemp(folder.data()) || ::chmod(folder.constData(), mode) != 0)
        qFatal("cannot make a socket folder: %s", std::strerror(errno));
    return QFile::decodeName(folder);
}

// The lock as another copy holds it, from this process: flock locks of two open files
// exclude each other even within one process.
class THeldLock
{
public:
    THeldLock() : m_fd(::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~THeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    THeldLock(const THeldLock &) = delete;
    THeldLock &operator=(const THeldLock &) = delete;

    bool take() const { return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }
    bool write(const QByteArray &content) const
    {
        return ::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, content.constData(), size_t(content.size()), 0) == content.size();
    }

private:
    int m_fd;
};

// Sets an environment variable (or removes it, given nothing) for as long as it lives.
class TEnvironmentVariable
{
public:
    TEnvironmentVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TEnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    TEnvironmentVariable(const TEnvironmentVariable &) = delete;
    TEnvironmentVariable &operator=(const TEnvironmentVariable &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

// How many of the bytes written on `socket` the other end has not read yet.
int UnreadByPeer(const QLocalSocket &socket)
{
    int unread = -1;
    return ::ioctl(int(socket.socketDescriptor()), TIOCOUTQ, &unread) == 0 ? unread : -1;
}

QByteArray OpenLine(const QString &file)
{
    return "open " + QFile::encodeName(file).toBase64() + '\n';
}

// The captions of the windows shown while it lives, in order.
class TShownWindows : public QObject
{
public:
    TShownWindows() { qApp->installEventFilter(this); }
    QStringList captions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            captions.append(static_cast<QWidget *>(watched)->windowTitle());
        return false;
    }
};

// Where the socket of a copy that found no usable runtime folder lives.
const QRegularExpression PrivateSocketPath(QStringLiteral("^/tmp/Travenor_GUI-[A-Za-z0-9]{6}/Travenor_GUI\\.socket$"));

enum TRuntimeFolder { Usable, Unset, Relative, TooLong, OpenToTheGroup, ALink, AnotherUsers };

// How long the real program may take to be up (its first start under a sanitiser is slow),
// and to end once asked to.
constexpr int StartDeadlineMs = 20'000;
constexpr int EndDeadlineMs = 5'000;

} // namespace

class TSingleCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void secondStartBringsTheFirstToTheFront_data();
    void secondStartBringsTheFirstToTheFront();
    void handOverToTheWindow_data();
    void handOverToTheWindow();
    void handOverDuringTheConfirmation();
    void handOverOfASkinFile();
    void lockLeftBehindIsTakenOver_data();
    void lockLeftBehindIsTakenOver();
    void lockOfAKilledCopyIsTakenOver();
    void startsAtTheSameMomentLeaveOneCopy_data();
    void startsAtTheSameMomentLeaveOneCopy();
    void socketNameAlwaysFits_data();
    void socketNameAlwaysFits();
    void requestsAreActedOnAfterTheyAreRead_data();
    void requestsAreActedOnAfterTheyAreRead();
    void unreachableCopyIsReported_data();
    void unreachableCopyIsReported();
    void lockThatCannotBeTaken_data();
    void lockThatCannotBeTaken();
    void unsafeFolderAtStartUp();
    void folderThatCannotBeMadeAtStartUp();
    void signalEndsTheWindowCleanly_data();
    void signalEndsTheWindowCleanly();
    void signalDuringASaveLetsItFinish();
    void signalClosesTheOpenConfirmation();
    void commandLineThatEnds_data();
    void commandLineThatEnds();
    void commandLineThatOpens_data();
    void commandLineThatOpens();

private:
    static void Start(QProcess &program, const QStringList &arguments = {});
    // Starts the program in `folder` with `argument` (raw bytes, empty for none) and waits
    // for it to end.
    static void RunToTheEnd(QProcess &program, const QString &folder, const QByteArray &argument);
};

void TSingleCopyTest::init()
{
    QDir(DataFolder()).removeRecursively();
}

void TSingleCopyTest::Start(QProcess &program, const QStringList &arguments)
{
    // The environment, per-user folders included, is this test's own.
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), arguments);
    QVERIFY(program.waitForStarted(10'000));
}

void TSingleCopyTest::RunToTheEnd(QProcess &program, const QString &folder, const QByteArray &argument)
{
    program.setWorkingDirectory(folder);
    // A name that begins with "-" follows "--", as a user would give it.
    const QStringList endOfOptions = argument.startsWith('-') ? QStringList{QStringLiteral("--")} : QStringList();
    if (QString::fromUtf8(argument).toUtf8() == argument) {
        Start(program, argument.isEmpty() ? QStringList() : endOfOptions + QStringList{QString::fromUtf8(argument)});
    } else {
        // QProcess passes only what a QString holds; the shell passes the bytes themselves.
        QString escaped;
        for (const char byte : argument)
            escaped += QStringLiteral("\\0%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
        program.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" $2 \"$(printf '%b' \"$1\")\""),
                                                  QStringLiteral(TRAVENOR_GUI_PROGRAM), escaped} + endOfOptions);
        QVERIFY(program.waitForStarted(10'000));
    }
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
}

void TSingleCopyTest::secondStartBringsTheFirstToTheFront_data()
{
    QTest::addColumn<QByteArray>("file"); // given to the second start, as bytes
    QTest::addColumn<QString>("token");   // the desktop's activation token for it, if any
    QTest::newRow("no file") << QByteArray() << QString();
    QTest::newRow("a file, given relative") << QByteArray("receiver.bin") << QString();
    QTest::newRow("a file whose name has a line break") << QByteArray("two\nlines.bin") << QString();
    QTest::newRow("a name with an accented letter") << QStringLiteral("r\u00e9cepteur.bin").toUtf8() << QString();
    QTest::newRow("a name in Japanese") << QStringLiteral("\u65e5\u672c.bin").toUtf8() << QString();
    QTest::newRow("a name whose bytes are not UTF-8") << QByteArray("na\xff" "me\xc3" ".bin") << QString();
    QTest::newRow("started by a Wayland desktop, with a token") << QByteArray("receiver.bin")
                                                                << "kwin-4c1a\n; token";
}

void TSingleCopyTest::secondStartBringsTheFirstToTheFront()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, token);
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QSignalSpy activations(first.get(), &TSingleCopy::activationRequested);
    StageSkin(TSkin::QIRN); // the skin the user chose in the first copy

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (!token.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    second.setProcessEnvironment(environment);
    QTemporaryDir where;
    RunToTheEnd(second, where.path(), file);
    QCOMPARE(second.exitCode(), 0);
    TRY_COMPARE(activations.size(), 1, 5000);
    // The running copy is asked to open the file, named in full, byte for byte.
    const QString received = activations.first().first().toString();
    QCOMPARE(NativeName(received), file.isEmpty() ? QByteArray() : NativeName(where.path()) + '/' + file);
    // The desktop's token reaches the running copy whole, to raise its window with.
    QCOMPARE(activations.first().at(1).toString(), token);
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
    QVERIFY(dialogs.messages.isEmpty());
}

void TSingleCopyTest::handOverToTheWindow_data()
{
    QTest::addColumn<QByteArray>("name");    // handed over by a second start
    QTest::addColumn<QByteArray>("content"); // written under that name; empty for no file
    QTest::addColumn<QString>("message");    // the box the window shows, %1 the full path
    QTest::addColumn<bool>("accepted");

    QTest::newRow("an image") << QByteArray("fw.bin") << MakeImage(3'080'192) << "" << true;
    QTest::newRow("a missing file, its error box answered")
        << QByteArray("typo.bin") << QByteArray() << "Cannot open file \"%1\". No such file or directory." << false;
    QTest::newRow("a file that is not an image") << QByteArray("notes.bin") << QByteArray("notes\n") << "" << false;
    QTest::newRow("an image whose name has an accented letter")
        << QStringLiteral("r\u00e9cepteur.bin").toUtf8() << MakeImage(3'080'192) << "" << true;
    QTest::newRow("an image whose name is in Japanese")
        << QStringLiteral("\u65e5\u672c.bin").toUtf8() << MakeImage(3'080'192) << "" << true;
    // Names as old sticks and archives have them: each reaches the file system byte for byte.
    QTest::newRow("a Latin-1 name, not UTF-8") << QByteArray("lat\xe9.bin") << MakeImage(3'080'192) << "" << true;
    QTest::newRow("a name with a line break") << QByteArray("two\nlines.bin") << MakeImage(3'080'192) << "" << true;
    QTest::newRow("a name that begins with a dash") << QByteArray("-fw.bin") << MakeImage(3'080'192) << "" << true;
    QTest::newRow("a name of 255 bytes, not UTF-8")
        << QByteArray(251, '\xe9') + ".bin" << MakeImage(3'080'192) << "" << true;
    QTest::newRow("a missing Latin-1 name, its error box answered")
        << QByteArray("lat\xe9.bin") << QByteArray() << "Cannot open file \"%1\". No such file or directory." << false;
}

void TSingleCopyTest::handOverToTheWindow()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, accepted);

    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    TForm1 form(dialogs);
    ConnectHandOvers(*first, form);
    QTemporaryDir where;
    const auto cleanUp = qScopeGuard([&where] { EmptyFolder(where.path()); });
    const QString file = where.filePath(NameFromNative(name));
    if (!content.isEmpty())
        WriteFileOrFail(file, content);

    QProcess second;
    RunToTheEnd(second, where.path(), name);
    QCOMPARE(second.exitCode(), 0);
    // The window shows the odd bytes as \xHH, and opens the file by its own bytes.
    TRY_COMPARE(form.BitBtn5->accessibleName(), ShownName(NameFromNative(name)), 5000);
    QCOMPARE(NativeName(form.OpenDialog1.FileName), NativeName(where.path()) + '/' + name);
    QCOMPARE(dialogs.messageTexts(), message.isEmpty() ? QStringList() : QStringList{message.arg(ShownName(file))});
    QCOMPARE(form.SpeedButton1->isEnabled(), accepted);
    QCOMPARE(ReadFileBytes(StagingFilePath()), accepted ? std::optional(EmbeddedPayload(TSkin::PELUXA)) : std::nullopt);

    // The window goes on taking hand-overs.
    WriteFileOrFail(where.filePath(QStringLiteral("next.bin")), MakeImage(3'080'192));
    QProcess third;
    RunToTheEnd(third, where.path(), "next.bin");
    TRY_COMPARE(form.BitBtn5->text(), QStringLiteral("next.bin"), 5000);
    QVERIFY(form.SpeedButton1->isEnabled());
}

void TSingleCopyTest::handOverDuringTheConfirmation()
{
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    TForm1 form(dialogs);
    ConnectHandOvers(*first, form);
    QSignalSpy handOvers(first.get(), &TSingleCopy::activationRequested);
    QTemporaryDir where;
    const QByteArray a = MakeImage(4'000'000);
    WriteFileOrFail(where.filePath(QStringLiteral("A.bin")), a);
    WriteFileOrFail(where.filePath(QStringLiteral("B.bin")), MakeImage(1'000'000));
    dialogs.fileAnswers.push_back(where.filePath(QStringLiteral("A.bin")));
    form.BitBtn5->click();

    // While the confirmation is open, another start hands B over and its request arrives.
    bool arrived = false;
    bool handedOver = false;
    dialogs.whileMessageOpen = [&](const TMessage &) {
        if (std::exchange(handedOver, true))
            return;
        QProcess second;
        RunToTheEnd(second, where.path(), "B.bin");
        QElapsedTimer waited;
        waited.start();
        while (handOvers.isEmpty() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        arrived = !handOvers.isEmpty();
    };
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    dialogs.fileAnswers.push_back(where.filePath(QStringLiteral("out.bin")));
    form.SpeedButton1->click();

    dialogs.whileMessageOpen = nullptr;
    QVERIFY(arrived);
    // What the box showed is what was written: A, 4,000,000 bytes, not padded.
    QCOMPARE(dialogs.messages.first().informativeText,
             QStringLiteral("Image: A.bin, 4,000,000 bytes\nIts skin now: no skin found in the skin region\n"
                            "Skin to be written: PELUXA"));
    QCOMPARE(dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    QCOMPARE(FileDifference(where.filePath(QStringLiteral("out.bin")), ExpectedPatchedImage(a, EmbeddedPayload(TSkin::PELUXA))),
             QString());
    // B opens once the save is over.
    TRY_COMPARE(form.BitBtn5->text(), QStringLiteral("B.bin"), 5000);
}

void TSingleCopyTest::handOverOfASkinFile()
{
    // "Open with" on a skin file while an image is open: the skin becomes the choice, the
    // image stays open, and Save writes that skin into it.
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    TForm1 form(dialogs);
    ConnectHandOvers(*first, form);
    QTemporaryDir where;
    const QByteArray image = MakeImage(3'200'000);
    WriteFileOrFail(where.filePath(QStringLiteral("A.bin")), image);
    dialogs.fileAnswers.push_back(where.filePath(QStringLiteral("A.bin")));
    form.BitBtn5->click();
    const QByteArray own = MakeSkin(250'000, "Receiver", "3.1", "2023-02-14");
    WriteFileOrFail(where.filePath(QStringLiteral("shared-skin")), own);

    QProcess second;
    RunToTheEnd(second, where.path(), "shared-skin");
    QCOMPARE(second.exitCode(), 0);
    TRY_VERIFY(form.Label1->isVisibleTo(&form), 5000);
    QCOMPARE(form.Label1->text(), QStringLiteral("Name: Receiver\nVersion: 3.1\nDate: 2023-02-14\nSize: 250,000 bytes"));
    QCOMPARE(ReadFileBytes(StagingFilePath()), own);
    QCOMPARE(form.BitBtn5->text(), QStringLiteral("A.bin"));
    QVERIFY(form.SpeedButton1->isEnabled());
    QVERIFY(dialogs.messages.isEmpty());

    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    dialogs.fileAnswers.push_back(where.filePath(QStringLiteral("out.bin")));
    form.SpeedButton1->click();
    QCOMPARE(dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    QCOMPARE(FileDifference(where.filePath(QStringLiteral("out.bin")), ExpectedPatchedImage(image, own)), QString());
}

void TSingleCopyTest::lockLeftBehindIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("socketFolderMode"); // of a folder whose dead socket the lock names; 0 for none

    QTest::newRow("empty (a power cut)") << QByteArray() << 0600 << 0;
    QTest::newRow("garbage bytes") << QByteArray("\0\xff\x13garbage\n\x80", 12) << 0600 << 0;
    QTest::newRow("a lock of another host, with a live pid")
        << QByteArray::number(::getpid()) + "\nTravenor_GUI\nother-host.invalid\n0123456789abcdef\n" << 0644 << 0;
    QTest::newRow("unreadable (mode 000)") << QByteArray("12345\n") << 0000 << 0;
    QTest::newRow("naming the socket of a killed copy") << QByteArray() << 0600 << 0700;
    QTest::newRow("naming a socket in a folder others may enter") << QByteArray() << 0600 << 0755;
}

void TSingleCopyTest::lockLeftBehindIsTakenOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(int, socketFolderMode);

    PrepareDataFolder(StagingFilePath());
    QString socketFolder, leftSocket;
    const auto removeFolder = qScopeGuard([&socketFolder] {
        if (!socketFolder.isEmpty())
            QDir(socketFolder).removeRecursively();
    });
    if (socketFolderMode != 0) {
        socketFolder = MakeFolderLikeASocketFolder(mode_t(socketFolderMode));
        leftSocket = socketFolder + QStringLiteral("/Travenor_GUI.socket");
        QVERIFY(MakeDeadSocket(leftSocket));
        content = QFile::encodeName(leftSocket) + '\n';
    }
    WriteFileOrFail(LockPath(), content);
    QCOMPARE(::chmod(QFile::encodeName(LockPath()).constData(), mode_t(mode)), 0);

    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QVERIFY(dialogs.messages.isEmpty());
    QSignalSpy activations(first.get(), &TSingleCopy::activationRequested);
    // The lock file now names this copy's socket, and nobody else may read it.
    QCOMPARE(ModeOf(LockPath()), S_IFREG | 0600);
    QCOMPARE(ReadFileBytes(LockPath()), QFile::encodeName(first->socketPath()) + '\n');
    QVERIFY(!first->socketPath().isEmpty());
    QVERIFY(first->socketPath() != leftSocket);
    if (socketFolderMode == 0700) // the killed copy's socket and its folder are gone
        QCOMPARE(ModeOf(socketFolder), -1);
    if (socketFolderMode == 0755) // nothing is removed from a folder others may enter
        QCOMPARE(ModeOf(leftSocket) & S_IFMT, S_IFSOCK);

    // And a later real start hands over to it.
    QTemporaryDir where;
    QProcess second;
    RunToTheEnd(second, where.path(), "handed.bin");
    QCOMPARE(second.exitCode(), 0);
    TRY_COMPARE(activations.size(), 1, 5000);
    QCOMPARE(activations.first().first().toString(), where.filePath(QStringLiteral("handed.bin")));
}

void TSingleCopyTest::lockOfAKilledCopyIsTakenOver()
{
    const QString leftover = DataFolder() + QStringLiteral("/.Script_GUI.BIN.k1ll3d.part");

    QProcess killed;
    StageSkin(TSkin::QIRN); // from an earlier run: the starting copy removes it
    Start(killed);
    TRY_VERIFY(QFileInfo::exists(SocketNamedByLock()) && !QFileInfo::exists(StagingFilePath()), 20'000);
    const QString socket = SocketNamedByLock();
    killed.kill(); // SIGKILL: the lock file and the socket stay behind
    QVERIFY(killed.waitForFinished(10'000));
    QCOMPARE(SocketNamedByLock(), socket);
    QCOMPARE(ModeOf(socket), S_IFSOCK | 0700);

    StageSkin(TSkin::TESSARINE);
    WriteFileOrFail(leftover, "cut short");
    QProcess next;
    Start(next);
    const auto stop = qScopeGuard([&next] {
        next.kill();
        next.waitForFinished(10'000);
    });
    // It started as the only copy: its window's creation cleared the data folder.
    TRY_VERIFY(!QFileInfo::exists(StagingFilePath()) && !QFileInfo::exists(leftover), 20'000);
    QCOMPARE(next.state(), QProcess::Running);

    // And it answers the start after it.
    QProcess third;
    Start(third);
    QVERIFY(third.waitForFinished(20'000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
}

void TSingleCopyTest::startsAtTheSameMomentLeaveOneCopy_data()
{
    QTest::addColumn<int>("round");
    for (int round = 1; round <= 10; ++round)
        QTest::newRow(qPrintable(QStringLiteral("round %1").arg(round))) << round;
}

void TSingleCopyTest::startsAtTheSameMomentLeaveOneCopy()
{
    QTemporaryDir where;
    const QStringList files{QStringLiteral("first.bin"), QStringLiteral("second.bin")};
    for (const QString &file : files)
        WriteFileOrFail(where.filePath(file), "not an image");
    // Only the copy that stays opens a file: the one that hands over only names it. So a
    // file that is opened went to the copy that stays, its own or handed over.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    const auto closeWatcher = qScopeGuard([watcher] { ::close(watcher); });
    QHash<int, QString> watches;
    for (const QString &file : files) {
        const int watch = ::inotify_add_watch(watcher, QFile::encodeName(where.filePath(file)).constData(), IN_OPEN);
        QVERIFY(watch >= 0);
        watches.insert(watch, file);
    }
    QSet<QString> opened;
    const auto readOpens = [&] {
        alignas(inotify_event) char events[4096];
        ssize_t got;
        while ((got = ::read(watcher, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->mask & IN_OPEN)
                    opened.insert(watches.value(event->wd));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    };

    QProcess copies[2];
    const auto stop = qScopeGuard([&copies] {
        for (QProcess &copy : copies) {
            copy.kill();
            copy.waitForFinished(10'000);
        }
    });
    for (int i = 0; i < 2; ++i) {
        copies[i].setWorkingDirectory(where.path());
        copies[i].start(QStringLiteral(TRAVENOR_GUI_PROGRAM), {files[i]});
    }
    for (QProcess &copy : copies)
        QVERIFY(copy.waitForStarted(10'000));
    TRY_VERIFY(copies[0].state() == QProcess::NotRunning || copies[1].state() == QProcess::NotRunning, 20'000);
    QProcess &ended = copies[0].state() == QProcess::NotRunning ? copies[0] : copies[1];
    QProcess &staying = &ended == &copies[0] ? copies[1] : copies[0];
    QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
    QCOMPARE(ended.exitCode(), 0);
    TRY_COMPARE(readOpens(), QSet<QString>(files.begin(), files.end()), 20'000);
    QCOMPARE(staying.state(), QProcess::Running);
}

void TSingleCopyTest::socketNameAlwaysFits_data()
{
    QTest::addColumn<int>("runtime"); // what XDG_RUNTIME_DIR is
    QTest::addColumn<bool>("used");   // whether the socket goes there

    QTest::newRow("a usable runtime folder") << int(Usable) << true;
    QTest::newRow("no runtime folder") << int(Unset) << false;
    QTest::newRow("a relative runtime folder") << int(Relative) << false;
    QTest::newRow("a runtime folder too long for a socket's name") << int(TooLong) << false;
    QTest::newRow("a runtime folder open to the group") << int(OpenToTheGroup) << false;
    QTest::newRow("a runtime folder that is a link") << int(ALink) << false;
    QTest::newRow("a runtime folder of another user") << int(AnotherUsers) << false;
}

void TSingleCopyTest::socketNameAlwaysFits()
{
    QFETCH(int, runtime);
    QFETCH(bool, used);
    if (runtime == AnotherUsers && !IsRoot())
        QSKIP("Only root can give a folder to another user");

    // A data folder whose own path is longer than a socket's name may be.
    const QString dataHome = QString::fromLocal8Bit(TestHomeFolder()) + QStringLiteral("/data-") + QString(70, QLatin1Char('d'));
    QVERIFY(dataHome.size() >= 70);
    const TEnvironmentVariable data("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString base = QString::fromLocal8Bit(TestHomeFolder());
    const QByteArray usable = QFile::encodeName(base + QStringLiteral("/runtime"));
    QByteArray folder;
    switch (runtime) {
    case Usable: folder = usable; break;
    case Unset: break;
    case Relative: folder = "runtime"; break;
    case TooLong: folder = QFile::encodeName(base + QLatin1Char('/') + QString(100, QLatin1Char('r'))); break;
    case OpenToTheGroup: folder = QFile::encodeName(base + QStringLiteral("/group-runtime")); break;
    case ALink: folder = QFile::encodeName(base + QStringLiteral("/linked-runtime")); break;
    case AnotherUsers: folder = QFile::encodeName(base + QStringLiteral("/their-runtime")); break;
    }
    const auto removeMade = qScopeGuard([&] {
        if (folder != usable && folder.startsWith('/')) {
            ::unlink(folder.constData());
            QDir(QFile::decodeName(folder)).removeRecursively();
        }
        QDir(dataHome).removeRecursively();
    });
    if (runtime == ALink)
        QCOMPARE(::symlink(usable.constData(), folder.constData()), 0);
    else if (runtime == TooLong || runtime == OpenToTheGroup || runtime == AnotherUsers)
        QCOMPARE(::mkdir(folder.constData(), runtime == OpenToTheGroup ? 0750 : 0700), 0);
    if (runtime == OpenToTheGroup)
        QCOMPARE(::chmod(folder.constData(), 0750), 0);
    if (runtime == AnotherUsers)
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
    const TEnvironmentVariable runtimeFolder("XDG_RUNTIME_DIR", runtime == Unset ? std::nullopt : std::optional(folder));
    // What the user's umask leaves open to the group must not reach the lock or the socket.
    const mode_t umask = ::umask(002);
    const auto restoreUmask = qScopeGuard([umask] { ::umask(umask); });

    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QSignalSpy activations(first.get(), &TSingleCopy::activationRequested);
    const QString socket = first->socketPath();
    QVERIFY2(QFile::encodeName(socket).size() <= 107, qPrintable(socket));
    QString privateFolder;
    if (used) {
        QCOMPARE(socket, QFile::decodeName(folder) + QStringLiteral("/Travenor_GUI.socket"));
    } else {
        QVERIFY2(PrivateSocketPath.match(socket).hasMatch(), qPrintable(socket));
        privateFolder = QFileInfo(socket).path();
        QCOMPARE(ModeOf(privateFolder), S_IFDIR | 0700);
        QCOMPARE(QFileInfo(privateFolder).ownerId(), ::geteuid());
    }
    QCOMPARE(ModeOf(socket), S_IFSOCK | 0700);
    QCOMPARE(ModeOf(LockPath()), S_IFREG | 0600);
    QCOMPARE(SocketNamedByLock(), socket);

    QTemporaryDir where;
    QProcess second;
    RunToTheEnd(second, where.path(), "long.bin");
    QCOMPARE(second.exitCode(), 0);
    TRY_COMPARE(activations.size(), 1, 5000);
    QCOMPARE(activations.first().first().toString(), where.filePath(QStringLiteral("long.bin")));

    // A clean exit takes the socket and its private folder away, and the lock names nothing.
    first.reset();
    QCOMPARE(ModeOf(socket), -1);
    if (!privateFolder.isEmpty())
        QCOMPARE(ModeOf(privateFolder), -1);
    QCOMPARE(ReadFileBytes(LockPath()), QByteArray());
}

void TSingleCopyTest::requestsAreActedOnAfterTheyAreRead_data()
{
    QTest::addColumn<QByteArrayList>("writes"); // what a later start sends, write by write
    QTest::addColumn<bool>("hangUp");           // it ends the connection after them
    QTest::addColumn<bool>("nestedLoop");       // the receiver runs an event loop, as a dialog does
    QTest::addColumn<bool>("deleteConnection"); // the receiver deletes the connection
    QTest::addColumn<QStringList>("received");

    const QString accented = QStringLiteral("/images/r\u00e9cepteur.bin");
    const QString japanese = QStringLiteral("/images/\u65e5\u672c.bin");
    const QByteArray three = OpenLine(accented) + OpenLine(japanese) + "activate\n";
    const QStringList all{accented, japanese, QString()};
    QTest::newRow("three at once, the receiver runs a dialog") << QByteArrayList{three} << false << true << false << all;
    QTest::newRow("three at once, the receiver deletes the connection") << QByteArrayList{three} << false << false << true << all;
    QTest::newRow("three at once, a dialog that deletes the connection") << QByteArrayList{three} << true << true << true << all;
    QTest::newRow("one split across two writes")
        << QByteArrayList{OpenLine(japanese).left(7), OpenLine(japanese).mid(7)} << false << true << false << QStringList{japanese};
    QTest::newRow("an unknown line between two") << QByteArrayList{"activate\nhello\n" + OpenLine(accented)} << true << false
                                                 << true << QStringList{QString(), accented};
    QTest::newRow("one cut short by the end of the connection") << QByteArrayList{OpenLine(accented).chopped(1)} << true
                                                                << true << false << QStringList();
}

void TSingleCopyTest::requestsAreActedOnAfterTheyAreRead()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, hangUp);
    QFETCH(bool, nestedLoop);
    QFETCH(bool, deleteConnection);
    QFETCH(QStringList, received);

    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QStringList got;
    qint64 unread = 0; // bytes of a connection still unread when the receiver acted
    connect(first.get(), &TSingleCopy::activationRequested, first.get(), [&](const QString &file) {
        got.append(file);
        const QList<QLocalSocket *> connections = first->findChildren<QLocalSocket *>();
        for (const QLocalSocket *connection : connections)
            unread += connection->bytesAvailable();
        if (deleteConnection)
            qDeleteAll(connections);
        if (nestedLoop) {
            QEventLoop dialog;
            QTimer::singleShot(50, &dialog, &QEventLoop::quit);
            dialog.exec();
        }
    });

    QLocalSocket later;
    later.connectToServer(first->socketPath());
    QVERIFY(later.waitForConnected(2000));
    for (const QByteArray &bytes : writes) {
        later.write(bytes);
        QVERIFY(later.waitForBytesWritten(2000));
        // The receiver has read all of it before anything more is sent.
        TRY_COMPARE(UnreadByPeer(later), 0, 5000);
    }
    TRY_COMPARE(got, received, 5000);
    if (hangUp) {
        later.disconnectFromServer();
        // The receiver saw the end: its side of the connection is gone.
        TRY_VERIFY(first->findChildren<QLocalSocket *>().isEmpty(), 5000);
    }
    // And nothing more comes: what its reading posted is run before this.
    bool drained = false;
    QMetaObject::invokeMethod(first.get(), [&drained] { drained = true; }, Qt::QueuedConnection);
    TRY_VERIFY(drained, 5000);
    QCOMPARE(got, received);
    // Every request was read off the connection before the first of them was acted on.
    QCOMPARE(unread, 0);
}

void TSingleCopyTest::unreachableCopyIsReported_data()
{
    QTest::addColumn<int>("socketFolderMode"); // of the folder of the socket the lock names; 0 for none
    QTest::addColumn<bool>("anotherUsers");    // that folder belongs to another user
    QTest::addColumn<bool>("listening");       // a server listens at that socket
    QTest::addColumn<bool>("namedLate");       // the lock names it whole only once a start read it half written
    QTest::addColumn<int>("status");

    QTest::newRow("holds the lock and names no socket") << 0 << false << false << false << 1;
    QTest::newRow("names a socket nobody listens at") << 0700 << false << false << false << 1;
    QTest::newRow("names a socket in a folder open to the group") << 0750 << false << true << false << 1;
    QTest::newRow("names a socket in another user's folder") << 0700 << true << true << false << 1;
    QTest::newRow("names its socket while the later start still tries") << 0700 << false << true << true << 0;
}

void TSingleCopyTest::unreachableCopyIsReported()
{
    QFETCH(int, socketFolderMode);
    QFETCH(bool, anotherUsers);
    QFETCH(bool, listening);
    QFETCH(bool, namedLate);
    QFETCH(int, status);
    if (anotherUsers && !IsRoot())
        QSKIP("Only root can give a folder to another user");

    StageSkin(TSkin::MOLVEN);
    // A copy that holds the lock.
    THeldLock held;
    QVERIFY(held.take());
    QString socketFolder;
    const auto removeFolder = qScopeGuard([&socketFolder] {
        if (!socketFolder.isEmpty())
            QDir(socketFolder).removeRecursively();
    });
    QLocalServer server;
    QByteArray content;
    if (socketFolderMode != 0) {
        socketFolder = MakeFolderLikeASocketFolder(mode_t(socketFolderMode));
        const QString socket = socketFolder + QStringLiteral("/Travenor_GUI.socket");
        if (listening)
            QVERIFY(server.listen(socket));
        else
            QVERIFY(MakeDeadSocket(socket));
        if (anotherUsers)
            QCOMPARE(::chown(QFile::encodeName(socketFolder).constData(), 65534, 65534), 0);
        content = QFile::encodeName(socket) + '\n';
    }
    // A copy that is still starting names its socket once it listens: here the later start
    // finds the name half written (its line not ended) and reads it so before the line is
    // ended, which the kernel tells through inotify.
    const int reads = ::inotify_init1(IN_CLOEXEC);
    QVERIFY(reads >= 0);
    const auto closeReads = qScopeGuard([reads] { ::close(reads); });
    QVERIFY(::inotify_add_watch(reads, QFile::encodeName(LockPath()).constData(), IN_ACCESS) >= 0);
    QVERIFY(held.write(namedLate ? content.chopped(1) : content));
    bool readHalfWritten = false;
    std::thread naming([&] {
        if (namedLate) {
            pollfd readable {reads, POLLIN, 0};
            readHalfWritten = ::poll(&readable, 1, StartDeadlineMs) == 1;
            held.write(content);
        }
    });
    const auto join = qScopeGuard([&naming] {
        if (naming.joinable())
            naming.join();
    });

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QElapsedTimer waited;
    waited.start();
    // A copy that answers ends the wait, so there it is only a bound.
    const std::chrono::milliseconds answerWait = namedLate ? std::chrono::milliseconds(StartDeadlineMs) : AnswerWait;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs, {}, answerWait), std::optional<int>(status));
    const qint64 elapsed = waited.elapsed();
    if (status == 1) {
        QCOMPARE(dialogs.messageTexts(), QStringList{"Travenor_GUI is already running."});
        QCOMPARE(dialogs.messages.first().caption, QStringLiteral("Travenor_GUI"));
        QCOMPARE(dialogs.messages.first().icon, QMessageBox::Critical);
        // It gave the running copy its time before saying so, and no more (a coarse deadline
        // may end up to 5% early).
        QVERIFY2(elapsed >= AnswerWait.count() * 95 / 100 && elapsed < AnswerWait.count() + 5000,
                 qPrintable(QString::number(elapsed)));
        // A socket in a folder others may enter, or another user's, is not even tried: a
        // connection made during the start would be waiting to be taken now.
        QVERIFY(!server.waitForNewConnection(0));
    } else {
        QVERIFY(dialogs.messages.isEmpty());
        // It read the name half written, and went on trying until it was whole.
        naming.join();
        QVERIFY(readHalfWritten);
        QVERIFY(server.waitForNewConnection(2000));
        QLocalSocket *asked = server.nextPendingConnection();
        QVERIFY(asked);
        while (!asked->canReadLine() && asked->waitForReadyRead(2000)) {
        }
        QCOMPARE(asked->readLine(), QByteArray("activate\n"));
        QCOMPARE(copy->socketPath(), QFile::decodeName(content.chopped(1)));
    }
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::MOLVEN));
}

void TSingleCopyTest::lockThatCannotBeTaken_data()
{
    QTest::addColumn<int>("kind");        // what is at the lock's path: S_IFLNK, S_IFDIR or S_IFIFO
    QTest::addColumn<QString>("message"); // %1 the lock's path

    // A link there was planted, and is told as any other planted in the data folder.
    QTest::newRow("a symbolic link") << int(S_IFLNK)
                                     << "Bad owner or permissions on \"%1\": it is a symbolic link. The chosen skin is "
                                        "kept only in a folder and a file of your own that nobody else can write to.";
    QTest::newRow("a folder") << int(S_IFDIR) << "Cannot create file \"%1\". Is a directory.";
    QTest::newRow("a named pipe") << int(S_IFIFO) << "Cannot create file \"%1\". It is not a regular file.";
}

void TSingleCopyTest::lockThatCannotBeTaken()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    StageSkin(TSkin::MOLVEN);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    WriteFileOrFail(target, "left as it is");
    const QByteArray lock = QFile::encodeName(LockPath());
    if (kind == S_IFLNK)
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), lock.constData()), 0);
    else if (kind == S_IFDIR)
        QCOMPARE(::mkdir(lock.constData(), 0700), 0);
    else
        QCOMPARE(::mkfifo(lock.constData(), 0600), 0);

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs), std::optional<int>(1));
    QCOMPARE(dialogs.messageTexts(), QStringList{message.arg(LockPath())});
    QCOMPARE(ModeOf(LockPath()) & S_IFMT, kind);
    QCOMPARE(ReadFileBytes(target), QByteArray("left as it is"));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::MOLVEN));
}

void TSingleCopyTest::unsafeFolderAtStartUp()
{
    StageSkin(TSkin::MOLVEN);
    const QByteArray folder = QFile::encodeName(DataFolder());
    QCOMPARE(::chmod(folder.constData(), 0777), 0);
    const auto restore = qScopeGuard([&folder] { ::chmod(folder.constData(), 0700); });

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs), std::optional<int>(1));
    QCOMPARE(dialogs.messageTexts(),
             QStringList{QStringLiteral("Bad owner or permissions on \"%1\": other users can write to it. The chosen "
                                        "skin is kept only in a folder and a file of your own that nobody else can "
                                        "write to. To mend it: chmod 700 \"%1\"")
                             .arg(DataFolder())});
    QVERIFY(!QFileInfo::exists(DataFolder() + QStringLiteral("/Travenor_GUI.lock")));
}

// A home the program cannot make its folder in (read-only on a live system, or, as here, a
// file where a folder should be): the box says where it tried and how to go on.
void TSingleCopyTest::folderThatCannotBeMadeAtStartUp()
{
    QTemporaryDir base;
    const QString file = base.filePath(QStringLiteral("a-file"));
    WriteFileOrFail(file, "not a folder");
    const QByteArray kept = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&kept] { qputenv("XDG_DATA_HOME", kept); });
    qputenv("XDG_DATA_HOME", NativeName(file + QStringLiteral("/data")));

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs), std::optional<int>(1));
    QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Cannot create file \"%1/data/Travenor_GUI/Script_GUI.BIN\". %2.")
                                                     .arg(file, SystemReason(ENOTDIR))});
    QCOMPARE(dialogs.messages.first().informativeText,
             QStringLiteral("The program keeps the chosen skin in \"%1/data/Travenor_GUI\", and \"%1\" cannot take it (%2). "
                            "To go on, start the program with XDG_DATA_HOME set to a folder you can write to, for "
                            "example: XDG_DATA_HOME=/tmp/travenor-data Travenor_GUI.")
                 .arg(file, SystemReason(ENOTDIR)));
}

void TSingleCopyTest::signalEndsTheWindowCleanly_data()
{
    QTest::addColumn<QList<int>>("sent");   // the signals, one after the other
    QTest::addColumn<int>("ignored");        // ignored by the program's parent, as nohup does; 0 for none
    QTest::addColumn<bool>("runtimeFolder"); // XDG_RUNTIME_DIR is usable; else unset, and the socket gets a folder in /tmp
    QTest::addColumn<bool>("boxOpen");       // the signal comes while the error box is open
    QTest::addColumn<int>("status");

    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << 0 << false << false << 128 + SIGTERM;
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << 0 << false << false << 128 + SIGHUP;
    QTest::newRow("SIGINT") << QList<int>{SIGINT} << 0 << false << false << 128 + SIGINT;
    QTest::newRow("SIGTERM, the socket in the runtime folder") << QList<int>{SIGTERM} << 0 << true << false << 128 + SIGTERM;
    QTest::newRow("SIGTERM while the error box is open") << QList<int>{SIGTERM} << 0 << false << true << 128 + SIGTERM;
    QTest::newRow("SIGHUP under nohup stays ignored, then SIGTERM")
        << QList<int>{SIGHUP, SIGTERM} << SIGHUP << false << false << 128 + SIGTERM;
}

void TSingleCopyTest::signalEndsTheWindowCleanly()
{
    QFETCH(QList<int>, sent);
    QFETCH(int, ignored);
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, boxOpen);
    QFETCH(int, status);

    const TEnvironmentVariable runtime("XDG_RUNTIME_DIR",
                                       runtimeFolder ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt);
    QTemporaryDir where;
    WriteFileOrFail(where.filePath(QStringLiteral("image.bin")), MakeImage(3'080'192));
    QProcess program;
    program.setWorkingDirectory(where.path());
    // The signals' dispositions are the test's to set, whatever this process inherited.
    program.setChildProcessModifier([ignored] {
        sigset_t caught;
        sigemptyset(&caught);
        for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
            std::signal(number, number == ignored ? SIG_IGN : SIG_DFL);
            sigaddset(&caught, number);
        }
        ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    });
    // A missing file: the window shows the error box right after it starts. The program
    // that says when a box is open is the real one otherwise.
    if (boxOpen)
        program.start(QStringLiteral(TRAVENOR_REPORTING_BOXES_PROGRAM), {QStringLiteral("missing.bin")});
    else
        program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), {QStringLiteral("image.bin")});
    QVERIFY(program.waitForStarted(StartDeadlineMs));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(EndDeadlineMs);
        }
    });

    TRY_VERIFY(QFileInfo::exists(SocketNamedByLock()), StartDeadlineMs);
    const QString socket = SocketNamedByLock();
    if (runtimeFolder)
        QCOMPARE(socket, qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Travenor_GUI.socket"));
    else
        QVERIFY2(PrivateSocketPath.match(socket).hasMatch(), qPrintable(socket));
    const QString socketFolder = QFileInfo(socket).path();
    QByteArray output;
    if (boxOpen) // the error box's caption, once the box waits for its answer
        TRY_COMPARE(output += program.readAllStandardOutput(), QByteArray("(started)\nTravenor_GUI\n"), StartDeadlineMs);
    else // the image is open and its skin staged
        TRY_COMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::PELUXA), StartDeadlineMs);

    for (const int number : sent)
        QCOMPARE(::kill(pid_t(program.processId()), number), 0);
    QVERIFY2(program.waitForFinished(EndDeadlineMs), "the program did not end on the signal");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    // Nothing of this copy's is left to find, and the lock names no socket.
    QCOMPARE(ModeOf(socket), -1);
    QCOMPARE(ModeOf(socketFolder), runtimeFolder ? int(S_IFDIR | 0700) : -1);
    QCOMPARE(ReadFileBytes(LockPath()), QByteArray());
    // The chosen skin stays staged, as after a normal close.
    QCOMPARE(ReadFileBytes(StagingFilePath()), boxOpen ? std::nullopt : std::optional(EmbeddedPayload(TSkin::PELUXA)));
}

void TSingleCopyTest::signalDuringASaveLetsItFinish()
{
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    TForm1 form(dialogs);
    QTemporaryDir where;
    const QByteArray image = MakeImage(4'000'000);
    const QString output = where.filePath(QStringLiteral("out.bin"));
    WriteFileOrFail(where.filePath(QStringLiteral("A.bin")), image);
    dialogs.fileAnswers.push_back(where.filePath(QStringLiteral("A.bin")));
    form.BitBtn5->click();
    QVERIFY(form.SpeedButton1->isEnabled());

    TQuitOnSignals quit;
    // SIGTERM comes as the save starts, once its output is chosen.
    dialogs.whileFileDialogOpen = [](const TFileDialog &) { ::raise(SIGTERM); };
    dialogs.messageAnswers.push_back(QMessageBox::Yes);
    dialogs.fileAnswers.push_back(output);
    QTimer::singleShot(0, form.SpeedButton1, &QPushButton::click);
    QTimer deadline; // should the signal never end the loop
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    deadline.start(EndDeadlineMs);
    QCOMPARE(quit.Exec(), 128 + SIGTERM);
    QCOMPARE(dialogs.messageTexts(), (QStringList{"Do You Want To Change?", "Success!!"}));
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA))), QString());
}

void TSingleCopyTest::signalClosesTheOpenConfirmation()
{
    std::unique_ptr<TSingleCopy> first;
    TQtDialogRunner dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    TForm1 form(dialogs);
    QTemporaryDir where;
    const QString image = where.filePath(QStringLiteral("A.bin"));
    WriteFileOrFail(image, MakeImage(4'000'000));
    form.OpenFile(image);
    QVERIFY(form.SpeedButton1->isEnabled());

    TQuitOnSignals quit;
    const TShownWindows shown;
    QString openWhenSignalled;
    QTimer::singleShot(0, form.SpeedButton1, [&] {
        // Posted before the box opens, so run by the box's own event loop.
        QTimer::singleShot(0, [&] {
            if (const auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                openWhenSignalled = box->text();
            ::raise(SIGTERM);
        });
        form.SpeedButton1->click();
    });
    QTimer deadline; // should the signal never end the loops: Escape answers the box
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
        QCoreApplication::exit(-1);
    });
    deadline.start(EndDeadlineMs);
    QCOMPARE(quit.Exec(), 128 + SIGTERM);
    QCOMPARE(openWhenSignalled, QStringLiteral("Do You Want To Change?"));
    // The box ended without an answer, which is no Yes: no save dialog, no other box, and
    // nothing written.
    QCOMPARE(shown.captions, QStringList{"Confirm"});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(QDir(where.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"A.bin"});
}

void TSingleCopyTest::commandLineThatEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // what standard output starts with
    QTest::addColumn<QString>("errors"); // standard error, exactly

    const QString usage = QStringLiteral("Usage: Travenor_GUI [FILE]\n");
    const QString tryHelp = QStringLiteral("\nTry 'Travenor_GUI --help' for more information.\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Travenor_GUI 1.0\n" << "";
    QTest::newRow("an unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                       << "Unknown option '--frobnicate'." + tryHelp;
    QTest::newRow("an unknown option after one of Qt's")
        << QStringList{"-style", "fusion", "--bogus"} << 2 << "" << "Unknown option '--bogus'." + tryHelp;
    QTest::newRow("two files") << QStringList{"a.bin", "b.bin"} << 2 << "" << "Only one file can be opened." + tryHelp;
}

void TSingleCopyTest::commandLineThatEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    StageSkin(TSkin::QIRN);
    QProcess program;
    // Help, the version and a misuse need no display at all.
    program.setProcessEnvironment(EnvironmentWithoutDisplay());
    Start(program, arguments);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(output.isEmpty() ? out.isEmpty() : out.startsWith(output), qPrintable(out));
    QCOMPARE(err, errors);
    // It ended before its window: nothing was taken or removed.
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
    QVERIFY(!QFileInfo::exists(DataFolder() + QStringLiteral("/Travenor_GUI.lock")));
}

void TSingleCopyTest::commandLineThatOpens_data()
{
    QTest::addColumn<QByteArray>("content"); // written as FILE; empty for none
    QTest::addColumn<QString>("argument");   // empty for no argument
    QTest::addColumn<bool>("staged");        // an accepted image stages the default skin
    QTest::addColumn<QByteArray>("boxes");   // the captions of the boxes left open, a line each

    QTest::newRow("no argument") << QByteArray() << "" << false << QByteArray();
    QTest::newRow("a valid image") << MakeImage(3'080'192) << "image.bin" << true << QByteArray();
    QTest::newRow("a rejected file") << MakeImage(3'080'192, false) << "image.bin" << false << QByteArray();
    QTest::newRow("a missing file") << QByteArray() << "missing.bin" << false << QByteArray("Travenor_GUI\n");
}

void TSingleCopyTest::commandLineThatOpens()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, argument);
    QFETCH(bool, staged);
    QFETCH(QByteArray, boxes);

    QTemporaryDir where;
    if (!content.isEmpty())
        WriteFileOrFail(where.filePath(argument), content);
    // The program as main() runs it, which says when it has started.
    QProcess program;
    program.setWorkingDirectory(where.path());
    program.start(QStringLiteral(TRAVENOR_REPORTING_BOXES_PROGRAM),
                  argument.isEmpty() ? QStringList() : QStringList{argument});
    QVERIFY(program.waitForStarted(StartDeadlineMs));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(EndDeadlineMs);
    });
    // Its window is shown and has opened the file, or waits in the box the opening showed.
    const QByteArray said = "(started)\n" + boxes;
    QByteArray output;
    QDeadlineTimer deadline(StartDeadlineMs);
    while (output.size() < said.size() && program.waitForReadyRead(int(deadline.remainingTime())))
        output += program.readAllStandardOutput();
    QCOMPARE(output, said);
    // Still running, listening for later starts, and whatever the file made it stage staged.
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(QFileInfo::exists(SocketNamedByLock()));
    QCOMPARE(ReadFileBytes(StagingFilePath()), staged ? std::optional(EmbeddedPayload(TSkin::PELUXA)) : std::nullopt);
}

QTEST_MAIN(TSingleCopyTest)
#include "tst_singlecopy.moc"
