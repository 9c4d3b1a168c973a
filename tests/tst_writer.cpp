// The patched image writer: the exact bytes of every output, and that no failure ever
// leaves a half-made image under the output's name.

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
    void initTestCase();
    void init();

    void result_data();
    void result();
    void savesOverTheSource();
    void twoSavesGiveTheSameFile();
    void stagedContentIsWhatGoesIn();
    void keepsPermissionBits();
    void linkNameStaysALink_data();
    void linkNameStaysALink();

    void refusals_data();
    void refusals();

    void faults_data();
    void faults();

    void imageChanged_data();
    void imageChanged();
    void imageStillGrowing();
    void stagedBytesNotAPayload_data();
    void stagedBytesNotAPayload();
    void stagingLocationNotSafe_data();
    void stagingLocationNotSafe();
    void outputIsTheStagingFile_data();
    void outputIsTheStagingFile();
    void slipInTheWriterNamesTheOffset_data();
    void slipInTheWriterNamesTheOffset();
    void outputInTheProgramFolder_data();
    void outputInTheProgramFolder();
    void linkInASharedStickyFolder_data();
    void linkInASharedStickyFolder();
    void longUtf8OutputName();
    void temporaryNamesFit_data();
    void temporaryNamesFit();
    void killedSaveLeavesOldOrNew();
    void savesToAFatStick();
    void layoutAsTheReceiverDefinesIt();
    void systemTemporaryFolderOnAnotherFileSystem();

private:
    // Accepts the image as it is now, then saves it.
    QString save(const QString &image, const QString &output);
    // Saves whatever image was accepted last.
    QString write(const QString &image, const QString &output);
    // Writes `bytes` as the test's image.bin and returns its path.
    QString writeImage(const QByteArray &bytes);
    QTemporaryDir m_folder;
};

void TWriterTest::initTestCase()
{
    QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString()));
}

void TWriterTest::init()
{
    DeleteStagingFile();
    QDir folder(m_folder.path());
    for (const QString &name : FolderEntries(m_folder.path()))
        QVERIFY(folder.remove(name) || QDir(folder.filePath(name)).removeRecursively());
}

QString TWriterTest::save(const QString &image, const QString &output)
{
    AcceptImage(image);
    return write(image, output);
}

QString TWriterTest::writeImage(const QByteArray &bytes)
{
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, bytes);
    return path;
}

QString TWriterTest::write(const QString &image, const QString &output)
{
    try {
        WriteAcceptedImage(image, output);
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
    const QString outputPath = m_folder.filePath(QStringLiteral("patched.bin"));
    const QString imagePath = writeImage(image);
    StageSkin(static_cast<TSkin>(skin));

    QCOMPARE(save(imagePath, outputPath), QString());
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
    const QString path = writeImage(image);
    StageSkin(TSkin::PELUXA);
    QCOMPARE(save(path, path), QString());
    const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA));
    QCOMPARE(FileDifference(path, expected), QString());
    // PELUXA leaves 254,001 zero bytes before the region's end.
    QCOMPARE(expected.mid(SkinRegionOffset + 532'431, 254'001), QByteArray(254'001, '\0'));
}

void TWriterTest::twoSavesGiveTheSameFile()
{
    const QString image = writeImage(MakeImage(3'100'000));
    StageSkin(TSkin::QIRN);
    QCOMPARE(save(image, m_folder.filePath(QStringLiteral("one.bin"))), QString());
    QCOMPARE(save(image, m_folder.filePath(QStringLiteral("two.bin"))), QString());
    QVERIFY(ReadFileBytes(m_folder.filePath(QStringLiteral("one.bin")))
            == ReadFileBytes(m_folder.filePath(QStringLiteral("two.bin"))));
}

void TWriterTest::stagedContentIsWhatGoesIn()
{
    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::MOLVEN);
    // Whatever skin payload the staging file holds at save time goes in, even one it did not
    // get from StageSkin.
    const QByteArray other = EmbeddedPayload(TSkin::QIRN);
    WriteFileOrFail(StagingFilePath(), other);
    QCOMPARE(save(imagePath, m_folder.filePath(QStringLiteral("out.bin"))), QString());
    QCOMPARE(FileDifference(m_folder.filePath(QStringLiteral("out.bin")), ExpectedPatchedImage(image, other)),
             QString());
}

