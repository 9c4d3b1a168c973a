// What a save refuses, and what a failing step leaves: an image too large, changed since it
// was checked or not a file, a staged skin that is not a payload or not safe to read, and
// the failures of the disk.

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
#include "UPath.h"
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

class TWriterRefusalsTest : public QObject
{
    Q_OBJECT
private slots:
    // Fails the whole run at once if the shared temporary folder could not be made, since every
    // row writes its files there.
    void initTestCase() { QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString())); }
    // Qt calls init before each test function and before each of its data rows, so every row
    // starts from ClearForASave on the same folder rather than from what the row before it left.
    void init() { ClearForASave(m_folder.path()); }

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

private:
    // One folder shared by all rows of all tests; QTemporaryDir removes it with its contents when
    // the test object is destroyed.
    QTemporaryDir m_folder;
};

namespace {

// Each value picks how refusals() builds a bad input before the save, matched to a row's expected
// message.
enum class TRefused { BigImage, BigPayload, ImageIsANamedPipe, ImageIsAFolder };

// Each value picks how faults() breaks one step of a save that was accepted and staged normally.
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
    // Captured by value in the guard below, so the path outlives this function and the caller's
    // string.
    const QByteArray native = QFile::encodeName(path);
    // If stat fails, before stays zeroed and the guard later sets the mode to 0.
    struct stat before {};
    ::stat(native.constData(), &before);
    ::chmod(native.constData(), mode);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits, which chmod does not take.
    return qScopeGuard([native, previous = before.st_mode & 07777] { ::chmod(native.constData(), previous); });
}

} // namespace

namespace {

// Each value is one way the image, or what was accepted, differs from what was checked when the
// save runs; imageChanged() expects the same refusal for all of them.
enum class TChange { Emptied, Cut, ReplacedByText, ReplacedBySameSize, Grown, FailedOpenThenCreated, NothingAccepted };

// Each value makes the data folder or the staging file unsafe in one way; stagingLocationNotSafe()
// expects the message to name the one that is wrong.
enum class TUnsafe { FolderIsALink, FolderOfAnotherUser, FolderGroupWritable, FolderWorldWritable,
                     FileIsALink, FileOfAnotherUser, FileGroupWritable };


} // namespace

void TWriterRefusalsTest::refusals_data()
{
    QTest::addColumn<TRefused>("refused");
    QTest::addColumn<QString>("failure"); // %I the image's path, %S the staging path

    // refusals() writes ImageBufferSize + 1 bytes, so this exact message holds only while
    // ImageBufferSize is 4,200,000.
    QTest::newRow("image over 4,200,000 bytes")
        << TRefused::BigImage << "The image \"%I\" is 4,200,001 bytes long; at most 4,200,000 bytes can be saved";
    // Likewise tied to SkinRegionLength: the staged file is SkinRegionLength + 1 bytes, 786,433
    // against 786,432.
    QTest::newRow("staged payload over the region")
        << TRefused::BigPayload
        << "The staged skin \"%S\" is 786,433 bytes long, more than the 786,432 bytes of the skin region";
    QTest::newRow("image is a named pipe")
        << TRefused::ImageIsANamedPipe << "Cannot open file \"%I\". It is not a regular file";
    QTest::newRow("image is a folder") << TRefused::ImageIsAFolder << "Cannot open file \"%I\". Is a directory";
}

void TWriterRefusalsTest::refusals()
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
        // An image of 3,080,192 bytes is under the size limit, so the refusal in this row can only
        // come from the staged payload.
        WriteFileOrFail(image, MakeImage(3'080'192));
        // Overwrites the skin StageSkin just put in place, after it is staged, so only its size is
        // wrong.
        WriteFileOrFail(StagingFilePath(), QByteArray(SkinRegionLength + 1, 'p'));
        break;
    case TRefused::ImageIsANamedPipe:
        // Nothing ever writes to this pipe, so opening it for reading would block; hence the child
        // with a time limit below.
        QCOMPARE(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
        break;
    case TRefused::ImageIsAFolder:
        QVERIFY(QDir().mkpath(image));
        break;
    }
    // Taken after the setup, so the last check proves the refused save created or removed nothing
    // in the folder.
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

