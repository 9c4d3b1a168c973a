// The staging file: where it lives, that it always holds one whole payload or nothing, and
// what a failure leaves behind.

#include "CallSteps.h"
#include "DataFolder.h"
#include "Fixtures.h"
#include "ImageLayout.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"
#include "UPath.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Drives the staging file through StageSkin, DeleteStagingFile, RemoveStagingLeftovers and
// StagingFilePath, mostly by pointing XDG_DATA_HOME at temporary folders; init and cleanup keep
// one test's environment and staged file from reaching the next.
class TStagingTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stagingPath();
    void stagesEachSkin_data();
    void stagesEachSkin();
    void replacesRatherThanAppends();
    void createsOwnerOnlyFolder();
    void deleteStagingFile();
    void linkAtStagingNameIsReplacedNotFollowed();

    void failures_data();
    void failures();

    void relativeDataHomeIsIgnored();
    void unsafeFolderRefused_data();
    void unsafeFolderRefused();
    void leftoversRemovedAtStartUp();
    void killedStagingLeavesOldOrNew();
    void homeThatCannotTakeTheSkin_data();
    void homeThatCannotTakeTheSkin();
    void rootWithAnotherUsersHome();

private:
    // Recomputed on every call, so it follows whatever XDG_DATA_HOME holds at that moment.
    QString stagingFolder() const { return QFileInfo(StagingFilePath()).absolutePath(); }
    // XDG_DATA_HOME as it was before the test function, put back by cleanup because many tests
    // overwrite it.
    QByteArray m_dataHome;
};

void TStagingTest::init()
{
    // Saved before any test changes it, so cleanup can restore it.
    m_dataHome = qgetenv("XDG_DATA_HOME");
    // Removes the program's folder under the saved data home, so each test starts with nothing
    // staged and no leftovers.
    QDir(QString::fromLocal8Bit(m_dataHome) + QStringLiteral("/Travenor_GUI")).removeRecursively();
}

void TStagingTest::cleanup()
{
    // Runs after every test function, including a failed one, so one test's qputenv never reaches
    // the next.
    qputenv("XDG_DATA_HOME", m_dataHome);
}

void TStagingTest::stagingPath()
{
    // With the environment the test runner starts with, the path falls under the test home's
    // .local/share.
    QCOMPARE(StagingFilePath(), QString::fromLocal8Bit(TestHomeFolder()) + "/.local/share/Travenor_GUI/Script_GUI.BIN");
    // Computed afresh each time: it follows the data folder.
    QTemporaryDir other;
    // Once XDG_DATA_HOME is set, the very next call already uses it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(other.path()));
    QCOMPARE(StagingFilePath(), other.path() + "/Travenor_GUI/Script_GUI.BIN");
}

void TStagingTest::stagesEachSkin_data()
{
    QTest::addColumn<int>("skin");
    for (const TSkinEntry &entry : SkinCatalogue())
        QTest::newRow(entry.name) << int(entry.skin);
}

void TStagingTest::stagesEachSkin()
{
    QFETCH(int, skin);
    // The data column carries the skin as an int, so it is cast back to TSkin here and below.
    StageSkin(static_cast<TSkin>(skin));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(static_cast<TSkin>(skin)));
    // The folder must hold only the staged file: a successful staging leaves no temporary file
    // beside it.
    QCOMPARE(FolderEntries(stagingFolder()), QStringList{QStringLiteral("Script_GUI.BIN")});
}

