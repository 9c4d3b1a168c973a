// The patched image writer: the exact bytes of every output, and that no failure ever
// leaves a half-made image under the output's name.

#include "Fixtures.h"
#include "ImageLayout.h"
#include "PatchedImageWriter.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TWriterTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void result_data();
    void result();
    void savesOverTheSource();
    void twoSavesGiveTheSameFile();
    void stagedContentIsWhatGoesIn();
    void keepsPermissionBits();
    void linkNameStaysALink();

    void refusals_data();
    void refusals();

    void faults_data();
    void faults();

private:
    QString save(const QString &image, const QString &output);
    QTemporaryDir m_folder;
};

void TWriterTest::init()
{
    DeleteStagingFile();
    QDir folder(m_folder.path());
    for (const QString &name : FolderEntries(m_folder.path()))
        QVERIFY(folder.remove(name) || QDir(folder.filePath(name)).removeRecursively());
}

QString TWriterTest::save(const QString &image, const QString &output)
{
    try {
        WritePatchedImage(image, output);
    } catch (const TReskinError &error) {
        return error.message();
    }
    return {};
}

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
    const QString imagePath = m_folder.filePath(QStringLiteral("image.bin"));
    const QString outputPath = m_folder.filePath(QStringLiteral("patched.bin"));
    WriteFileOrFail(imagePath, image);
    StageSkin(static_cast<TSkin>(skin));

    QCOMPARE(save(imagePath, outputPath), QString());
    const auto output = ReadFileBytes(outputPath);
    QVERIFY(output);
    QCOMPARE(output->size(), std::max<qint64>(imageSize, SkinRegionEnd));
    QVERIFY(*output == ExpectedPatchedImage(image, EmbeddedPayload(static_cast<TSkin>(skin))));
    QCOMPARE(ReadFileBytes(imagePath), image); // the source is left as it was
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "patched.bin"}));
}

void TWriterTest::savesOverTheSource()
{
    const QByteArray image = MakeImage(3'500'000);
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, image);
    StageSkin(TSkin::PELUXA);
    QCOMPARE(save(path, path), QString());
    const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA));
    QVERIFY(ReadFileBytes(path) == expected);
    // PELUXA leaves 254,001 zero bytes before the region's end.
    QCOMPARE(expected.mid(SkinRegionOffset + 532'431, 254'001), QByteArray(254'001, '\0'));
}

void TWriterTest::twoSavesGiveTheSameFile()
{
    const QString image = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(image, MakeImage(3'100'000));
    StageSkin(TSkin::QIRN);
    QCOMPARE(save(image, m_folder.filePath(QStringLiteral("one.bin"))), QString());
    QCOMPARE(save(image, m_folder.filePath(QStringLiteral("two.bin"))), QString());
    QVERIFY(ReadFileBytes(m_folder.filePath(QStringLiteral("one.bin")))
            == ReadFileBytes(m_folder.filePath(QStringLiteral("two.bin"))));
}

void TWriterTest::stagedContentIsWhatGoesIn()
{
    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(imagePath, image);
    StageSkin(TSkin::MOLVEN);
    // Whatever the staging file holds at save time goes in, even bytes it did not get from us.
    const QByteArray foreign = MakeImage(1000, false);
    WriteFileOrFail(StagingFilePath(), foreign);
    QCOMPARE(save(imagePath, m_folder.filePath(QStringLiteral("out.bin"))), QString());
    QVERIFY(ReadFileBytes(m_folder.filePath(QStringLiteral("out.bin"))) == ExpectedPatchedImage(image, foreign));
}

void TWriterTest::keepsPermissionBits()
{
    const QString image = m_folder.filePath(QStringLiteral("image.bin"));
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    WriteFileOrFail(image, MakeImage(100));
    WriteFileOrFail(output, "earlier");
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0640), 0);
    StageSkin(TSkin::QIRN);
    QCOMPARE(save(image, output), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TWriterTest::linkNameStaysALink()
{
    const QByteArray image = MakeImage(2'500'000);
    const QString imagePath = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(imagePath, image);
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("real")));
    const QString target = m_folder.filePath(QStringLiteral("real/firmware.bin"));
    WriteFileOrFail(target, "earlier");
    const QString link = m_folder.filePath(QStringLiteral("link.bin"));
    QVERIFY(QFile::link(QStringLiteral("real/firmware.bin"), link));
    StageSkin(TSkin::TESSARINE);

    QCOMPARE(save(imagePath, link), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(ReadFileBytes(target) == ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE)));
    QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("real"))), QStringList{"firmware.bin"});
}

void TWriterTest::refusals_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<QString>("failure"); // %I the image's path, %S the staging path

    QTest::newRow("image over 4,200,000 bytes")
        << "big image" << "The image \"%I\" is 4,200,001 bytes long; at most 4,200,000 bytes can be saved";
    QTest::newRow("staged payload over the region")
        << "big payload" << "The staged skin \"%S\" is 786,433 bytes long, more than the 786,432 bytes of the skin region";
    QTest::newRow("image is a named pipe") << "fifo" << "Cannot open file \"%I\". It is not a regular file";
    QTest::newRow("image is a folder") << "folder" << "Cannot open file \"%I\". Is a directory";
}