void TWriterRefusalsTest::faults_data()
{
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QString>("failure"); // %I the image's path, %O the output's, %S the staging path

    // A read-only output exists by its nature; a folder or pipe in its place is no output.
    QTest::newRow("image gone, no output yet")
        << TFault::ImageGone << false << "Cannot open file \"%I\". No such file or directory";
    // With an earlier output present, faults() also checks that its bytes are left as they were.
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
    // Only an existing row: a read-only output cannot be absent.
    QTest::newRow("output file read-only, output exists")
        << TFault::OutputFileReadOnly << true << "Cannot create file \"%O\". Permission denied";
    // This message names no path, so no placeholder is replaced.
    QTest::newRow("disk full while writing, no output yet")
        << TFault::DiskFullWhileWriting << false << "Stream write error";
    QTest::newRow("disk full while writing, output exists")
        << TFault::DiskFullWhileWriting << true << "Stream write error";
    QTest::newRow("output is a folder")
        << TFault::OutputIsAFolder << false << "Cannot create file \"%O\". Is a directory";
    QTest::newRow("output is a named pipe")
        << TFault::OutputIsANamedPipe << false << "Cannot create file \"%O\". It is not a regular file";
}

void TWriterRefusalsTest::faults()
{
    QFETCH(TFault, fault);
    QFETCH(bool, outputExists);
    QFETCH(QString, failure);

    // Reachable by an unprivileged user: the folder 0755, its files 0644.
    const auto folderMode = WithMode(m_folder.path(), 0755);
    const QString out = m_folder.filePath(QStringLiteral("out"));
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("out")));
    const QString output = m_folder.filePath(QStringLiteral("out/patched.bin"));
    // The image is accepted before the skin is staged here; imageChanged() does it the other way
    // round.
    const QString image = WriteTestImage(m_folder, MakeImage(3'200'000));
    AcceptImage(image);
    StageSkin(TSkin::PELUXA);
    const QByteArray earlier = "an earlier save";
    if (outputExists)
        WriteFileOrFail(output, earlier);
    // Where the save runs as another user (as root: "nobody"), it may read the image and
    // the staged skin.
    const auto imageMode = WithMode(image, 0644);
    const auto stagingMode = WithMode(StagingFilePath(), 0644);
    // When the child does not finish, this text is returned instead, and it never matches an
    // expected message, so the compare at the end fails and shows it.
    const auto asAnotherUser = [&] {
        const TChildOutcome outcome = RunInChild({.unprivileged = true}, [&] { WriteAcceptedImage(image, output); });
        return outcome.finished ? outcome.failure : QStringLiteral("the child did not finish");
    };

    QString got;
    switch (fault) {
    case TFault::ImageGone:
        // Removed after AcceptImage, so the checked image is gone when the save tries to open it.
        QVERIFY(QFile::remove(image));
        got = WriteOrFailure(image, output);
        break;
    case TFault::StagingFileMissing:
        DeleteStagingFile();
        got = WriteOrFailure(image, output);
        break;
    case TFault::OutputFolderNotWritable: {
        // The guard lives only inside these braces, so the folder is writable again before the
        // checks below read it; root ignores 0555, hence the unprivileged child.
        const auto outMode = WithMode(out, 0555);
        got = asAnotherUser();
        break;
    }
    case TFault::OutputFileReadOnly: {
        // The folder is writable; the file itself is not, for this user.
        const auto outMode = WithMode(out, 0777);
        // Destroyed before outMode, so the file's mode is restored while its folder is still 0777.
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
        got = WriteOrFailure(image, output);
        break;
    case TFault::OutputIsAFolder:
        QVERIFY(QDir().mkpath(output));
        got = WriteOrFailure(image, output);
        break;
    }

    // Each placeholder is replaced with the path this row used, since the folder's path is known
    // only at run time.
    QCOMPARE(got, QString(failure)
                      .replace(QStringLiteral("%I"), image)
                      .replace(QStringLiteral("%O"), output)
                      .replace(QStringLiteral("%S"), StagingFilePath()));
    if (fault == TFault::OutputIsAFolder || fault == TFault::OutputIsANamedPipe) {
        // Left as it was: still the folder or the pipe, not replaced by a file.
        struct stat info {};
        // lstat, not stat, so a link left at the output's name would show as a link rather than as
        // what it points to.
        QCOMPARE(::lstat(QFile::encodeName(output).constData(), &info), 0);
        QVERIFY2(fault == TFault::OutputIsAFolder ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode),
                 fault == TFault::OutputIsAFolder ? "the folder at the output's name was replaced"
                                                  : "the pipe at the output's name was replaced");
        // The pipe or folder is the only entry, so the failed save left no other file beside it.
        QCOMPARE(FolderEntries(out), QStringList{"patched.bin"});
    } else if (outputExists) {
        // A failed save leaves the earlier output's bytes exactly as written.
        QCOMPARE(ReadFileBytes(output), earlier);
        QCOMPARE(FolderEntries(out), QStringList{"patched.bin"});
    } else {
        // With no earlier output, the failed save left nothing at all in the output folder,
        // neither the output nor any other file.
        QCOMPARE(FolderEntries(out), QStringList());
    }
}