// Three stagings in a row. The last, QIRN at 362,013 bytes, is shorter than PELUXA's 532,431, so a
// file rewritten in place that kept PELUXA's tail would fail the size check.
void TStagingTest::replacesRatherThanAppends()
{
    StageSkin(TSkin::PELUXA);
    StageSkin(TSkin::MOLVEN);
    StageSkin(TSkin::QIRN);
    const auto staged = ReadFileBytes(StagingFilePath());
    QVERIFY(staged);
    QCOMPARE(staged->size(), 362'013);
    QCOMPARE(*staged, EmbeddedPayload(TSkin::QIRN));
}

void TStagingTest::createsOwnerOnlyFolder()
{
    QTemporaryDir base;
    // Two levels under the temporary folder do not exist yet, so staging must create every missing
    // folder, not only the program's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.path() + "/deeper/data"));
    StageSkin(TSkin::QIRN);
    for (const QString &folder : {base.path() + "/deeper", base.path() + "/deeper/data",
                                  base.path() + "/deeper/data/Travenor_GUI"}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // Each created folder, the ancestors included, must have exactly the owner's read, write
        // and search bits, whatever the umask.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }
}

void TStagingTest::deleteStagingFile()
{
    DeleteStagingFile(); // nothing there: no failure
    StageSkin(TSkin::MOLVEN);
    QVERIFY(QFileInfo::exists(StagingFilePath()));
    // Deleting after a staging removes the file at the computed path.
    DeleteStagingFile();
    QVERIFY(!QFileInfo::exists(StagingFilePath()));
}

// A symbolic link planted at the staging name must be swapped for a real file, and the file it
// points to must keep its bytes.
void TStagingTest::linkAtStagingNameIsReplacedNotFollowed()
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    WriteFileOrFail(victim, "keep me");
    QVERIFY(QDir().mkpath(stagingFolder()));
    // For the owner only, as the program makes it: under a umask of 002 mkpath would leave
    // it group-writable, and so refused.
    QCOMPARE(::chmod(QFile::encodeName(stagingFolder()).constData(), 0700), 0);
    // Makes the staging name a symbolic link to the victim file.
    QVERIFY(QFile::link(victim, StagingFilePath()));

    StageSkin(TSkin::TESSARINE);
    // Had staging opened the name and followed the link, the victim would now hold the skin.
    QCOMPARE(ReadFileBytes(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(StagingFilePath()).isSymLink());
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::TESSARINE));
}

namespace {

// Ways a staging can fail in failures(); each row sets one up before staging QIRN.
enum class TStagingFault { ReadOnlyParent, ReadOnlyFolder, FileInTheWay, WriteFallsShort };

// Folder states set up by unsafeFolderRefused; the OfAnotherUser and SeenByAnUnprivilegedUser rows
// need root, to chown to uid 65534 or to run a child as an unprivileged user.
enum class TUnsafeFolder { Link, OfAnotherUser, GroupWritable, AFile, SeenByAnUnprivilegedUser };

} // namespace

void TStagingTest::failures_data()
{
    QTest::addColumn<TStagingFault>("fault");
    QTest::addColumn<QString>("failure"); // %1 stands for the staging path

    QTest::newRow("folder cannot be created") << TStagingFault::ReadOnlyParent
                                              << "Cannot create file \"%1\". Permission denied";
    QTest::newRow("folder cannot be written") << TStagingFault::ReadOnlyFolder
                                              << "Cannot create file \"%1\". Permission denied";
    QTest::newRow("data folder is a file") << TStagingFault::FileInTheWay
                                           << "Cannot create file \"%1\". Not a directory";
    // The only row whose expected text holds no path, because this failure comes while writing,
    // not while creating the file.
    QTest::newRow("write falls short") << TStagingFault::WriteFallsShort << "Stream write error";
}

