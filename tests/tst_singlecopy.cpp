// The program as a process: one running copy per user (a second start hands over to the
// first and leaves the staging file alone; a lock left by a killed copy is taken over), and
// its command line. The program itself is started as a separate process here.

#include "Fixtures.h"
#include "ProgramFolder.h"
#include "ScriptedDialogs.h"
#include "SingleCopy.h"

#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TSingleCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void secondStartBringsTheFirstToTheFront_data();
    void secondStartBringsTheFirstToTheFront();
    void lockOfAKilledCopyIsTakenOver();
    void unreachableCopyIsReported();
    void unsafeFolderAtStartUp();
    void commandLineThatEnds_data();
    void commandLineThatEnds();
    void commandLineThatOpens_data();
    void commandLineThatOpens();

private:
    static void Start(QProcess &program, const QStringList &arguments = {});
};

void TSingleCopyTest::init()
{
    QDir(StagingFolder()).removeRecursively();
}

void TSingleCopyTest::Start(QProcess &program, const QStringList &arguments)
{
    // The environment, per-user folders included, is this test's own.
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), arguments);
    QVERIFY(program.waitForStarted(10'000));
}

void TSingleCopyTest::secondStartBringsTheFirstToTheFront_data()
{
    QTest::addColumn<QString>("file"); // given to the second start
    QTest::newRow("no file") << QString();
    QTest::newRow("a file, given relative") << QStringLiteral("receiver.bin");
    QTest::newRow("a file whose name has a line break") << QStringLiteral("two\nlines.bin");
}

void TSingleCopyTest::secondStartBringsTheFirstToTheFront()
{
    QFETCH(QString, file);
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QSignalSpy activations(first.get(), &TSingleCopy::activationRequested);
    StageSkin(TSkin::QIRN); // the skin the user chose in the first copy

    QProcess second;
    QTemporaryDir where;
    second.setWorkingDirectory(where.path());
    Start(second, file.isEmpty() ? QStringList() : QStringList{file});
    QVERIFY(second.waitForFinished(20'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, 5000);
    // The running copy is asked to open the file, named in full.
    QCOMPARE(activations.first().first().toString(), file.isEmpty() ? QString() : where.filePath(file));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
    QVERIFY(dialogs.messages.isEmpty());
}

void TSingleCopyTest::lockOfAKilledCopyIsTakenOver()
{
    const QString socket = StagingFolder() + QStringLiteral("/Travenor_GUI.socket");
    const QString leftover = StagingFolder() + QStringLiteral("/.Script_GUI.BIN.k1ll3d.part");

    QProcess killed;
    StageSkin(TSkin::QIRN); // from an earlier run: the starting copy removes it
    Start(killed);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) && !QFileInfo::exists(StagingFilePath()), 20'000);
    killed.kill(); // SIGKILL: the lock and the socket stay behind
    QVERIFY(killed.waitForFinished(10'000));
    QVERIFY(QFileInfo::exists(StagingFolder() + QStringLiteral("/Travenor_GUI.lock")));

    StageSkin(TSkin::TESSARINE);
    WriteFileOrFail(leftover, "cut short");
    QProcess next;
    Start(next);
    const auto stop = qScopeGuard([&next] {
        next.kill();
        next.waitForFinished(10'000);
    });
    // It started as the only copy: its window's creation cleared the staging folder.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(StagingFilePath()) && !QFileInfo::exists(leftover), 20'000);
    QCOMPARE(next.state(), QProcess::Running);

    // And it answers the start after it.
    QProcess third;
    Start(third);
    QVERIFY(third.waitForFinished(20'000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
}

void TSingleCopyTest::unreachableCopyIsReported()
{
    StageSkin(TSkin::MOLVEN);
    // A copy that holds the lock but does not listen.
    QLockFile held(StagingFolder() + QStringLiteral("/Travenor_GUI.lock"));
    held.setStaleLockTime(0);
    QVERIFY(held.tryLock(0));

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs), std::optional<int>(1));
    QCOMPARE(dialogs.messageTexts(), QStringList{"Travenor_GUI is already running."});
    QCOMPARE(dialogs.messages.first().caption, QStringLiteral("Travenor_GUI"));
    QCOMPARE(dialogs.messages.first().icon, QMessageBox::Critical);
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::MOLVEN));
}

void TSingleCopyTest::unsafeFolderAtStartUp()
{
    StageSkin(TSkin::MOLVEN);
    const QByteArray folder = QFile::encodeName(StagingFolder());
    QCOMPARE(::chmod(folder.constData(), 0777), 0);
    const auto restore = qScopeGuard([&folder] { ::chmod(folder.constData(), 0700); });

    std::unique_ptr<TSingleCopy> copy;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(copy, dialogs), std::optional<int>(1));
    QCOMPARE(dialogs.messageTexts(),
             QStringList{QStringLiteral("Bad owner or permissions on \"%1\": other users can write to it. The chosen "
                                        "skin is kept only in a folder and a file of your own that nobody else can "
                                        "write to. To mend it: chmod 700 \"%1\"")
                             .arg(StagingFolder())});
    QVERIFY(!QFileInfo::exists(StagingFolder() + QStringLiteral("/Travenor_GUI.lock")));
}

void TSingleCopyTest::commandLineThatEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // what standard output starts with
    QTest::addColumn<QString>("errors"); // what standard error starts with

    const QString usage = QStringLiteral("Usage: Travenor_GUI [options] [FILE]\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Travenor_GUI 1.0\n" << "";
    QTest::newRow("an unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                       << "Unknown option 'frobnicate'.\n" + usage;
    QTest::newRow("an unknown option after one of Qt's")
        << QStringList{"-style", "fusion", "--bogus"} << 2 << "" << "Unknown option 'bogus'.\n" + usage;
    QTest::newRow("two files") << QStringList{"a.bin", "b.bin"} << 2 << "" << "Only one file can be opened.\n" + usage;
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(environment);
    Start(program, arguments);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(output.isEmpty() ? out.isEmpty() : out.startsWith(output), qPrintable(out));
    QVERIFY2(errors.isEmpty() ? err.isEmpty() : err.startsWith(errors), qPrintable(err));
    if (status == 2)
        QVERIFY(err.contains(QStringLiteral("[FILE]")));
    // It ended before its window: nothing was taken or removed.
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
    QVERIFY(!QFileInfo::exists(StagingFolder() + QStringLiteral("/Travenor_GUI.lock")));
}

void TSingleCopyTest::commandLineThatOpens_data()
{
    QTest::addColumn<QByteArray>("content"); // written as FILE; empty for none
    QTest::addColumn<QString>("argument");   // empty for no argument
    QTest::addColumn<bool>("staged");        // an accepted image stages the default skin

    QTest::newRow("no argument") << QByteArray() << "" << false;
    QTest::newRow("a valid image") << MakeImage(3'080'192) << "image.bin" << true;
    QTest::newRow("a rejected file") << MakeImage(3'080'192, false) << "image.bin" << false;
    QTest::newRow("a missing file") << QByteArray() << "missing.bin" << false;
}

void TSingleCopyTest::commandLineThatOpens()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, argument);
    QFETCH(bool, staged);

    QTemporaryDir where;
    if (!content.isEmpty())
        WriteFileOrFail(where.filePath(argument), content);
    QProcess program;
    program.setWorkingDirectory(where.path());
    Start(program, argument.isEmpty() ? QStringList() : QStringList{argument});
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(10'000);
    });
    // Up and listening: its window exists and has had its first turn of the event loop.
    const QString socket = StagingFolder() + QStringLiteral("/Travenor_GUI.socket");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20'000);
    if (staged)
        QTRY_COMPARE_WITH_TIMEOUT(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::PELUXA), 20'000);
    QTest::qWait(500);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(ReadFileBytes(StagingFilePath()), staged ? std::optional(EmbeddedPayload(TSkin::PELUXA)) : std::nullopt);
}

QTEST_MAIN(TSingleCopyTest)
#include "tst_singlecopy.moc"
