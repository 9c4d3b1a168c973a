// One running copy per user: a second start hands over to the first and leaves the staging
// file alone; a lock left by a killed copy is taken over. The program itself is started as
// a separate process here.

#include "Fixtures.h"
#include "ProgramFolder.h"
#include "ScriptedDialogs.h"
#include "SingleCopy.h"

#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

class TSingleCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void secondStartBringsTheFirstToTheFront();
    void lockOfAKilledCopyIsTakenOver();
    void unreachableCopyIsReported();
    void unsafeFolderAtStartUp();

private:
    static void Start(QProcess &program);
};

void TSingleCopyTest::init()
{
    QDir(StagingFolder()).removeRecursively();
}

void TSingleCopyTest::Start(QProcess &program)
{
    // The environment, per-user folders included, is this test's own.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted(10'000));
}

void TSingleCopyTest::secondStartBringsTheFirstToTheFront()
{
    std::unique_ptr<TSingleCopy> first;
    TScriptedDialogs dialogs;
    QCOMPARE(StartAsOnlyCopy(first, dialogs), std::nullopt);
    QSignalSpy activations(first.get(), &TSingleCopy::activationRequested);
    StageSkin(TSkin::QIRN); // the skin the user chose in the first copy

    QProcess second;
    Start(second);
    QVERIFY(second.waitForFinished(20'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, 5000);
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
                                        "write to.")
                             .arg(StagingFolder())});
    QVERIFY(!QFileInfo::exists(StagingFolder() + QStringLiteral("/Travenor_GUI.lock")));
}

QTEST_MAIN(TSingleCopyTest)
#include "tst_singlecopy.moc"