void TStagingTest::failures()
{
    QFETCH(TStagingFault, fault);
    QFETCH(QString, failure);

    QTemporaryDir base;
    // Others may read and search the temporary folder, so a child running as an unprivileged user
    // can still reach the data folder beneath it.
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString data = base.path() + QStringLiteral("/data");
    const QByteArray nativeData = QFile::encodeName(data);
    const QByteArray nativeFolder = QFile::encodeName(data + "/Travenor_GUI");
    qputenv("XDG_DATA_HOME", nativeData);
    // Taken before any fault is set up; it is what replaces %1 in the expected text.
    const QString staging = StagingFilePath();
    // Whatever a row takes away is given back, so that the folder can be removed.
    const auto restore = qScopeGuard([&] {
        ::chmod(nativeData.constData(), 0755);
        ::chmod(nativeFolder.constData(), 0700);
    });

    // Each case fills in whether the staging ran to its end and the failure text it reported.
    TChildOutcome outcome;
    switch (fault) {
    case TStagingFault::ReadOnlyParent:
        QVERIFY(QDir().mkpath(data));
        QCOMPARE(::chmod(nativeData.constData(), 0555), 0);
        // Runs as an unprivileged user in a child, because root would pass the 0555 mode and
        // create the folder anyway.
        outcome = RunInChild({.unprivileged = true}, [] { StageSkin(TSkin::QIRN); });
        break;
    case TStagingFault::ReadOnlyFolder:
        QVERIFY(QDir().mkpath(data + "/Travenor_GUI"));
        QCOMPARE(::chmod(nativeData.constData(), 0755), 0);
        QCOMPARE(::chmod(nativeFolder.constData(), 0555), 0);
        // The folder is the unprivileged user's own, so only its missing write bit is wrong.
        if (::geteuid() == 0)
            QCOMPARE(::chown(nativeFolder.constData(), 65534, 65534), 0);
        // When the test is root the folder now belongs to uid 65534, so the unprivileged child
        // passes the owner check and fails only on its missing write bit.
        outcome = RunInChild({.unprivileged = true}, [] { StageSkin(TSkin::QIRN); });
        break;
    case TStagingFault::FileInTheWay:
        // A regular file at the data folder's path makes creating the program's folder beneath it
        // fail with Not a directory.
        WriteFileOrFail(data, "a file where the data folder should be");
        outcome = RunInChild({}, [] { StageSkin(TSkin::QIRN); });
        break;
    case TStagingFault::WriteFallsShort:
        // An earlier skin is staged; the new one does not fit under the limit.
        StageSkin(TSkin::PELUXA);
        // This row runs in this process, so finished is set by hand; only the failure text comes
        // from the limited run.
        outcome.finished = true;
        // A 300,000-byte file size limit allows the file to be created but stops QIRN's 362,013
        // bytes part way through.
        outcome.failure = RunUnderFileSizeLimit(300'000, [] { StageSkin(TSkin::QIRN); });
        break;
    }

    // The expected failure must be reported, not a crash or timeout in the child.
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failure, QString(failure).replace(QStringLiteral("%1"), staging));
    // No skin stays staged, and no temporary file is left beside it.
    QVERIFY(!QFileInfo::exists(staging));
    // Checked only when the folder exists, since the first and third rows never get to create it.
    if (QFileInfo(data + "/Travenor_GUI").isDir())
        QCOMPARE(FolderEntries(data + "/Travenor_GUI"), QStringList());
}

// A relative XDG_DATA_HOME is dropped and the path falls back to the home's .local/share.
void TStagingTest::relativeDataHomeIsIgnored()
{
    // A relative XDG_DATA_HOME would put the staging file wherever the program was started.
    qputenv("XDG_DATA_HOME", "relative/data");
    QCOMPARE(StagingFilePath(), QString::fromLocal8Bit(TestHomeFolder()) + "/.local/share/Travenor_GUI/Script_GUI.BIN");
}

// Each row gives the reason and, for owner and mode faults, the command that mends it; rows that
// need root are skipped otherwise.
void TStagingTest::unsafeFolderRefused_data()
{
    QTest::addColumn<TUnsafeFolder>("unsafe");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("mend"); // what the words end with; %1 the folder

    QTest::newRow("folder is a link") << TUnsafeFolder::Link << "it is a symbolic link" << false << "";
    // Root, once run with the user's home, made the folder: the user takes it back.
    QTest::newRow("folder of another user")
        << TUnsafeFolder::OfAnotherUser << QStringLiteral("it belongs to another user, %1").arg(UserName(65534)) << true
        << QStringLiteral(" To mend it: sudo chown -R %1: \"%2\"").arg(UserName(::geteuid()), QStringLiteral("%1"));
    QTest::newRow("folder group-writable") << TUnsafeFolder::GroupWritable << "other users can write to it" << false
                                           << " To mend it: chmod 700 \"%1\"";
    QTest::newRow("a file where the folder should be") << TUnsafeFolder::AFile << "it is not a folder" << false << "";
    QTest::newRow("another user's folder, seen by an unprivileged user")
        << TUnsafeFolder::SeenByAnUnprivilegedUser
        << QStringLiteral("it belongs to another user, %1").arg(UserName(::geteuid())) << true
        << QStringLiteral(" To mend it: sudo chown -R %1: \"%2\"").arg(UserName(65534), QStringLiteral("%1"));
}