void TWriterTest::keepsPermissionBits()
{
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = writeImage(MakeImage(100));
    WriteFileOrFail(output, "earlier");
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0640), 0);
    StageSkin(TSkin::QIRN);
    QCOMPARE(save(image, output), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TWriterTest::linkNameStaysALink_data()
{
    QTest::addColumn<QStringList>("links"); // each a link to the next; the last to real/firmware.bin
    QTest::newRow("one link") << QStringList{"link.bin"};
    QTest::newRow("a chain of two links") << QStringList{"link.bin", "middle.bin"};
}

void TWriterTest::linkNameStaysALink()
{
    QFETCH(QStringList, links);

    const QByteArray image = MakeImage(2'500'000);
    const QString imagePath = writeImage(image);
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("real")));
    const QString target = m_folder.filePath(QStringLiteral("real/firmware.bin"));
    WriteFileOrFail(target, "earlier");
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QString next = i + 1 < links.size() ? links[i + 1] : QStringLiteral("real/firmware.bin");
        QVERIFY(QFile::link(next, m_folder.filePath(links[i]))); // relative, as ln -s makes them
    }
    StageSkin(TSkin::TESSARINE);

    QCOMPARE(save(imagePath, m_folder.filePath(links.first())), QString());
    for (const QString &link : links)
        QVERIFY(QFileInfo(m_folder.filePath(link)).isSymLink());
    QCOMPARE(FirstDifference(*ReadFileBytes(target), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE))),
             QString());
    QCOMPARE(FolderEntries(m_folder.filePath(QStringLiteral("real"))), QStringList{"firmware.bin"});
}

namespace {

enum class TRefused { BigImage, BigPayload, ImageIsANamedPipe, ImageIsAFolder };

enum class TFault {
    ImageGone,
    StagingFileMissing,
    OutputFolderNotWritable,
    OutputFileReadOnly,
    DiskFullWhileWriting,
    OutputIsAFolder,
    OutputIsANamedPipe,
};

// Makes `path` carry `mode` until the guard goes, so that one failing row leaves the next
// row's folder as it found it.
auto WithMode(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ::stat(native.constData(), &before);
    ::chmod(native.constData(), mode);
    return qScopeGuard([native, previous = before.st_mode & 07777] { ::chmod(native.constData(), previous); });
}

} // namespace

void TWriterTest::refusals_data()
{
    QTest::addColumn<TRefused>("refused");
    QTest::addColumn<QString>("failure"); // %I the image's path, %S the staging path

    QTest::newRow("image over 4,200,000 bytes")
        << TRefused::BigImage << "The image \"%I\" is 4,200,001 bytes long; at most 4,200,000 bytes can be saved";
    QTest::newRow("staged payload over the region")
        << TRefused::BigPayload
        << "The staged skin \"%S\" is 786,433 bytes long, more than the 786,432 bytes of the skin region";
    QTest::newRow("image is a named pipe")
        << TRefused::ImageIsANamedPipe << "Cannot open file \"%I\". It is not a regular file";
    QTest::newRow("image is a folder") << TRefused::ImageIsAFolder << "Cannot open file \"%I\". Is a directory";
}

void TWriterTest::refusals()
{
    QFETCH(TRefused, refused);
    QFETCH(QString, failure);

    const QString image = m_folder.filePath(QStringLiteral("image.bin"));
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    StageSkin(TSkin::PELUXA);
    switch (refused) {
    case TRefused::BigImage:
        WriteFileOrFail(image, MakeImage(ImageBufferSize + 1));
        break;
    case TRefused::BigPayload:
        WriteFileOrFail(image, MakeImage(3'080'192));
        WriteFileOrFail(StagingFilePath(), QByteArray(SkinRegionLength + 1, 'p'));
        break;
    case TRefused::ImageIsANamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
        break;
    case TRefused::ImageIsAFolder:
        QVERIFY(QDir().mkpath(image));
        break;
    }
    const QStringList before = FolderEntries(m_folder.path());

    // In a child with a time limit: a read of the pipe that waited would fail, not hang.
    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 10}, [&] {
        AcceptImage(image);
        WriteAcceptedImage(image, output);
    });
    QVERIFY(!outcome.timedOut);
    QCOMPARE(outcome.failure,
             QString(failure).replace(QStringLiteral("%I"), image).replace(QStringLiteral("%S"), StagingFilePath()));
    QCOMPARE(FolderEntries(m_folder.path()), before);
}