void TWriterRefusalsTest::imageChanged_data()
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

void TWriterRefusalsTest::imageChanged()
{
    QFETCH(TChange, change);

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    // 3,200,000 bytes; the rows below cut, flip or extend this buffer.
    const QByteArray checked = MakeImage(3'200'000);
    const QString image = WriteTestImage(m_folder, checked);
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::PELUXA);
    // Accepted last, so the check records the image as first written, before the change below.
    AcceptImage(image);

    QString saved = image; // the name the save is asked to read
    switch (change) {
    case TChange::Emptied: WriteFileOrFail(image, {}); break;
    case TChange::Cut: WriteFileOrFail(image, checked.left(100'000)); break;
    case TChange::ReplacedByText: WriteFileOrFail(image, "just some notes\n"); break;
    case TChange::ReplacedBySameSize: {
        QByteArray other = checked;
        // Flips the lowest bit of the byte at offset 3,100,000; the size stays 3,200,000, so only
        // the contents differ from what was checked.
        other[3'100'000] = char(other[3'100'000] ^ 0x01);
        WriteFileOrFail(image, other);
        break;
    }
    // 3,200,001 bytes, the checked bytes with one more after them.
    case TChange::Grown: WriteFileOrFail(image, checked + 'x'); break;
    case TChange::FailedOpenThenCreated:
        saved = m_folder.filePath(QStringLiteral("typed.bin"));
        AcceptImage(saved); // the open fails: the file is not there
        // The file now holds exactly the checked bytes, yet the save is still refused because the
        // accept under this name had failed.
        WriteFileOrFail(saved, checked);
        break;
    case TChange::NothingAccepted: ForgetOpenedImage(); break;
    }

    QCOMPARE(WriteOrFailure(saved, output),
             QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(saved));
    // The refusal leaves the earlier output and the staged payload as they were.
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::PELUXA));
    QStringList expected{"image.bin", "out.bin"};
    if (change == TChange::FailedOpenThenCreated)
        expected.append(QStringLiteral("typed.bin"));
    QCOMPARE(FolderEntries(m_folder.path()), expected);
}