// Puts the staging folder into one unsafe state, expects staging to refuse with the exact reason,
// then checks that deletion and leftover removal touch nothing there.
void TStagingTest::unsafeFolderRefused()
{
    QFETCH(TUnsafeFolder, unsafe);
    QFETCH(QString, reason);
    QFETCH(bool, needsRoot);
    QFETCH(QString, mend);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving a folder to another user, or becoming one, needs root");

    const QString folder = stagingFolder();
    const QByteArray native = QFile::encodeName(folder);
    QTemporaryDir elsewhere;
    // A file with the staging name outside the program's folder; in the Link row the folder points
    // at its folder, so its bytes must survive.
    const QString theirs = elsewhere.filePath(QStringLiteral("Script_GUI.BIN"));
    const QByteArray theirBytes = EmbeddedPayload(TSkin::MOLVEN);
    WriteFileOrFail(theirs, theirBytes);
    // Runs on every exit, a failed QCOMPARE included: remove handles a link or file at the
    // folder's path, removeRecursively a real folder.
    const auto restore = qScopeGuard([&] {
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    });
    switch (unsafe) {
    case TUnsafeFolder::Link:
        QVERIFY(QFile::link(elsewhere.path(), folder));
        break;
    case TUnsafeFolder::AFile:
        WriteFileOrFail(folder, "not a folder");
        break;
    case TUnsafeFolder::OfAnotherUser:
        StageSkin(TSkin::QIRN);
        // Staging first makes the folder as the current user; the chown then hands it, with QIRN
        // still inside, to uid 65534.
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        break;
    case TUnsafeFolder::GroupWritable:
        StageSkin(TSkin::QIRN);
        // Adds group write and search to a folder that already holds a staged QIRN.
        QCOMPARE(::chmod(native.constData(), 0770), 0);
        break;
    // Here root makes the folder; the refusal comes from the unprivileged child below.
    case TUnsafeFolder::SeenByAnUnprivilegedUser:
        StageSkin(TSkin::QIRN);
        break;
    }

    QString failure;
    // The other rows stage in this process and catch the error; this one must run as another user
    // for root's folder to count as foreign.
    if (unsafe == TUnsafeFolder::SeenByAnUnprivilegedUser) {
        // "nobody" stages into the folder this (root) user made: not theirs to trust.
        const TChildOutcome outcome = RunInChild({.unprivileged = true}, [] { StageSkin(TSkin::PELUXA); });
        QVERIFY(outcome.finished);
        failure = outcome.failure;
    } else {
        try {
            StageSkin(TSkin::PELUXA);
        } catch (const TReskinError &error) {
            failure = error.message();
        }
    }
    // The message names the folder and the reason; mend is empty for a link or a file, for which
    // no command is offered.
    QCOMPARE(failure, QStringLiteral("Bad owner or permissions on \"%1\": %2. The chosen skin is kept only in a folder "
                                     "and a file of your own that nobody else can write to.")
                              .arg(folder, reason)
                          + mend.replace(QStringLiteral("%1"), folder));
    // Nothing in a folder that is not ours is written or removed, at a choice or at start-up.
    DeleteStagingFile();
    // After a refused staging these must leave the foreign folder alone; in the Link row that
    // folder is the one holding theirs.
    RemoveStagingLeftovers();
    QCOMPARE(ReadFileBytes(theirs), theirBytes);
    // In these two rows the earlier QIRN file is still in place, untouched by the refused PELUXA
    // staging, the deletion and the cleanup.
    if (unsafe == TUnsafeFolder::OfAnotherUser || unsafe == TUnsafeFolder::GroupWritable)
        QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
}