void TWriterTest::faults_data()
{
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QString>("failure"); // %I the image's path, %O the output's, %S the staging path

    // A read-only output exists by its nature; a folder or pipe in its place is no output.
    QTest::newRow("image gone, no output yet")
        << TFault::ImageGone << false << "Cannot open file \"%I\". No such file or directory";
    QTest::newRow("image gone, output exists")
        << TFault::ImageGone << true << "Cannot open file \"%I\". No such file or directory";
    QTest::newRow("staging file missing, no output yet")
        << TFault::StagingFileMissing << false << "Cannot open file \"%S\". No such file or directory";
    QTest::newRow("staging file missing, output exists")
        << TFault::StagingFileMissing << true << "Cannot open file \"%S\". No such file or directory";
    QTest::newRow("output folder not writable, no output yet")
        << TFault::OutputFolderNotWritable << false << "Cannot create file \"%O\". Permission denied";
    QTest::newRow("output folder not writable, output exists")
        << TFault::OutputFolderNotWritable << true << "Cannot create file \"%O\". Permission denied";
    QTest::newRow("output file read-only, output exists")
        << TFault::OutputFileReadOnly << true << "Cannot create file \"%O\". Permission denied";
    QTest::newRow("disk full while writing, no output yet")
        << TFault::DiskFullWhileWriting << false << "Stream write error";
    QTest::newRow("disk full while writing, output exists")
        << TFault::DiskFullWhileWriting << true << "Stream write error";
    QTest::newRow("output is a folder")
        << TFault::OutputIsAFolder << false << "Cannot create file \"%O\". Is a directory";
    QTest::newRow("output is a named pipe")
        << TFault::OutputIsANamedPipe << false << "Cannot create file \"%O\". It is not a regular file";
}

void TWriterTest::faults()
{
    QFETCH(TFault, fault);
    QFETCH(bool, outputExists);
    QFETCH(QString, failure);

    // Reachable by an unprivileged user: the folder 0755, its files 0644.
    const auto folderMode = WithMode(m_folder.path(), 0755);
    const QString out = m_folder.filePath(QStringLiteral("out"));
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("out")));
    const QString output = m_folder.filePath(QStringLiteral("out/patched.bin"));
    const QString image = writeImage(MakeImage(3'200'000));
    AcceptImage(image);
    StageSkin(TSkin::PELUXA);
    const QByteArray earlier = "an earlier save";
    if (outputExists)
        WriteFileOrFail(output, earlier);
    // Where the save runs as another user (as root: "nobody"), it may read the image and
    // the staged skin.
    const auto imageMode = WithMode(image, 0644);
    const auto stagingMode = WithMode(StagingFilePath(), 0644);
    const auto asAnotherUser = [&] {
        const TChildOutcome outcome = RunInChild({.unprivileged = true}, [&] { WriteAcceptedImage(image, output); });
        return outcome.finished ? outcome.failure : QStringLiteral("the child did not finish");
    };

    QString got;
    switch (fault) {
    case TFault::ImageGone:
        QVERIFY(QFile::remove(image));
        got = write(image, output);
        break;
    case TFault::StagingFileMissing:
        DeleteStagingFile();
        got = write(image, output);
        break;
    case TFault::OutputFolderNotWritable: {
        const auto outMode = WithMode(out, 0555);
        got = asAnotherUser();
        break;
    }
    case TFault::OutputFileReadOnly: {
        // The folder is writable; the file itself is not, for this user.
        const auto outMode = WithMode(out, 0777);
        const auto outputMode = WithMode(output, 0444);
        got = asAnotherUser();
        break;
    }
    case TFault::DiskFullWhileWriting:
        // The copy fits; clearing the region past 3,000,000 bytes does not.
        got = RunUnderFileSizeLimit(3'000'000, [&] { WriteAcceptedImage(image, output); });
        break;
    case TFault::OutputIsANamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(output).constData(), 0600), 0);
        got = write(image, output);
        break;
    case TFault::OutputIsAFolder:
        QVERIFY(QDir().mkpath(output));
        got = write(image, output);
        break;
    }

    QCOMPARE(got, QString(failure)
                      .replace(QStringLiteral("%I"), image)
                      .replace(QStringLiteral("%O"), output)
                      .replace(QStringLiteral("%S"), StagingFilePath()));
    if (fault == TFault::OutputIsAFolder || fault == TFault::OutputIsANamedPipe) {
        // Left as it was: still the folder or the pipe, not replaced by a file.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(output).constData(), &info), 0);
        QVERIFY(fault == TFault::OutputIsAFolder ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode));
        QCOMPARE(FolderEntries(out), QStringList{"patched.bin"});
    } else if (outputExists) {
        QCOMPARE(ReadFileBytes(output), earlier);
        QCOMPARE(FolderEntries(out), QStringList{"patched.bin"});
    } else {
        QCOMPARE(FolderEntries(out), QStringList());
    }
}