void TWriterRefusalsTest::imageStillGrowing()
{
    // A copy still arriving: another process appends to the image while it is saved.
    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = WriteTestImage(m_folder, MakeImage(3'000'000));
    StageSkin(TSkin::QIRN);
    AcceptImage(image);

    // The child is the other process: it appends to the image until it is killed or its alarm goes
    // off.
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        ::alarm(20);
        // Opened with O_APPEND so each one-byte write lands at the end, growing the file by one
        // byte every 50 microseconds or so.
        const int fd = ::open(NativeName(image).constData(), O_WRONLY | O_APPEND);
        for (;;) {
            if (fd < 0 || ::write(fd, "g", 1) != 1)
                ::_exit(1);
            ::usleep(50);
        }
    }
    // Kills and reaps the child when the test ends, on failure as well, so no process is left
    // writing into the folder.
    const auto stop = qScopeGuard([writer] {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    });
    // Waits up to 5000 ms until the image is past its 3,000,000 checked bytes, so the save begins
    // only after the first append.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(image).size() > 3'000'000, 5000);
    QCOMPARE(WriteOrFailure(image, output),
             QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(image));
    // No output existed before this save, so any file there would be from the refused save.
    QVERIFY2(!QFileInfo::exists(output), "the refused save wrote its output");
    QCOMPARE(FolderEntries(m_folder.path()), QStringList{"image.bin"});
}

void TWriterRefusalsTest::stagedBytesNotAPayload_data()
{
    QTest::addColumn<QByteArray>("staged");

    const QByteArray payload = EmbeddedPayload(TSkin::QIRN);
    // Returns a copy of the QIRN payload with the one byte at offset set to value.
    const auto withByte = [&payload](int offset, char value) {
        QByteArray changed = payload;
        changed[offset] = value;
        return changed;
    };
    QTest::newRow("junk") << MakeImage(1000, false);
    QTest::newRow("empty") << QByteArray();
    // Raises byte 7 by one; the rest of the payload is unchanged.
    QTest::newRow("length field one more than the bytes") << withByte(7, char(payload[7] + 1));
    QTest::newRow("payload cut short") << payload.left(payload.size() - 1);
    // Byte 1 set to 0xF2; byte 9 in the next row set to 0x0D.
    QTest::newRow("wrong magic") << withByte(1, char(0xF2));
    QTest::newRow("wrong region field") << withByte(9, 0x0D);
    QTest::newRow("header only, cut at 100 bytes") << payload.left(100);
}

void TWriterRefusalsTest::stagedBytesNotAPayload()
{
    QFETCH(QByteArray, staged);

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = WriteTestImage(m_folder, MakeImage(3'080'192));
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::PELUXA);
    // StageSkin runs first so the data folder and staging file exist; only the staged file's bytes
    // are then replaced.
    WriteFileOrFail(StagingFilePath(), staged); // another program's bytes, in place of ours

    // SaveOrFailure is called without AcceptImage here; the expected refusal names the staged
    // skin, not the image.
    QCOMPARE(SaveOrFailure(image, output),
             QStringLiteral("The staged skin \"%1\" is not a skin payload.").arg(StagingFilePath()));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"image.bin", "out.bin"}));
}

void TWriterRefusalsTest::stagingLocationNotSafe_data()
{
    QTest::addColumn<TUnsafe>("unsafe");
    QTest::addColumn<bool>("onFolder"); // whether the message names the folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("mend"); // what the words end with; %1 the path named

    const QString folderMend = QStringLiteral(" To mend it: chmod 700 \"%1\"");
    // A link has no mend suggested, so the message ends after its sentence.
    QTest::newRow("folder is a link") << TUnsafe::FolderIsALink << true << "it is a symbolic link" << false << "";
    // 65534 is the uid and gid that the rows needing root give the folder or file.
    const QString theirs = QStringLiteral("it belongs to another user, %1").arg(UserName(65534));
    const QString chown = QStringLiteral(" To mend it: sudo chown %1%2: \"%3\"");
    QTest::newRow("folder of another user") << TUnsafe::FolderOfAnotherUser << true << theirs << true
                                            << chown.arg(QStringLiteral("-R "), UserName(::geteuid()), "%1");
    QTest::newRow("folder group-writable") << TUnsafe::FolderGroupWritable << true << "other users can write to it"
                                           << false << folderMend;
    QTest::newRow("folder world-writable") << TUnsafe::FolderWorldWritable << true << "other users can write to it"
                                           << false << folderMend;
    QTest::newRow("file is a link") << TUnsafe::FileIsALink << false << "it is a symbolic link" << false << "";
    QTest::newRow("file of another user") << TUnsafe::FileOfAnotherUser << false << theirs << true
                                          << chown.arg(QString(), UserName(::geteuid()), "%1");
    QTest::newRow("file group-writable") << TUnsafe::FileGroupWritable << false << "other users can write to it"
                                         << false << " To mend it: chmod 600 \"%1\"";
}