void TStagingTest::leftoversRemovedAtStartUp()
{
    StageSkin(TSkin::QIRN);
    const QString folder = stagingFolder();
    // Leftovers have the form .Script_GUI.BIN.<anything>.part; each name in others lacks the
    // leading dot, the middle part or the staging name, and must stay.
    const QStringList leftovers{".Script_GUI.BIN.1a2b3c.part", ".Script_GUI.BIN.zzzzzzzzzzzzz.part"};
    const QStringList others{".Script_GUI.BIN.part", ".other.bin.1a2b3c.part", "Script_GUI.BIN.1a2b3c.part",
                             "notes.txt"};
    for (const QString &name : leftovers + others)
        WriteFileOrFail(folder + QLatin1Char('/') + name, "x");
    // A folder under a leftover's name is not a leftover.
    QVERIFY(QDir(folder).mkdir(QStringLiteral(".Script_GUI.BIN.folder.part")));

    // Only the two leftover files go; the folder named like one and the staged skin remain.
    RemoveStagingLeftovers();

    QStringList expected = others;
    expected << "Script_GUI.BIN" << ".Script_GUI.BIN.folder.part";
    expected.sort();
    QCOMPARE(FolderEntries(folder), expected);
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
}

// Kills a child staging MOLVEN over a staged PELUXA at each recorded step, and checks the staged
// file is always one whole skin: the old one before the rename, the new one after it.
void TStagingTest::killedStagingLeavesOldOrNew()
{
    const QByteArray old = EmbeddedPayload(TSkin::PELUXA);
    const QByteArray fresh = EmbeddedPayload(TSkin::MOLVEN);
    // The steps of one whole staging here; the new skin is staged once the rename is made.
    StageSkin(TSkin::PELUXA);
    const auto stage = [] { StageSkin(TSkin::MOLVEN); };
    // Records the named steps of one staging, so each kill point can be placed against the
    // rename's position.
    const QStringList calls = RecordCalls(stage);
    const qsizetype placed = calls.indexOf(QStringLiteral("rename to Script_GUI.BIN"));
    QVERIFY2(placed >= 0, qPrintable("no rename put the skin in place: " + calls.join(QStringLiteral(", "))));

    for (const TKillPoint &point : KillPoints(calls)) {
        const QString when = QStringLiteral("killed %1").arg(point.name);
        // PELUXA is staged again before each kill, so every kill starts from the same old file.
        StageSkin(TSkin::PELUXA);
        const TChildEnd end = KillChildAtCall(point.call, stage, ChildDeadlineMs);
        QVERIFY2(!end.overdue, qPrintable(when + QStringLiteral(": still at work after %1 ms").arg(ChildDeadlineMs)));
        // A point past the last recorded step means no kill, and the child must then finish
        // instead.
        QVERIFY2(point.call < calls.size() ? end.killedAtStep : end.finished,
                 qPrintable(when + ": the staging took another way this time"));
        const auto now = ReadFileBytes(StagingFilePath());
        QVERIFY2(now, qPrintable(when));
        // A kill at the rename step or before it must leave PELUXA; only a later kill finds
        // MOLVEN.
        const QByteArray &expected = point.call > placed ? fresh : old;
        QVERIFY2(*now == expected, qPrintable(when + ": " + FirstDifference(*now, expected)));
        // A kill between naming the new file and the rename leaves it, and its entry in the
        // record, until the next start removes them.
        RemoveStagingLeftovers();
        // After cleanup only the staging file may remain, whatever step the kill came at.
        QVERIFY2(FolderEntries(stagingFolder()) == QStringList{"Script_GUI.BIN"},
                 qPrintable(when + ": " + FolderEntries(stagingFolder()).join(QLatin1Char(' '))));
    }
}