namespace {

enum class TChange { Emptied, Cut, ReplacedByText, ReplacedBySameSize, Grown, FailedOpenThenCreated, NothingAccepted };

enum class TUnsafe { FolderIsALink, FolderOfAnotherUser, FolderGroupWritable, FolderWorldWritable,
                     FileIsALink, FileOfAnotherUser, FileGroupWritable };

enum class TStagingAsOutput { Directly, ThroughALink, ThroughAHardLink };

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

// Runs a tool quietly; returns its exit status, or -1 when it did not run to its end.
int RunQuietly(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    if (!tool.waitForFinished(30'000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

} // namespace

void TWriterTest::imageChanged_data()
{
    QTest::addColumn<TChange>("change");
    QTest::newRow("emptied") << TChange::Emptied;
    QTest::newRow("cut to 100,000 bytes") << TChange::Cut;
    QTest::newRow("replaced by a text file") << TChange::ReplacedByText;
    QTest::newRow("replaced by another firmware of the same size") << TChange::ReplacedBySameSize;
    QTest::newRow("grown by one byte") << TChange::Grown;
    QTest::newRow("failed open, then a file appears under that name") << TChange::FailedOpenThenCreated;
    QTest::newRow("nothing was ever accepted") << TChange::NothingAccepted;
}

void TWriterTest::imageChanged()
{
    QFETCH(TChange, change);

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QByteArray checked = MakeImage(3'200'000);
    const QString image = writeImage(checked);
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::PELUXA);
    AcceptImage(image);

    QString saved = image; // the name the save is asked to read
    switch (change) {
    case TChange::Emptied: WriteFileOrFail(image, {}); break;
    case TChange::Cut: WriteFileOrFail(image, checked.left(100'000)); break;
    case TChange::ReplacedByText: WriteFileOrFail(image, "just some notes\n"); break;
    case TChange::ReplacedBySameSize: {
        QByteArray other = checked;
        other[3'100'000] = char(other[3'100'000] ^ 0x01);
        WriteFileOrFail(image, other);
        break;
    }
    case TChange::Grown: WriteFileOrFail(image, checked + 'x'); break;
    case TChange::FailedOpenThenCreated:
        saved = m_folder.filePath(QStringLiteral("typed.bin"));
        AcceptImage(saved); // the open fails: the file is not there
        WriteFileOrFail(saved, checked);
        break;
    case TChange::NothingAccepted: ForgetOpenedImage(); break;
    }

    QCOMPARE(write(saved, output),
             QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(saved));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::PELUXA));
    QStringList expected{"image.bin", "out.bin"};
    if (change == TChange::FailedOpenThenCreated)
        expected.append(QStringLiteral("typed.bin"));
    QCOMPARE(FolderEntries(m_folder.path()), expected);
}

void TWriterTest::imageStillGrowing()
{
    // A copy still arriving: another process appends to the image while it is saved.
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = writeImage(MakeImage(3'000'000));
    StageSkin(TSkin::QIRN);
    AcceptImage(image);

    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        ::alarm(20);
        const int fd = ::open(Native(image).constData(), O_WRONLY | O_APPEND);
        for (;;) {
            if (fd < 0 || ::write(fd, "g", 1) != 1)
                ::_exit(1);
            ::usleep(50);
        }
    }
    const auto stop = qScopeGuard([writer] {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(image).size() > 3'000'000, 5000);
    QCOMPARE(write(image, output),
             QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(image));
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(FolderEntries(m_folder.path()), QStringList{"image.bin"});
}

void TWriterTest::stagedBytesNotAPayload_data()
{
    QTest::addColumn<QByteArray>("staged");

    const QByteArray payload = EmbeddedPayload(TSkin::QIRN);
    const auto withByte = [&payload](int offset, char value) {
        QByteArray changed = payload;
        changed[offset] = value;
        return changed;
    };
    QTest::newRow("junk") << MakeImage(1000, false);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("length field one more than the bytes") << withByte(7, char(payload[7] + 1));
    QTest::newRow("payload cut short") << payload.left(payload.size() - 1);
    QTest::newRow("wrong magic") << withByte(1, char(0xF2));
    QTest::newRow("wrong region field") << withByte(9, 0x0D);
    QTest::newRow("header only, cut at 100 bytes") << payload.left(100);
}

void TWriterTest::stagedBytesNotAPayload()
{
    QFETCH(QByteArray, staged);

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = writeImage(MakeImage(3'080'192));
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::PELUXA);
    WriteFileOrFail(StagingFilePath(), staged); // another program's bytes, in place of ours

    QCOMPARE(save(image, output),
             QStringLiteral("The staged skin \"%1\" is not a skin payload.").arg(StagingFilePath()));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "out.bin"}));
}

