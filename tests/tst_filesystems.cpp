// Where a save lands: a kill at any moment leaves the old file or the new one, a FAT stick
// without unnamed files, and a temporary folder on another file system.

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
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <QProcess>
#include <QRandomGenerator>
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

    // How long one whole save takes here, so that the kills fall all over it.
    WriteFileOrFail(output, old);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(WriteOrFailure(imagePath, output), QString());
    const qint64 span = std::max<qint64>(timer.nsecsElapsed() / 1000 * 3 / 2, 2000);

    int killed = 0;
    for (int round = 0; round < 60; ++round) {
        WriteFileOrFail(output, old);
        const qint64 delay = QRandomGenerator::global()->bounded(span);
        killed += KillChildAfter(delay, [&] { WriteAcceptedImage(imagePath, output); }) ? 1 : 0;
        const auto now = ReadFileBytes(output);
        QVERIFY(now);
        QVERIFY2(*now == old || *now == fresh,
                 qPrintable(QStringLiteral("round %1, killed after %2 us: %3").arg(round).arg(delay)
                                .arg(FirstDifference(*now, fresh))));
        // A kill between naming the copy and the rename leaves it until the next start.
        RemoveStagingLeftovers();
        QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "out.bin"}));
    }
    QVERIFY2(killed >= 10, qPrintable(QStringLiteral("only %1 of 60 saves were cut short").arg(killed)));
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
    if (::stat(shm.constData(), &shared) != 0 || ::stat(Native(m_folder.path()).constData(), &here) != 0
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