void TStagingTest::homeThatCannotTakeTheSkin_data()
{
    QTest::addColumn<QString>("options"); // of the tmpfs the home is on
    QTest::addColumn<bool>("full");
    QTest::newRow("a read-only home") << "ro,size=1m" << false;
    // 64 KiB holds the program's folder but not a skin once the filler takes the rest.
    QTest::newRow("a full home") << "size=64k" << true;
}

// Runs in a child with its own mount namespace so a tmpfs can be mounted over the home; the row is
// skipped where that is refused.
void TStagingTest::homeThatCannotTakeTheSkin()
{
    // A live system's read-only home, or a full one: staging says where it tried and how to
    // go on, and a save with nothing staged tells why nothing is.
    QFETCH(QString, options);
    QFETCH(bool, full);
    QTemporaryDir base;
    const QString home = base.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home));
    const QString data = home + QStringLiteral("/data");
    const QString folder = data + QStringLiteral("/Travenor_GUI");
    const QString staging = folder + QStringLiteral("/Script_GUI.BIN");
    const QString image = base.path() + QStringLiteral("/fw.bin");
    // The image lies outside the mounted home, so it stays readable in both rows.
    WriteFileOrFail(image, MakeImage(3'100'000));

    // The child joins the staging failure and the later write failure into one error, so a single
    // comparison covers both.
    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        // A SKIP: prefix tells the parent below to skip rather than fail.
        if (!EnterOwnMountNamespace()
            || ::mount("home", NativeName(home).constData(), "tmpfs", 0, NativeName(options).constData()) != 0)
            throw TReskinError(QStringLiteral("SKIP: no mount namespace of its own to mount a home in"));
        // The data folder lies inside the mounted home and does not exist yet on the fresh tmpfs.
        qputenv("XDG_DATA_HOME", NativeName(data));
        if (full) {
            // The program's folder fits; a skin does not.
            QDir().mkpath(home + QStringLiteral("/filler"));
            // The filler grows in 4,096-byte blocks until a write fails, that is, until the tmpfs
            // is full.
            QFile filler(home + QStringLiteral("/filler/bytes"));
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) > 0) {
                }
            // Freeing 8,192 bytes leaves room for the folder but not for PELUXA's 532,431 bytes.
            QFile::resize(filler.fileName(), filler.size() - 8192);
        }
        QString staged;
        try {
            StageSkin(TSkin::PELUXA);
        } catch (const TReskinError &error) {
            // Message and details are joined so the expected text checks both.
            staged = error.message() + QStringLiteral("\n") + error.details();
        }
        // The image is accepted and written with nothing staged, which must fail with its own
        // message.
        AcceptImage(image);
        try {
            WriteAcceptedImage(image, base.path() + QStringLiteral("/out.bin"));
        } catch (const TReskinError &error) {
            // Joins staging's text, a --- line and the write's message, and keeps the write's
            // details as details.
            throw TReskinError(staged + QStringLiteral("\n---\n") + error.message(), error.details());
        }
    });
    if (outcome.failure.startsWith(QLatin1String("SKIP: ")))
        QSKIP(qPrintable(outcome.failure.mid(6)));
    // The advice names the program's folder, and as the place that cannot take the skin the folder
    // when the home is full, the home when it is read-only.
    const QString advice = QStringLiteral("The program keeps the chosen skin in \"%1\", and \"%2\" cannot take it (%3). "
                                          "To go on, start the program with XDG_DATA_HOME set to a folder you can "
                                          "write to, for example: XDG_DATA_HOME=/tmp/travenor-data Travenor_GUI")
                               .arg(folder, full ? folder : home, SystemReason(full ? ENOSPC : EROFS));
    // On the read-only home creating the file fails; on the full home the write fails, so only
    // that row adds the staging path and ENOSPC to the details.
    const QString failure = full ? QStringLiteral("Stream write error") : QStringLiteral("Cannot create file \"%1\". %2")
                                                                              .arg(staging, SystemReason(EROFS));
    const QString details = full ? QStringLiteral("\"%1\": %2.\n%3").arg(staging, SystemReason(ENOSPC), advice)
                                 : advice;
    // After the staging text comes the write's message: the staging file it tries to open does not
    // exist.
    QCOMPARE(outcome.failure, QStringLiteral("%1\n%2\n---\nCannot open file \"%3\". %4")
                                  .arg(failure, details, staging, SystemReason(ENOENT)));
    // The write failure's details quote the staging failure in the form the error box shows.
    QCOMPARE(outcome.details, QStringLiteral("No skin could be staged: %1").arg(ErrorBoxText(failure)));
    // A failed save leaves no output file.
    QVERIFY(!QFileInfo::exists(base.path() + QStringLiteral("/out.bin")));
}