void TWriterTest::stagingLocationNotSafe_data()
{
    QTest::addColumn<TUnsafe>("unsafe");
    QTest::addColumn<bool>("onFolder"); // whether the message names the folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("mend"); // what the words end with; %1 the path named

    const QString folderMend = QStringLiteral(" To mend it: chmod 700 \"%1\"");
    QTest::newRow("folder is a link") << TUnsafe::FolderIsALink << true << "it is a symbolic link" << false << "";
    QTest::newRow("folder of another user") << TUnsafe::FolderOfAnotherUser << true << "it belongs to another user"
                                            << true << "";
    QTest::newRow("folder group-writable") << TUnsafe::FolderGroupWritable << true << "other users can write to it"
                                           << false << folderMend;
    QTest::newRow("folder world-writable") << TUnsafe::FolderWorldWritable << true << "other users can write to it"
                                           << false << folderMend;
    QTest::newRow("file is a link") << TUnsafe::FileIsALink << false << "it is a symbolic link" << false << "";
    QTest::newRow("file of another user") << TUnsafe::FileOfAnotherUser << false << "it belongs to another user"
                                          << true << "";
    QTest::newRow("file group-writable") << TUnsafe::FileGroupWritable << false << "other users can write to it"
                                         << false << " To mend it: chmod 600 \"%1\"";
}

void TWriterTest::stagingLocationNotSafe()
{
    QFETCH(TUnsafe, unsafe);
    QFETCH(bool, onFolder);
    QFETCH(QString, reason);
    QFETCH(bool, needsRoot);
    QFETCH(QString, mend);
    if (needsRoot && !RunningAsRoot())
        QSKIP("giving a file to another user needs root");

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = writeImage(MakeImage(3'080'192));
    StageSkin(TSkin::PELUXA);
    const QString folder = DataFolder();
    const QString staging = StagingFilePath();
    const QByteArray foreign = EmbeddedPayload(TSkin::MOLVEN); // what someone else put there

    QTemporaryDir elsewhere;
    const auto restore = qScopeGuard([&] {
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    });
    switch (unsafe) {
    case TUnsafe::FolderIsALink:
        WriteFileOrFail(elsewhere.filePath(QStringLiteral("Script_GUI.BIN")), foreign);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder));
        break;
    case TUnsafe::FolderOfAnotherUser:
        QCOMPARE(::chown(Native(folder).constData(), 65534, 65534), 0);
        break;
    case TUnsafe::FolderGroupWritable:
        QCOMPARE(::chmod(Native(folder).constData(), 0770), 0);
        break;
    case TUnsafe::FolderWorldWritable:
        QCOMPARE(::chmod(Native(folder).constData(), 0703), 0);
        break;
    case TUnsafe::FileIsALink:
        WriteFileOrFail(elsewhere.filePath(QStringLiteral("skin")), foreign);
        QVERIFY(QFile::remove(staging));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("skin")), staging));
        break;
    case TUnsafe::FileOfAnotherUser:
        QCOMPARE(::chown(Native(staging).constData(), 65534, 65534), 0);
        break;
    case TUnsafe::FileGroupWritable:
        QCOMPARE(::chmod(Native(staging).constData(), 0620), 0);
        break;
    }

    const QString named = onFolder ? folder : staging;
    QCOMPARE(save(image, output),
             QStringLiteral("Bad owner or permissions on \"%1\": %2. The chosen skin is kept only in a folder "
                            "and a file of your own that nobody else can write to.")
                     .arg(named, reason)
                 + mend.replace(QStringLiteral("%1"), named));
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(FolderEntries(m_folder.path()), QStringList{"image.bin"});
}