void TWriterTest::refusals()
{
    QFETCH(QString, case_);
    QFETCH(QString, failure);

    const QString image = m_folder.filePath(QStringLiteral("image.bin"));
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    StageSkin(TSkin::PELUXA);
    if (case_ == QLatin1String("big image")) {
        WriteFileOrFail(image, MakeImage(ImageBufferSize + 1));
    } else if (case_ == QLatin1String("big payload")) {
        WriteFileOrFail(image, MakeImage(3'080'192));
        WriteFileOrFail(StagingFilePath(), QByteArray(SkinRegionLength + 1, 'p'));
    } else if (case_ == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkpath(image));
    }
    const QStringList before = FolderEntries(m_folder.path());

    QCOMPARE(save(image, output),
             QString(failure).replace(QStringLiteral("%I"), image).replace(QStringLiteral("%S"), StagingFilePath()));
    QCOMPARE(FolderEntries(m_folder.path()), before);
}

void TWriterTest::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QString>("failure"); // %I the image's path, %O the output's, %S the staging path

    const std::pair<const char *, const char *> faults[] = {
        {"image gone", "Cannot open file \"%I\". No such file or directory"},
        {"staging file missing", "Cannot open file \"%S\". No such file or directory"},
        {"output folder not writable", "Cannot create file \"%O\". Permission denied"},
        {"output file read-only", "Cannot create file \"%O\". Permission denied"},
        {"disk full while writing", "Stream write error"},
        {"output is a folder", "Cannot create file \"%O\". Is a directory"},
        {"output is a named pipe", "Cannot create file \"%O\". It is not a regular file"},
    };
    for (const auto &[fault, failure] : faults) {
        // A read-only output exists by its nature; a folder or pipe in its place is no output.
        const QByteArray name(fault);
        if (name != "output file read-only")
            QTest::newRow(name + ", no output yet") << QString::fromLatin1(fault) << false << QString::fromLatin1(failure);
        if (!name.startsWith("output is a"))
            QTest::newRow(name + ", output exists") << QString::fromLatin1(fault) << true << QString::fromLatin1(failure);
    }
}

void TWriterTest::faults()
{
    QFETCH(QString, fault);
    QFETCH(bool, outputExists);
    QFETCH(QString, failure);

    // Reachable by an unprivileged user: the folder 0755, its files 0644.
    QCOMPARE(::chmod(QFile::encodeName(m_folder.path()).constData(), 0755), 0);
    const QString image = m_folder.filePath(QStringLiteral("image.bin"));
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("out")));
    const QString output = m_folder.filePath(QStringLiteral("out/patched.bin"));
    WriteFileOrFail(image, MakeImage(3'200'000));
    StageSkin(TSkin::PELUXA);
    const QByteArray earlier = "an earlier save";
    if (outputExists)
        WriteFileOrFail(output, earlier);

    QString got;
    if (fault == QLatin1String("image gone")) {
        QVERIFY(QFile::remove(image));
        got = save(image, output);
    } else if (fault == QLatin1String("staging file missing")) {
        DeleteStagingFile();
        got = save(image, output);
    } else if (fault == QLatin1String("output folder not writable")) {
        QCOMPARE(::chmod(QFile::encodeName(m_folder.filePath(QStringLiteral("out"))).constData(), 0555), 0);
        QCOMPARE(::chmod(QFile::encodeName(image).constData(), 0644), 0);
        // The staging file is the user's own; this user may read it.
        QCOMPARE(::chmod(QFile::encodeName(StagingFilePath()).constData(), 0644), 0);
        const TChildOutcome outcome = RunInChild({.unprivileged = true}, [&] { WritePatchedImage(image, output); });
        QVERIFY(outcome.finished);
        got = outcome.failure;
        QCOMPARE(::chmod(QFile::encodeName(m_folder.filePath(QStringLiteral("out"))).constData(), 0755), 0);
    } else if (fault == QLatin1String("output file read-only")) {
        // The folder is writable; the file itself is not, for this user.
        const QString out = m_folder.filePath(QStringLiteral("out"));
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0444), 0);
        QCOMPARE(::chmod(QFile::encodeName(image).constData(), 0644), 0);
        QCOMPARE(::chmod(QFile::encodeName(StagingFilePath()).constData(), 0644), 0);
        const TChildOutcome outcome = RunInChild({.unprivileged = true}, [&] { WritePatchedImage(image, output); });
        QVERIFY(outcome.finished);
        got = outcome.failure;
        QCOMPARE(::chmod(QFile::encodeName(out).constData(), 0755), 0);
    } else if (fault == QLatin1String("disk full while writing")) {
        // The copy fits; clearing the region past 3,000,000 bytes does not.
        got = RunUnderFileSizeLimit(3'000'000, [&] { WritePatchedImage(image, output); });
    } else if (fault == QLatin1String("output is a named pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
        got = save(image, output);
    } else {
        QVERIFY(QDir().mkpath(output));
        got = save(image, output);
    }

    QCOMPARE(got, QString(failure)
                      .replace(QStringLiteral("%I"), image)
                      .replace(QStringLiteral("%O"), output)
                      .replace(QStringLiteral("%S"), StagingFilePath()));
    if (fault.startsWith(QLatin1String("output is a"))) {
        // Left as it was: still the folder or the pipe, not replaced by a file.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(output).constData(), &info), 0);
        QVERIFY(fault.endsWith(QLatin1String("folder")) ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode));
        QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("out"))), QStringList{"patched.bin"});
    } else if (outputExists) {
        QCOMPARE(ReadFileBytes(output), earlier);
        QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("out"))), QStringList{"patched.bin"});
    } else {
        QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("out"))), QStringList());
    }
}

QTEST_GUILESS_MAIN(TWriterTest)
#include "tst_writer.moc"