void TStagingTest::rootWithAnotherUsersHome()
{
    // sudo -E, or sudo told to keep HOME: root runs with a user's home. Nothing may come to
    // belong to root there; root's own home, from the user database, takes the files.
    if (!RunningAsRoot())
        QSKIP("running as root with another user's home needs root");
    QTemporaryDir base;
    const QString userHome = base.path() + QStringLiteral("/user");
    const QString rootHome = base.path() + QStringLiteral("/root");
    QVERIFY(QDir().mkpath(userHome) && QDir().mkpath(rootHome));
    // The user's home belongs to uid 65534, so files root staged there would be root-owned in
    // another user's folder.
    QCOMPARE(::chown(NativeName(userHome).constData(), 65534, 65534), 0);
    // The user database as this test has it: root's home is a folder of the test's.
    QByteArray users;
    // Copies the user database, pointing the home field, the sixth of seven, of uid 0's entries at
    // rootHome; every other line passes unchanged.
    for (const QByteArray &line : ReadFileBytes(QStringLiteral("/etc/passwd")).value_or(QByteArray()).split('\n')) {
        QList<QByteArray> fields = line.split(':');
        if (fields.size() == 7 && fields[2] == "0")
            fields[5] = NativeName(rootHome);
        users += fields.join(':') + '\n';
    }
    const QString passwd = base.path() + QStringLiteral("/passwd");
    WriteFileOrFail(passwd, users);

    QString notice;
    QString folder;
    // The copy is bind-mounted over /etc/passwd only inside the child's own mount namespace, so
    // the host's database is untouched.
    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        if (!EnterOwnMountNamespace()
            || ::mount(NativeName(passwd).constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            throw TReskinError(QStringLiteral("SKIP: cannot give this test a user database of its own"));
        // HOME points at the user's folder and XDG_DATA_HOME is cleared, so only HOME could supply
        // the data folder.
        qputenv("HOME", NativeName(userHome));
        qunsetenv("XDG_DATA_HOME");
        StageSkin(TSkin::QIRN);
        // Throwing carries the notice and the data folder out of the child as its failure and
        // details.
        throw TReskinError(RootWithAnotherUsersHome(), ProgramDataFolder());
    });
    if (outcome.failure.startsWith(QLatin1String("SKIP: ")))
        QSKIP(qPrintable(outcome.failure.mid(6)));
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failure,
             QStringLiteral("Travenor_GUI runs as root with a folder of %1's (%2): it keeps its own files in %3 instead, "
                            "so that nothing in that folder comes to belong to root.")
                 .arg(UserName(65534), userHome, rootHome));
    // The data folder comes from rootHome, read from the bound user database, not from HOME.
    QCOMPARE(outcome.details, rootHome + QStringLiteral("/.local/share/Travenor_GUI/"));
    QCOMPARE(ReadFileBytes(rootHome + QStringLiteral("/.local/share/Travenor_GUI/Script_GUI.BIN")),
             std::optional(EmbeddedPayload(TSkin::QIRN)));
    // Nothing at all is created under the user's home.
    QCOMPARE(FolderEntries(userHome), QStringList());
    // Root with a home of root's own is told nothing.
    QCOMPARE(RootWithAnotherUsersHome(), QString());
}

QTEST_GUILESS_MAIN(TStagingTest)
#include "tst_staging.moc"