void TWriterTest::outputIsTheStagingFile_data()
{
    QTest::addColumn<TStagingAsOutput>("how");
    QTest::newRow("the staging file itself") << TStagingAsOutput::Directly;
    QTest::newRow("a link to the staging file") << TStagingAsOutput::ThroughALink;
    QTest::newRow("a hard link to the staging file") << TStagingAsOutput::ThroughAHardLink;
}

void TWriterTest::outputIsTheStagingFile()
{
    QFETCH(TStagingAsOutput, how);

    const QString image = writeImage(MakeImage(3'080'192));
    StageSkin(TSkin::TESSARINE);
    QString output = StagingFilePath();
    if (how == TStagingAsOutput::ThroughALink) {
        output = m_folder.filePath(QStringLiteral("out.bin"));
        QVERIFY(QFile::link(StagingFilePath(), output));
    } else if (how == TStagingAsOutput::ThroughAHardLink) {
        output = m_folder.filePath(QStringLiteral("out.bin"));
        QCOMPARE(::link(Native(StagingFilePath()).constData(), Native(output).constData()), 0);
    }

    QCOMPARE(save(image, output),
             QStringLiteral("\"%1\" is where the program keeps the chosen skin. Choose another name.").arg(output));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::TESSARINE));
    QCOMPARE(FolderEntries(DataFolder()), QStringList{"Script_GUI.BIN"});
}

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

} // namespace

void TWriterTest::slipInTheWriterNamesTheOffset_data()
{
    QTest::addColumn<qint64>("skippedAt");
    QTest::addColumn<qint64>("skippedCount");
    QTest::addColumn<qint64>("firstDifference"); // in a 4,000,000-byte image with PELUXA (532,431 bytes)

    // The test image's byte 0 is 0, its byte 1 is not.
    QTest::newRow("the image's copy left out") << qint64(0) << qint64(4'000'000) << qint64(1);
    QTest::newRow("the payload left out") << qint64(2'293'760) << qint64(532'431) << qint64(2'293'760);
    QTest::newRow("the region not cleared") << qint64(2'293'760) << qint64(786'432) << qint64(2'826'191);
}

void TWriterTest::slipInTheWriterNamesTheOffset()
{
    QFETCH(qint64, skippedAt);
    QFETCH(qint64, skippedCount);
    QFETCH(qint64, firstDifference);

    const QByteArray image = MakeImage(4'000'000);
    QVERIFY(image[firstDifference] != '\0' || firstDifference == 2'293'760);
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::PELUXA);
    AcceptImage(imagePath);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    g_skippedAt = skippedAt;
    g_skippedCount = skippedCount;
    SystemCalls().pwrite = PwriteForgettingOne;
    const auto restore = qScopeGuard([] { SystemCalls() = SystemCallsOfTheSystem(); });

    QString details;
    try {
        WriteAcceptedImage(imagePath, output);
    } catch (const TReskinError &error) {
        QCOMPARE(error.message(), QStringLiteral("The copy written to \"%1\" did not read back the same; the disk may "
                                                 "be failing. Nothing was replaced.").arg(output));
        details = error.details();
    }
    QCOMPARE(details, QStringLiteral("The first byte that differs is at offset %1").arg(firstDifference));
    QVERIFY(!QFileInfo::exists(output));
}

void TWriterTest::outputInTheProgramFolder_data()
{
    QTest::addColumn<QString>("name");      // in the program's data folder
    QTest::addColumn<QByteArray>("content"); // what is there before; empty for nothing
    QTest::addColumn<bool>("throughALink"); // named through a link in the test folder

    QTest::newRow("the lock file") << "Travenor_GUI.lock" << QByteArray("/run/user/0/Travenor_GUI.socket\n") << false;
    QTest::newRow("a link to the lock file") << "Travenor_GUI.lock" << QByteArray("socket path\n") << true;
    QTest::newRow("the record of temporaries") << "Travenor_GUI.pending" << QByteArray("/a/.b.c.part", 13) << false;
    QTest::newRow("a new name there") << "copy.bin" << QByteArray() << false;
}

void TWriterTest::outputInTheProgramFolder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, throughALink);

    const QString image = writeImage(MakeImage(3'080'192));
    StageSkin(TSkin::QIRN);
    const QString inside = DataFolder() + QLatin1Char('/') + name;
    if (!content.isEmpty())
        WriteFileOrFail(inside, content);
    const auto cleanUp = qScopeGuard([&] { QFile::remove(inside); });
    QString output = inside;
    if (throughALink) {
        output = m_folder.filePath(QStringLiteral("out.bin"));
        QVERIFY(QFile::link(inside, output));
    }
    const QStringList before = FolderEntries(DataFolder());

    QCOMPARE(save(image, output),
             QStringLiteral("\"%1\" is in the folder where the program keeps its own files. Choose another place.")
                 .arg(output));
    QCOMPARE(FolderEntries(DataFolder()), before);
    if (!content.isEmpty())
        QCOMPARE(ReadFileBytes(inside), content);
}

