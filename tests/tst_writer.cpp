// What a save writes, byte for byte: the copy of the confirmed image with the staged skin in
// its region, whatever the image's size, and a slip in the writer caught where it shows.

#include "DataFolder.h"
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
#include "TemporaryRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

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

class TWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString())); }
    void init() { ClearForASave(m_folder.path()); }

    void result_data();
    void result();
    void savesOverTheSource();
    void twoSavesGiveTheSameFile();
    void stagedContentIsWhatGoesIn();
    void keepsPermissionBits();
    void layoutAsTheReceiverDefinesIt();
    void slipInTheWriterNamesTheOffset_data();
    void slipInTheWriterNamesTheOffset();
    void eachByteIsWrittenOnce_data();
    void eachByteIsWrittenOnce();

private:
    QTemporaryDir m_folder;
};

namespace {

// The one write the writer "forgets": the write of `g_skippedCount` bytes at `g_skippedAt`
// reports success and stores nothing.
qint64 g_skippedAt = -1;
qint64 g_skippedCount = -1;

ssize_t PwriteForgettingOne(int fd, const void *data, size_t count, off_t offset)
{
    if (offset == g_skippedAt && qint64(count) == g_skippedCount)
        return ssize_t(count);
    return ::pwrite(fd, data, count, offset);
}

// The writes to the copy, as "offset+count", in the order they were made.
QStringList g_copyWrites;

ssize_t PwriteRecordingTheCopy(int fd, const void *data, size_t count, off_t offset)
{
    // The copy is an unnamed file, or a temporary beside the output; the record of
    // temporaries is written too, and is not the copy.
    const QString opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (!opened.endsWith(QLatin1Char('/') + QLatin1String(TemporaryRecordName)))
        g_copyWrites << QStringLiteral("%1+%2").arg(offset).arg(count);
    return ::pwrite(fd, data, count, offset);
}

} // namespace

void TWriterTest::result_data()
{
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<int>("skin");

    const qint64 sizes[] = {100, 2'293'759, 2'293'760, 3'000'000, 3'080'192, 4'000'000, 4'200'000};
    for (const qint64 size : sizes) {
        for (const TSkinEntry &entry : SkinCatalogue())
            QTest::addRow("%lld bytes, %s", size, entry.name) << size << int(entry.skin);
    }
}

void TWriterTest::result()
{
    QFETCH(qint64, imageSize);
    QFETCH(int, skin);

    const QByteArray image = MakeImage(imageSize);
    const QString outputPath = m_folder.filePath(QStringLiteral("patched.bin"));
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(static_cast<TSkin>(skin));

    QCOMPARE(SaveOrFailure(imagePath, outputPath), QString());
    const auto output = ReadFileBytes(outputPath);
    QVERIFY(output);
    QCOMPARE(output->size(), std::max<qint64>(imageSize, SkinRegionEnd));
    QCOMPARE(FirstDifference(*output, ExpectedPatchedImage(image, EmbeddedPayload(static_cast<TSkin>(skin)))),
             QString());
    QCOMPARE(ReadFileBytes(imagePath), image); // the source is left as it was
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "patched.bin"}));
}

void TWriterTest::savesOverTheSource()
{
    const QByteArray image = MakeImage(3'500'000);
    const QString path = WriteTestImage(m_folder, image);
    StageSkin(TSkin::PELUXA);
    QCOMPARE(SaveOrFailure(path, path), QString());
    const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA));
    QCOMPARE(FileDifference(path, expected), QString());
    // PELUXA leaves 254,001 zero bytes before the region's end.
    QCOMPARE(expected.mid(SkinRegionOffset + 532'431, 254'001), QByteArray(254'001, '\0'));
}

void TWriterTest::twoSavesGiveTheSameFile()
{
    const QString image = WriteTestImage(m_folder, MakeImage(3'100'000));
    StageSkin(TSkin::QIRN);
    QCOMPARE(SaveOrFailure(image, m_folder.filePath(QStringLiteral("one.bin"))), QString());
    QCOMPARE(SaveOrFailure(image, m_folder.filePath(QStringLiteral("two.bin"))), QString());
    QVERIFY(ReadFileBytes(m_folder.filePath(QStringLiteral("one.bin")))
            == ReadFileBytes(m_folder.filePath(QStringLiteral("two.bin"))));
}

void TWriterTest::stagedContentIsWhatGoesIn()
{
    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::MOLVEN);
    // Whatever skin payload the staging file holds at save time goes in, even one it did not
    // get from StageSkin.
    const QByteArray other = EmbeddedPayload(TSkin::QIRN);
    WriteFileOrFail(StagingFilePath(), other);
    QCOMPARE(SaveOrFailure(imagePath, m_folder.filePath(QStringLiteral("out.bin"))), QString());
    QCOMPARE(FileDifference(m_folder.filePath(QStringLiteral("out.bin")), ExpectedPatchedImage(image, other)),
             QString());
}