void TWriterRefusalsTest::stagingLocationNotSafe()
{
    QFETCH(TUnsafe, unsafe);
    QFETCH(bool, onFolder);
    QFETCH(QString, reason);
    QFETCH(bool, needsRoot);
    QFETCH(QString, mend);
    // Only the two rows that give something to uid 65534 need root; the others run as any user.
    if (needsRoot && !RunningAsRoot())
        QSKIP("giving a file to another user needs root");

    const QString output = m_folder.filePath(QStringLiteral("out.bin"));
    const QString image = WriteTestImage(m_folder, MakeImage(3'080'192));
    StageSkin(TSkin::PELUXA);
    const QString folder = DataFolder();
    const QString staging = StagingFilePath();
    // A valid payload at the link's target, so a save that followed the link would find a good
    // skin there; the refusal must come from the link itself.
    const QByteArray foreign = EmbeddedPayload(TSkin::MOLVEN); // what someone else put there

    QTemporaryDir elsewhere;
    // Declared after elsewhere, so it runs first; it removes the folder whether it is now a link,
    // which QFile::remove takes away, or a real folder.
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
        QCOMPARE(::chown(NativeName(folder).constData(), 65534, 65534), 0);
        break;
    case TUnsafe::FolderGroupWritable:
        // Group may write; in the next row only others may write and enter, 0703.
        QCOMPARE(::chmod(NativeName(folder).constData(), 0770), 0);
        break;
    case TUnsafe::FolderWorldWritable:
        QCOMPARE(::chmod(NativeName(folder).constData(), 0703), 0);
        break;
    case TUnsafe::FileIsALink:
        WriteFileOrFail(elsewhere.filePath(QStringLiteral("skin")), foreign);
        QVERIFY(QFile::remove(staging));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("skin")), staging));
        break;
    case TUnsafe::FileOfAnotherUser:
        QCOMPARE(::chown(NativeName(staging).constData(), 65534, 65534), 0);
        break;
    case TUnsafe::FileGroupWritable:
        // 0620 gives the group write access to the staging file.
        QCOMPARE(::chmod(NativeName(staging).constData(), 0620), 0);
        break;
    }

    // The message names the folder for folder rows and the staging file for file rows.
    const QString named = onFolder ? folder : staging;
    QCOMPARE(SaveOrFailure(image, output),
             QStringLiteral("Bad owner or permissions on \"%1\": %2. The chosen skin is kept only in a folder "
                            "and a file of your own that nobody else can write to.")
                     .arg(named, reason)
                 + mend.replace(QStringLiteral("%1"), named));
    // A refused save creates no output, and the test folder keeps only its image.
    QVERIFY2(!QFileInfo::exists(output), "the refused save wrote its output");
    QCOMPARE(FolderEntries(m_folder.path()), QStringList{"image.bin"});
}

// Qt Test entry point: a QCoreApplication with no GUI, which runs every test function and data row
// of this class.
QTEST_GUILESS_MAIN(TWriterRefusalsTest)
#include "tst_writerrefusals.moc"