void TWriterTest::linkInASharedStickyFolder_data()
{
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<bool>("followed");

    // Running as root (uid 0); 65534 is "nobody", 65533 a third user.
    QTest::newRow("another user's link in a sticky shared folder") << 01777u << 0u << 65534u << false;
    QTest::newRow("a third user's link in another's sticky folder") << 01777u << 65534u << 65533u << false;
    QTest::newRow("the folder owner's link") << 01777u << 65534u << 65534u << true;
    QTest::newRow("my own link") << 01777u << 65534u << 0u << true;
    QTest::newRow("another user's link, folder not sticky") << 0777u << 0u << 65534u << true;
    QTest::newRow("another user's link, sticky folder only its owner writes") << 01755u << 0u << 65534u << true;
    // The kernel's rule is about folders that anyone may write to, not a group's.
    QTest::newRow("another user's link, sticky folder its group writes") << 01775u << 0u << 65534u << true;
}

void TWriterTest::linkInASharedStickyFolder()
{
    QFETCH(uint, folderMode);
    QFETCH(uint, folderOwner);
    QFETCH(uint, linkOwner);
    QFETCH(bool, followed);
    if (!RunningAsRoot())
        QSKIP("links and folders of other users need root to be made");

    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::QIRN);
    QTemporaryDir home;
    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    WriteFileOrFail(notes, "my notes");

    const QString shared = m_folder.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chown(Native(shared).constData(), folderOwner, folderOwner), 0);
    QCOMPARE(::chmod(Native(shared).constData(), folderMode), 0);
    const QString link = shared + QStringLiteral("/fw.bin");
    QVERIFY(QFile::link(notes, link));
    QCOMPARE(::lchown(Native(link).constData(), linkOwner, linkOwner), 0);

    const QString got = save(imagePath, link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(FolderEntries(shared), QStringList{"fw.bin"});
    if (followed) {
        QCOMPARE(got, QString());
        const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::QIRN));
        QCOMPARE(FirstDifference(*ReadFileBytes(notes), expected), QString());
    } else {
        QCOMPARE(got, QStringLiteral("\"%1\" is a link that another user left in a folder anyone can write to; it "
                                     "was not followed and the file it points to was left alone. Choose another name.")
                          .arg(link));
        QCOMPARE(ReadFileBytes(notes), QByteArray("my notes"));
    }
}

void TWriterTest::longUtf8OutputName()
{
    // 123 two-byte letters and ".bin": 250 bytes, a legal name whose temporary must be cut.
    const QString name = QString(123, QChar(0xE9)) + QStringLiteral(".bin");
    QCOMPARE(QFile::encodeName(name).size(), 250);
    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::PELUXA);

    QCOMPARE(save(imagePath, m_folder.filePath(name)), QString());
    QCOMPARE(FirstDifference(*ReadFileBytes(m_folder.filePath(name)),
                             ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA))),
             QString());
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", name}));
}

void TWriterTest::temporaryNamesFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "a.bin";
    QTest::newRow("255 ASCII bytes") << QString(251, QLatin1Char('a')) + ".bin";
    QTest::newRow("250 bytes of two-byte letters") << QString(123, QChar(0xE9)) + ".bin";
    QTest::newRow("255 bytes of three-byte letters") << QString(85, QChar(0x20AC));
    QTest::newRow("four-byte letters") << QString::fromUtf8(QByteArray(252 / 4, 'x').replace("x", "\xF0\x9F\x93\xA1"));
}

