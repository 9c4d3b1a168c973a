// Where a save lands: a kill at any moment leaves the old file or the new one, a FAT stick
// without unnamed files, and a temporary folder on another file system.

#include "CallSteps.h"
#include "DataFolder.h"
#include "FatStick.h"
#include "Fixtures.h"
#include "ImageFacts.h"
#include "ImageLayout.h"
#include "OutputTarget.h"
#include "PatchedImageWriter.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"
#include "SystemCalls.h"
#include "TemporaryName.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TFileSystemsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString())); }
    void init() { ClearForASave(m_folder.path()); }

    void killedSaveLeavesOldOrNew();
    void savesToAFatStick();
    void systemTemporaryFolderOnAnotherFileSystem();

private:
    QTemporaryDir m_folder;
};

void TFileSystemsTest::killedSaveLeavesOldOrNew()
{
    const QByteArray image = MakeImage(3'500'000);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::TESSARINE);
    AcceptImage(imagePath);
    const QByteArray fresh = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE));
    const QByteArray old = MakeImage(3'100'000, false);

    // The steps of one whole save here; the output is the new one once the rename is made.
    const auto save = [&] { WriteAcceptedImage(imagePath, output); };
    WriteFileOrFail(output, old);
    const QStringList calls = RecordCalls(save);
    const qsizetype placed = calls.indexOf(QStringLiteral("rename to out.bin"));
    QVERIFY2(placed >= 0, qPrintable("no rename put the copy in place: " + calls.join(QStringLiteral(", "))));

    for (const TKillPoint &point : KillPoints(calls)) {
        const QString when = QStringLiteral("killed %1").arg(point.name);
        WriteFileOrFail(output, old);
        const TChildEnd end = KillChildAtCall(point.call, save, ChildDeadlineMs);
        QVERIFY2(!end.overdue, qPrintable(when + QStringLiteral(": still at work after %1 ms").arg(ChildDeadlineMs)));
        QVERIFY2(point.call < calls.size() ? end.killedAtStep : end.finished,
                 qPrintable(when + ": the save took another way this time"));
        const auto now = ReadFileBytes(output);
        QVERIFY2(now, qPrintable(when));
        const QByteArray &expected = point.call > placed ? fresh : old;
        QVERIFY2(*now == expected, qPrintable(when + ": " + FirstDifference(*now, expected)));
        // A kill between naming the copy and the rename leaves it until the next start.
        RemoveStagingLeftovers();
        QVERIFY2(FolderEntries(m_folder.path()) == (QStringList{"image.bin", "out.bin"}),
                 qPrintable(when + ": " + FolderEntries(m_folder.path()).join(QLatin1Char(' '))));
    }
}

void TFileSystemsTest::savesToAFatStick()
{
    // FAT has no unnamed files: the copy is built under a temporary name there instead.
    const TFatStick stick;
    if (!stick.unavailable.isEmpty())
        QSKIP(qPrintable(stick.unavailable));
    const QString mount = stick.mount();

    const QByteArray image = MakeImage(3'300'000);
    const QString imagePath = WriteTestImage(m_folder, image);
    const QString output = mount + QStringLiteral("/fw.bin");
    for (const TSkin skin : {TSkin::QIRN, TSkin::PELUXA}) { // a new file, then one replaced
        StageSkin(skin);
        QCOMPARE(SaveOrFailure(imagePath, output), QString());
        QCOMPARE(FirstDifference(*ReadFileBytes(output), ExpectedPatchedImage(image, EmbeddedPayload(skin))), QString());
        QCOMPARE(FolderEntries(mount), QStringList{"fw.bin"});
    }
}

void TFileSystemsTest::systemTemporaryFolderOnAnotherFileSystem()
{
    // A save to a USB stick or a network share: the copy must be built beside the target,
    // never in the system's temporary folder, or the final rename fails across devices.
    const QByteArray shm("/dev/shm");
    struct stat shared {}, here {};
    if (::stat(shm.constData(), &shared) != 0 || ::stat(NativeName(m_folder.path()).constData(), &here) != 0
        || shared.st_dev == here.st_dev)
        QSKIP("needs /dev/shm on another file system than the test folder");
    char pattern[] = "/dev/shm/travenor-tmp-XXXXXX";
    if (!::mkdtemp(pattern))
        QSKIP(qPrintable(QStringLiteral("cannot make a folder in /dev/shm: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))));
    const QString elsewhere = QString::fromLocal8Bit(pattern);
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", pattern);
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", previous);
        QDir(elsewhere).removeRecursively();
    });
    QCOMPARE(QDir::tempPath(), elsewhere);

    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = WriteTestImage(m_folder, image);
    QString staged;
    try {
        StageSkin(TSkin::MOLVEN);
    } catch (const TReskinError &error) {
        staged = error.message();
    }
    QCOMPARE(staged, QString());
    WriteFileOrFail(m_folder.filePath(QStringLiteral("out.bin")), "an earlier save");
    QCOMPARE(SaveOrFailure(imagePath, m_folder.filePath(QStringLiteral("out.bin"))), QString());
    QCOMPARE(FirstDifference(*ReadFileBytes(m_folder.filePath(QStringLiteral("out.bin"))),
                             ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
    QCOMPARE(FolderEntries(elsewhere), QStringList());
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "out.bin"}));
}

QTEST_GUILESS_MAIN(TFileSystemsTest)
#include "tst_filesystems.moc"