void TWriterTest::keepsPermissionBits()
{
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = WriteTestImage(m_folder, MakeImage(100));
    WriteFileOrFail(output, "earlier");
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0640), 0);
    StageSkin(TSkin::QIRN);
    QCOMPARE(SaveOrFailure(image, output), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TWriterTest::layoutAsTheReceiverDefinesIt()
{
    // Every number here is written out from the receiver's layout and the PELUXA payload's
    // published header, not taken from the program's headers.
    const QByteArray image = MakeImage(3'200'000);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::PELUXA);
    QCOMPARE(SaveOrFailure(imagePath, output), QString());

    const QByteArray saved = *ReadFileBytes(output);
    QCOMPARE(saved.size(), 3'200'000);
    QCOMPARE(saved.mid(2'228'224, 65'536), image.mid(2'228'224, 65'536)); // the 64 KiB before the region
    QCOMPARE(saved.mid(2'293'760, 4), QByteArray("\x0E\xF1\x01\x00", 4));
    QCOMPARE(saved.mid(2'293'764, 8), QByteArray("\x00\x08\x1F\xBF\x00\x0C\x00\x00", 8)); // 532,415 and the region
    QCOMPARE(saved.mid(2'293'776, 10), QByteArray("ScriptGUI\0", 10));
    QCOMPARE(saved.mid(2'293'792, 6), QByteArray("1.2.4\0", 6));
    QCOMPARE(saved.mid(2'293'808, 11), QByteArray("2010-11-28\0", 11));
    QCOMPARE(saved.mid(2'826'191, 254'001), QByteArray(254'001, '\0')); // after the 532,431 payload bytes
    QCOMPARE(saved.mid(3'080'192), image.mid(3'080'192));
    QCOMPARE(saved.left(2'293'760), image.left(2'293'760));
}

void TWriterTest::slipInTheWriterNamesTheOffset_data()
{
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<qint64>("skippedAt");
    QTest::addColumn<qint64>("skippedCount");
    QTest::addColumn<QString>("details");

    // Each write of a save with PELUXA (532,431 bytes), in a 4,000,000-byte image and in one
    // that ends where the skin region does. The test image's byte 0 is 0, its byte 1 is not.
    const auto differs = [](qint64 at) { return QStringLiteral("The first byte that differs is at offset %1").arg(at); };
    const auto shorter = [](qint64 got, qint64 written) {
        return QStringLiteral("It reads back %1 bytes of the %2 written").arg(got).arg(written);
    };
    QTest::newRow("the image's bytes before the region left out")
        << qint64(4'000'000) << qint64(0) << qint64(2'293'760) << differs(1);
    QTest::newRow("the payload left out") << qint64(4'000'000) << qint64(2'293'760) << qint64(532'431)
                                          << differs(2'293'760);
    QTest::newRow("the region's zero bytes left out") << qint64(3'080'192) << qint64(2'826'191) << qint64(254'001)
                                                      << shorter(2'826'191, 3'080'192);
    QTest::newRow("the image's bytes after the region left out")
        << qint64(4'000'000) << qint64(3'080'192) << qint64(919'808) << shorter(3'080'192, 4'000'000);
}

void TWriterTest::slipInTheWriterNamesTheOffset()
{
    QFETCH(qint64, imageSize);
    QFETCH(qint64, skippedAt);
    QFETCH(qint64, skippedCount);
    QFETCH(QString, details);

    const QByteArray image = MakeImage(imageSize);
    const QString imagePath = WriteTestImage(m_folder, image);
    StageSkin(TSkin::PELUXA);
    AcceptImage(imagePath);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    g_skippedAt = skippedAt;
    g_skippedCount = skippedCount;
    SystemCalls().pwrite = PwriteForgettingOne;
    const auto restore = qScopeGuard([] { SystemCalls() = SystemCallsOfTheSystem(); });

    QString got;
    try {
        WriteAcceptedImage(imagePath, output);
    } catch (const TReskinError &error) {
        QCOMPARE(error.message(), QStringLiteral("The copy written to \"%1\" did not read back the same; the disk may "
                                                 "be failing. Nothing was replaced.").arg(output));
        got = error.details();
    }
    QCOMPARE(got, details);
    QVERIFY(!QFileInfo::exists(output));
}

void TWriterTest::eachByteIsWrittenOnce_data()
{
    QTest::addColumn<qint64>("imageSize");
    QTest::addColumn<QStringList>("writes");

    // With PELUXA (532,431 bytes): the image's bytes, then the payload, zero bytes to the
    // region's end and the rest of the image, each where the one before ended. A short image's
    // padding comes in pieces no longer than the zero block (786,432 bytes).
    QTest::newRow("100 bytes") << qint64(100)
                               << QStringList{"0+100", "100+786432", "786532+786432", "1572964+720796", "2293760+532431",
                                              "2826191+254001"};
    QTest::newRow("ends where the region starts")
        << qint64(2'293'760) << QStringList{"0+2293760", "2293760+532431", "2826191+254001"};
    QTest::newRow("4,000,000 bytes") << qint64(4'000'000)
                                     << QStringList{"0+2293760", "2293760+532431", "2826191+254001", "3080192+919808"};
}

void TWriterTest::eachByteIsWrittenOnce()
{
    QFETCH(qint64, imageSize);
    QFETCH(QStringList, writes);

    const QString imagePath = WriteTestImage(m_folder, MakeImage(imageSize));
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    StageSkin(TSkin::PELUXA);
    AcceptImage(imagePath);
    g_copyWrites.clear();
    SystemCalls().pwrite = PwriteRecordingTheCopy;
    const auto restore = qScopeGuard([] { SystemCalls() = SystemCallsOfTheSystem(); });
    WriteAcceptedImage(imagePath, output);
    QCOMPARE(g_copyWrites, writes);
}

QTEST_GUILESS_MAIN(TWriterTest)
#include "tst_writer.moc"