void TWriterTest::temporaryNamesFit()
{
    QFETCH(QString, name);
    for (int round = 0; round < 20; ++round) { // the random tag varies in length
        const QString temporary = QFileInfo(TemporaryNameIn(m_folder.path(), name)).fileName();
        const QByteArray bytes = QFile::encodeName(temporary);
        QVERIFY2(bytes.size() <= NAME_MAX, bytes.constData());
        QVERIFY(temporary.startsWith(QLatin1Char('.')) && temporary.endsWith(QLatin1String(".part")));
        // Cut at a letter's edge: the name reads back as the same valid text.
        QCOMPARE(QFile::encodeName(QString::fromUtf8(bytes)), bytes);
        QVERIFY(!temporary.contains(QChar::ReplacementCharacter));
    }
}

void TWriterTest::killedSaveLeavesOldOrNew()
{
    const QByteArray image = MakeImage(3'500'000);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::TESSARINE);
    AcceptImage(imagePath);
    const QByteArray fresh = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE));
    const QByteArray old = MakeImage(3'100'000, false);

    // How long one whole save takes here, so that the kills fall all over it.
    WriteFileOrFail(output, old);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(write(imagePath, output), QString());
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

void TWriterTest::savesToAFatStick()
{
    // FAT has no unnamed files: the copy is built under a temporary name there instead.
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/sbin", "/usr/sbin"}).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty())
        QSKIP("mkfs.vfat (dosfstools) and fusefat are needed to mount a FAT image");
    QTemporaryDir stick;
    const QString volume = stick.filePath(QStringLiteral("stick.img"));
    const QString mount = stick.filePath(QStringLiteral("mnt"));
    QVERIFY(QDir().mkpath(mount));
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/sbin", "/usr/sbin"});
    QCOMPARE(RunQuietly(mkfs, {"-F", "32", "-C", volume, "40000"}), 0);
    if (RunQuietly(QStringLiteral("fusefat"), {"-o", "rw+", volume, mount}) != 0)
        QSKIP("this machine cannot mount a FUSE file system (no /dev/fuse?)");
    const auto unmount = qScopeGuard([&mount] { RunQuietly(QStringLiteral("fusermount"), {"-u", mount}); });

    const QByteArray image = MakeImage(3'300'000);
    const QString imagePath = writeImage(image);
    const QString output = mount + QStringLiteral("/fw.bin");
    for (const TSkin skin : {TSkin::QIRN, TSkin::PELUXA}) { // a new file, then one replaced
        StageSkin(skin);
        QCOMPARE(save(imagePath, output), QString());
        QCOMPARE(FirstDifference(*ReadFileBytes(output), ExpectedPatchedImage(image, EmbeddedPayload(skin))), QString());
        QCOMPARE(FolderEntries(mount), QStringList{"fw.bin"});
    }
}

void TWriterTest::layoutAsTheReceiverDefinesIt()
{
    // Every number here is written out from the receiver's layout and the PELUXA payload's
    // published header, not taken from the program's headers.
    const QByteArray image = MakeImage(3'200'000);
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::PELUXA);
    QCOMPARE(save(imagePath, output), QString());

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

void TWriterTest::systemTemporaryFolderOnAnotherFileSystem()
{
    // A save to a USB stick or a network share: the copy must be built beside the target,
    // never in the system's temporary folder, or the final rename fails across devices.
    const QByteArray shm("/dev/shm");
    struct stat shared {}, here {};
    if (::stat(shm.constData(), &shared) != 0 || ::stat(Native(m_folder.path()).constData(), &here) != 0
        || shared.st_dev == here.st_dev)
        QSKIP("needs /dev/shm on another file system than the test folder");
    char pattern[] = "/dev/shm/travenor-tmp-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    const QString elsewhere = QString::fromLocal8Bit(pattern);
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", pattern);
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", previous);
        QDir(elsewhere).removeRecursively();
    });
    QCOMPARE(QDir::tempPath(), elsewhere);

    const QByteArray image = MakeImage(3'080'192);
    const QString imagePath = writeImage(image);
    QString staged;
    try {
        StageSkin(TSkin::MOLVEN);
    } catch (const TReskinError &error) {
        staged = error.message();
    }
    QCOMPARE(staged, QString());
    WriteFileOrFail(m_folder.filePath(QStringLiteral("out.bin")), "an earlier save");
    QCOMPARE(save(imagePath, m_folder.filePath(QStringLiteral("out.bin"))), QString());
    QCOMPARE(FirstDifference(*ReadFileBytes(m_folder.filePath(QStringLiteral("out.bin"))),
                             ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
    QCOMPARE(FolderEntries(elsewhere), QStringList());
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "out.bin"}));
}

QTEST_GUILESS_MAIN(TWriterTest)
#include "tst_writer.moc"
