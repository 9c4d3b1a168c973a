// The program without its window, run as the real executable with no display: re-skinning
// from the command line, telling what images hold, listing the skins, and its misuses.

#include "Batch.h"
#include "DataFolder.h"
#include "FatStick.h"
#include "Fixtures.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a run of the program is given before it is killed and its test fails: a few
// saves take a second or two here, and many more under a sanitizer.
constexpr int RunDeadlineMs = 15'000;
// How long a run interrupted by Ctrl+C is given to finish the image it writes and stop.
constexpr int StopDeadlineMs = 5'000;

// One run's outcome: status holds the exit code, or -1 when the program was killed at the deadline
// or ended by a signal.
struct TRun
{
    int status = -1;
    QString out;
    QString err;
    // Kept raw because out and err pass through the local 8-bit decoding, which can change bytes
    // that are not valid text, as the odd-name rows print.
    QByteArray outBytes; // standard output as written
};

// Runs the program with `arguments`, given as the bytes its argv receives, in `folder`, with
// no display at all unless `environment` gives one. QProcess would pass each argument as
// text, turning a name that is not UTF-8 into another one: here the child it forks replaces
// itself with the program and argv built beforehand.
TRun RunWithBytes(const QList<QByteArray> &arguments, const QString &folder,
                  const QProcessEnvironment &environment = EnvironmentWithoutDisplay())
{
    // argv[0] is the program's path, the same path given to start() below, so the program sees
    // itself named as a normal start would.
    QList<QByteArray> argumentBytes{QByteArray(TRAVENOR_GUI_PROGRAM)};
    argumentBytes += arguments;
    QList<QByteArray> environmentBytes;
    // The environment goes through the same byte conversion as the arguments, so a variable's
    // bytes reach the child as the arguments' do.
    for (const QString &entry : environment.toStringList())
        environmentBytes << NativeName(entry);
    // The pointers point into argumentBytes' own buffers; data() on a non-const QByteArray gives a
    // writable buffer, and nothing changes the arrays after this, so the pointers hold until the
    // child has run.
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    // execve needs both lists to end with a null pointer.
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    QProcess program;
    program.setWorkingDirectory(folder);
    // The modifier runs in the forked child before QProcess would start the program; execve
    // replaces the child there, so QProcess's own start with the empty argument list never
    // happens. _exit(127) ends a child whose execve failed without running the forked copy's
    // static destructors or flushing its copied stdio buffers.
    program.setChildProcessModifier([&argv, &envp] {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    });
    // The empty list is never used, since the modifier executes its own argv; the path is still
    // given so QProcess has a program to start.
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), {});
    // A run past the deadline is killed and reported with status -1; its standard error is
    // replaced by a note of the kill, while whatever it wrote on standard output is kept.
    if (!program.waitForFinished(RunDeadlineMs)) {
        program.kill();
        program.waitForFinished(RunDeadlineMs);
        const QByteArray out = program.readAllStandardOutput();
        return {-1, QString::fromLocal8Bit(out), QStringLiteral("still running after %1 ms, and killed").arg(RunDeadlineMs),
                out};
    }
    const QByteArray out = program.readAllStandardOutput();
    // A program ended by a signal counts as -1, the same as one killed at the deadline.
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1, QString::fromLocal8Bit(out),
            QString::fromLocal8Bit(program.readAllStandardError()), out};
}

// The same as RunWithBytes for arguments given as text: each is turned into its file-system bytes
// first.
TRun Run(const QStringList &arguments, const QString &folder,
         const QProcessEnvironment &environment = EnvironmentWithoutDisplay())
{
    QList<QByteArray> bytes;
    for (const QString &argument : arguments)
        bytes << NativeName(argument);
    return RunWithBytes(bytes, folder, environment);
}

// The bytes this process has read so far, by any read call, as the kernel counts them;
// nothing when it does not.
std::optional<qint64> BytesReadSoFar()
{
    // The buffer is zeroed and at most 1,023 bytes are read into it, so strstr below always finds
    // the end of the text.
    char text[1024] = {};
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is read as -1, and so is treated as a kernel that keeps no
    // count.
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    // field + 7 below skips the seven characters of "rchar: ", and the number runs to the end of
    // its line.
    const char *field = got > 0 ? std::strstr(text, "rchar: ") : nullptr;
    if (!field)
        return std::nullopt;
    // The text just read is counted too.
    return QByteArray(field + 7).split('\n').first().toLongLong() + got;
}

// Lower-case hexadecimal, as the program prints digests.
QString Sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The five lines a successful save prints for one image: the size with English digit grouping,
// 3200000 as "3,200,000", and the digest of the written bytes.
QString SuccessLines(const QString &image, const QString &output, const QByteArray &written, const QString &skin)
{
    return QStringLiteral("Image: %1\nSaved to: %2\nSize: %3 bytes\nSkin written: %4\nSHA-256: %5\n")
        .arg(image, output, QLocale(QLocale::English).toString(written.size()), skin, Sha256Hex(written));
}

// Takes the bytes by value, so the caller's array stays as it was and only the returned copy has
// the one byte changed.
QByteArray WithByte(QByteArray bytes, qsizetype offset, char value)
{
    bytes[offset] = value;
    return bytes;
}

// An image whose skin region begins with `region`.
QByteArray ImageCarrying(const QByteArray &region, qint64 size = 3'200'000)
{
    // The image is 3,200,000 bytes by default, so the whole region fits inside it and the copy's
    // length stays the image's.
    return ExpectedPatchedImage(MakeImage(size), region);
}

} // namespace

// Runs the built program as a child process, with no display unless a row gives one, and checks
// its exit status, both output streams and the files it leaves.
class TBatchTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void eachSkin_data();
    void eachSkin();
    void refusals_data();
    void refusals();
    void severalImagesOneBad();
    void clashes_data();
    void clashes();
    void info();
    void infoReadsEachFileOnce_data();
    void infoReadsEachFileOnce();
    void roundTrip_data();
    void roundTrip();
    void skinFileRefusals_data();
    void skinFileRefusals();
    void infoOnSkinFiles();
    void listSkins();
    void misuses_data();
    void misuses();
    void oddNames_data();
    void oddNames();
    void forScripts_data();
    void forScripts();
    void help();
    void writeError_data();
    void writeError();
    void leavesARunningWindowAlone();
    void interruptedBetweenImages_data();
    void interruptedBetweenImages();
    void windowWithoutADisplay_data();
    void windowWithoutADisplay();

private:
    QString path(const QString &name) const { return m_folder.filePath(name); }
    // One folder serves every test and row; init empties it before each, so files made by one row
    // never reach the next.
    QTemporaryDir m_folder;
};

void TBatchTest::cleanupTestCase()
{
    // QTemporaryDir cannot remove a name that is not UTF-8.
    EmptyFolder(m_folder.path());
}

// Runs before every test function and before each of its rows.
void TBatchTest::init()
{
    QVERIFY(m_folder.isValid());
    EmptyFolder(m_folder.path());
    // The program's data folder is removed so that the checks that it was never made start from
    // its absence.
    QDir(DataFolder()).removeRecursively();
}

// The name column is what is typed after --skin: "qirn" and "Peluxa" show names are accepted in
// any letter case.
void TBatchTest::eachSkin_data()
{
    QTest::addColumn<QString>("name"); // as typed
    QTest::addColumn<int>("skin");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("allowPadding");

    QTest::newRow("MOLVEN") << "MOLVEN" << int(TSkin::MOLVEN) << qint64(4'000'000) << false;
    // 3,080,192 bytes is exactly the end of the skin region, 2,293,760 plus 786,432, so this image
    // reaches it and needs no padding.
    QTest::newRow("qirn, lower case") << "qirn" << int(TSkin::QIRN) << qint64(3'080'192) << false;
    QTest::newRow("Peluxa") << "Peluxa" << int(TSkin::PELUXA) << qint64(4'200'000) << false;
    QTest::newRow("TESSARINE") << "TESSARINE" << int(TSkin::TESSARINE) << qint64(3'500'000) << false;
    // 2,000,000 bytes ends before the region; only --allow-padding lets it be written, padded to
    // 3,080,192.
    QTest::newRow("short image, padding allowed") << "QIRN" << int(TSkin::QIRN) << qint64(2'000'000) << true;
}

void TBatchTest::eachSkin()
{
    QFETCH(QString, name);
    QFETCH(int, skin);
    QFETCH(qint64, size);
    QFETCH(bool, allowPadding);

    const QByteArray image = MakeImage(size);
    WriteFileOrFail(path(QStringLiteral("fw.bin")), image);
    // The names are relative; Run starts the program in the test folder, and the success lines
    // then name both files by their absolute paths.
    QStringList arguments{"--skin", name, "--output", "out.bin", "fw.bin"};
    if (allowPadding)
        arguments.prepend(QStringLiteral("--allow-padding"));
    const TRun run = Run(arguments, m_folder.path());

    // The expected copy is built by the fixture on its own, not by the program's writer, so a
    // fault shared by both cannot hide.
    const QByteArray expected = ExpectedPatchedImage(image, EmbeddedPayload(TSkin(skin)));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(FileDifference(path(QStringLiteral("out.bin")), expected), QString());
    QCOMPARE(run.out, SuccessLines(path(QStringLiteral("fw.bin")), path(QStringLiteral("out.bin")), expected,
                                   SkinEntry(TSkin(skin)).name));
    // The image given is read, never written: its bytes are the same after the save.
    QCOMPARE(ReadFileBytes(path(QStringLiteral("fw.bin"))), image);
    // The program's data folder was never made.
    QVERIFY2(!QFileInfo::exists(DataFolder()), qPrintable(DataFolder()));
}

// The image column is a keyword that refusals turns into a file; output may be "%S" for the
// staging file.
void TBatchTest::refusals_data()
{
    QTest::addColumn<QString>("image");  // "fw.bin" is made per row; %F is the test folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors"); // standard error, exactly

    // 2,000,000 bytes ends before the region's end, and without --allow-padding the warning is the
    // refusal.
    QTest::newRow("short image without --allow-padding") << "short" << "out.bin"
        << "\"%F/fw.bin\": Warning: this image ends before the end of the skin region. The copy will be padded "
           "with zero bytes to 3,080,192 bytes. Give --allow-padding to write it all the same.\n";
    QTest::newRow("not a firmware image") << "text" << "out.bin"
        << "\"%F/fw.bin\" is not a firmware image: no \"SMT07\" at offset 32.\n";
    QTest::newRow("missing image") << "missing" << "out.bin"
        << "Cannot open file \"%F/fw.bin\". No such file or directory.\n";
    // 4,300,000 is over the 4,200,000 bytes an image may have to be saved.
    QTest::newRow("image over 4,200,000 bytes") << "large" << "out.bin"
        << "The image \"%F/fw.bin\" is 4,300,000 bytes long; at most 4,200,000 bytes can be saved.\n";
    QTest::newRow("a named pipe") << "fifo" << "out.bin"
        << "Cannot open file \"%F/fw.bin\". It is not a regular file.\n";
    // An output that names the image itself is refused from the command line.
    QTest::newRow("output is its own image") << "good" << "fw.bin"
        << "\"%F/fw.bin\" is the image itself; it is not written over from the command line.\n";
    QTest::newRow("output is the staging file") << "good" << "%S"
        << "\"%S\" is where the program keeps the chosen skin. Choose another name.\n";
}

void TBatchTest::refusals()
{
    QFETCH(QString, image);
    QFETCH(QString, output);
    QFETCH(QString, errors);

    const QString fw = path(QStringLiteral("fw.bin"));
    // Each keyword makes fw.bin as its row needs: a short, a text, an oversized or a good image,
    // or a named pipe; "missing" makes nothing.
    if (image == QLatin1String("short"))
        WriteFileOrFail(fw, MakeImage(2'000'000));
    else if (image == QLatin1String("text"))
        WriteFileOrFail(fw, QByteArray("not firmware\n").repeated(10));
    else if (image == QLatin1String("large"))
        WriteFileOrFail(fw, MakeImage(4'300'000));
    else if (image == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(fw).constData(), 0600), 0);
    else if (image == QLatin1String("good"))
        WriteFileOrFail(fw, MakeImage(3'200'000));
    // A staging file of a window that ran: it must stay as it is.
    const bool toStaging = output == QLatin1String("%S");
    // QIRN is staged first, so that the check at the end can show a refused save left the staging
    // file as it was.
    if (toStaging) {
        StageSkin(TSkin::QIRN);
        output = StagingFilePath();
    }
    // The names before the run, so that any file left behind, an output or a temporary, shows up
    // as a difference.
    const QStringList before = FolderEntries(m_folder.path());
    // Reading a pipe here would wait for a writer for ever.
    const bool pipe = image == QLatin1String("fifo");
    const std::optional<QByteArray> imageBefore = pipe ? std::nullopt : ReadFileBytes(fw);

    const TRun run = Run({"--skin", "MOLVEN", "--output", output, "fw.bin"}, m_folder.path());
    // Status -1 means the run was killed at the deadline or ended by a signal, which would make
    // the checks below meaningless.
    QVERIFY2(run.status >= 0, "the program did not end within 20 s");
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    // Both placeholders are replaced in place in the expected text: %F with the test folder, %S
    // with the staging file's path.
    QCOMPARE(run.err, errors.replace(QStringLiteral("%F"), m_folder.path()).replace(QStringLiteral("%S"), output));
    // A refusal adds nothing to the folder: neither the output nor any temporary beside it.
    QCOMPARE(FolderEntries(m_folder.path()), before);
    if (!pipe)
        QCOMPARE(ReadFileBytes(fw), imageBefore);
    if (toStaging)
        QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
}

// A bad image among good ones does not stop the others: both good copies are written, yet the run
// still ends with status 1.
void TBatchTest::severalImagesOneBad()
{
    const QByteArray a = MakeImage(3'100'000);
    const QByteArray c = MakeImage(4'000'000);
    WriteFileOrFail(path(QStringLiteral("a.bin")), a);
    // "not firmware" is 12 bytes, fewer than the 37 that "SMT07" at offset 32 needs, 32 plus its 5
    // bytes, hence the message below.
    WriteFileOrFail(path(QStringLiteral("b.bin")), QByteArray("not firmware"));
    WriteFileOrFail(path(QStringLiteral("c.bin")), c);
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("done")));

    const TRun run = Run({"--skin", "TESSARINE", "--output-dir", "done", "a.bin", "b.bin", "c.bin"}, m_folder.path());
    QCOMPARE(run.status, 1);
    const QByteArray payload = EmbeddedPayload(TSkin::TESSARINE);
    const QString doneA = path(QStringLiteral("done/a.bin"));
    const QString doneC = path(QStringLiteral("done/c.bin"));
    // The reports of the images are separated by one blank line, and only the written images get
    // one.
    QCOMPARE(run.out, SuccessLines(path("a.bin"), doneA, ExpectedPatchedImage(a, payload), "TESSARINE") + QLatin1Char('\n')
                          + SuccessLines(path("c.bin"), doneC, ExpectedPatchedImage(c, payload), "TESSARINE"));
    QCOMPARE(run.err, QStringLiteral("\"%1\" is not a firmware image: fewer than 37 bytes.\n").arg(path("b.bin")));
    QCOMPARE(FileDifference(doneA, ExpectedPatchedImage(a, payload)), QString());
    QCOMPARE(FileDifference(doneC, ExpectedPatchedImage(c, payload)), QString());
    QCOMPARE(FolderEntries(path(QStringLiteral("done"))), (QStringList{"a.bin", "c.bin"}));

    // Two images of the same name: the second would take the first's copy's place.
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("other")) && QDir(m_folder.path()).mkpath(QStringLiteral("twice")));
    const QByteArray otherA = MakeImage(3'200'000);
    WriteFileOrFail(path(QStringLiteral("other/a.bin")), otherA);
    // The second a.bin, from another folder, would land on done's copy of the first; it is refused
    // and the first copy stays.
    const TRun clash = Run({"--skin", "QIRN", "--output-dir", "twice", "a.bin", "other/a.bin"}, m_folder.path());
    QCOMPARE(clash.status, 1);
    QCOMPARE(clash.err, QStringLiteral("\"%1\" was written from \"%2\" already; it is not written over.\n")
                            .arg(path("twice/a.bin"), path("a.bin")));
    // twice/a.bin holds the copy of the first a.bin, not of other/a.bin.
    QCOMPARE(FileDifference(path(QStringLiteral("twice/a.bin")), ExpectedPatchedImage(a, EmbeddedPayload(TSkin::QIRN))),
             QString());

    // An output folder that is the images' own would write each over itself: refused each.
    const TRun again = Run({"--skin", "QIRN", "--output-dir", ".", "a.bin"}, m_folder.path());
    // With "." as the output folder the copy's name is the image's own, so the image is refused,
    // not written over.
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, QStringLiteral("\"%1\" is the image itself; it is not written over from the command line.\n")
                            .arg(path("a.bin")));
    // The image that was refused is untouched.
    QCOMPARE(ReadFileBytes(path(QStringLiteral("a.bin"))), a);
}

// Each row sets images, links and the output folder so that a copy would land on another file of
// the same call.
void TBatchTest::clashes_data()
{
    QTest::addColumn<bool>("onAStick");       // the output folder %D is a FAT volume, else "done"
    QTest::addColumn<QStringList>("links");   // made before the call: each link, then where it points
    QTest::addColumn<QStringList>("images");  // in the call's order, each made with bytes of its own
    QTest::addColumn<QStringList>("written"); // those whose copies are written, as %D/<name>
    QTest::addColumn<QString>("errors");      // standard error, exactly; %F is the test folder

    // The three refusals the rows combine: a copy onto the image itself, onto another image of the
    // call, and onto a copy written earlier in the call.
    const QString itself = QStringLiteral("\"%1\" is the image itself; it is not written over from the command line.\n");
    const QString another = QStringLiteral("\"%1\" would replace \"%2\", another image of the same call; "
                                           "it is not written over.\n");
    const QString already = QStringLiteral("\"%1\" was written from \"%2\" already; it is not written over.\n");

    // a/fw.bin's copy would be %D/fw.bin, which is itself an image of the call, so it is refused;
    // then %D/fw.bin is refused as the image itself; only c/other.bin is written.
    QTest::newRow("an image in the output folder, after its namesake")
        << false << QStringList() << QStringList{"a/fw.bin", "%D/fw.bin", "c/other.bin"} << QStringList{"c/other.bin"}
        << another.arg("%D/fw.bin", "%D/fw.bin") + itself.arg("%D/fw.bin");
    // The same files in the other order give the same refusals in the other order: the clash is
    // found whichever comes first.
    QTest::newRow("an image in the output folder, before its namesake")
        << false << QStringList() << QStringList{"%D/fw.bin", "a/fw.bin"} << QStringList()
        << itself.arg("%D/fw.bin") + another.arg("%D/fw.bin", "%D/fw.bin");
    // %D/x.bin is a link to imgs/y.bin, another image of the call, so imgs/x.bin's copy is
    // refused; imgs/y.bin's own copy goes to %D/y.bin.
    QTest::newRow("a link in the output folder to another image")
        << false << QStringList{"%D/x.bin", "../imgs/y.bin"} << QStringList{"imgs/x.bin", "imgs/y.bin"}
        << QStringList{"imgs/y.bin"} << another.arg("%D/x.bin", "%F/imgs/y.bin");
    // The link points to y.bin in the output folder, which does not exist until imgs/y.bin's copy
    // is written; imgs/x.bin's copy through the link would then replace that copy.
    QTest::newRow("a link in the output folder to an earlier copy")
        << false << QStringList{"%D/x.bin", "y.bin"} << QStringList{"imgs/y.bin", "imgs/x.bin"}
        << QStringList{"imgs/y.bin"} << already.arg("%D/x.bin", "%F/imgs/y.bin");
    // On an ordinary Linux file system FW.bin and fw.bin are two names, so both copies are
    // written.
    QTest::newRow("names in other letter case, where case counts")
        << false << QStringList() << QStringList{"a/FW.bin", "b/fw.bin"} << QStringList{"a/FW.bin", "b/fw.bin"}
        << QString();
    // On FAT the names differ only in letter case and are the same file, so a/FW.bin's copy would
    // replace the image %D/fw.bin.
    QTest::newRow("FAT: an image there under a name in other letter case")
        << true << QStringList() << QStringList{"a/FW.bin", "%D/fw.bin", "c/other.bin"} << QStringList{"c/other.bin"}
        << another.arg("%D/FW.bin", "%D/fw.bin") + itself.arg("%D/fw.bin");
    // On FAT, b/fw.bin's copy would land on the file a/FW.bin's copy was written to, so it is
    // refused as already written.
    QTest::newRow("FAT: two copies whose names differ in letter case")
        << true << QStringList() << QStringList{"a/FW.bin", "b/fw.bin"} << QStringList{"a/FW.bin"}
        << already.arg("%D/fw.bin", "%F/a/FW.bin");
}

// Checks that each clash is refused, that every file there before the call keeps its bytes, and
// that only the expected copies appear.
void TBatchTest::clashes()
{
    QFETCH(bool, onAStick);
    QFETCH(QStringList, links);
    QFETCH(QStringList, images);
    QFETCH(QStringList, written);
    QFETCH(QString, errors);

    std::optional<TFatStick> stick;
    // The FAT volume is made only for its rows; when it cannot be had, the row is skipped with the
    // reason it gives.
    if (onAStick && !stick.emplace().unavailable.isEmpty())
        QSKIP(qPrintable(stick->unavailable));
    const QString done = onAStick ? stick->mount() : path(QStringLiteral("done"));
    QVERIFY(QDir().mkpath(done));
    const auto named = [&](QString text) {
        return text.replace(QStringLiteral("%D"), done).replace(QStringLiteral("%F"), m_folder.path());
    };
    // Relative names resolve against the test folder; names holding %D or %F are absolute after
    // substitution and stay as they are.
    const auto at = [&](const QString &given) { return QDir(m_folder.path()).absoluteFilePath(named(given)); };
    QHash<QString, QByteArray> content; // image as given -> its bytes
    for (const QString &image : images) {
        // Each image is 1,000 bytes longer than the one before, 3,100,000, then 3,101,000, so no
        // two share their bytes and a copy from the wrong image shows.
        content.insert(image, MakeImage(3'100'000 + 1000 * content.size()));
        QVERIFY(QDir().mkpath(QFileInfo(at(image)).absolutePath()));
        WriteFileOrFail(at(image), content.value(image));
    }
    // Links come in pairs, the link and then its target as given; they are made after the images,
    // so a target may not exist yet.
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY(QFile::link(links[i + 1], at(links[i])));
    // Every file there now is an original: its bytes before the call.
    QHash<QString, QByteArray> originals;
    // For the rows without FAT done lies inside the test folder and is walked twice, which only
    // inserts the same bytes again; a file that cannot be read, such as a link to nothing, is left
    // out.
    for (const QString &folder : {m_folder.path(), done}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (const std::optional<QByteArray> bytes = ReadFileBytes(file))
                originals.insert(file, *bytes);
        }
    }
    // What done must hold afterwards: what it holds now plus the name of each copy written.
    QStringList expectedInDone = FolderEntries(done);
    QString expectedOut;
    for (const QString &image : written) {
        const QString copy = done + QLatin1Char('/') + QFileInfo(image).fileName();
        expectedOut += (expectedOut.isEmpty() ? QString() : QStringLiteral("\n"))
            + SuccessLines(at(image), copy, ExpectedPatchedImage(content.value(image), EmbeddedPayload(TSkin::QIRN)), "QIRN");
        expectedInDone << QFileInfo(image).fileName();
    }
    expectedInDone.sort();

    QStringList arguments{"--skin", "QIRN", "--output-dir", done};
    for (const QString &image : images)
        arguments << named(image);
    const TRun run = Run(arguments, m_folder.path());

    QCOMPARE(run.err, named(errors));
    // Status 0 only for a row with no refusal; any refusal makes it 1.
    QCOMPARE(run.status, errors.isEmpty() ? 0 : 1);
    QCOMPARE(run.out, expectedOut);
    // Every file there before the call, including those reached through links, must keep its
    // bytes.
    for (auto original = originals.cbegin(); original != originals.cend(); ++original) {
        const QString difference = FileDifference(original.key(), original.value());
        QVERIFY2(difference.isEmpty(), qPrintable(original.key() + QStringLiteral(" changed: ") + difference));
    }
    for (const QString &image : written)
        QCOMPARE(FileDifference(done + QLatin1Char('/') + QFileInfo(image).fileName(),
                                ExpectedPatchedImage(content.value(image), EmbeddedPayload(TSkin::QIRN))),
                 QString());
    // Nothing else: no temporary, nothing left from looking at the folder.
    QCOMPARE(FolderEntries(done), expectedInDone);
}

// Each built-in skin is put into its own copy of one plain image, so --info must name the skin by
// what its region holds.
void TBatchTest::info()
{
    // An image with each skin in its region, a plain image, and a file that is not one.
    QStringList arguments{"--info"};
    QString expected;
    const QByteArray plain = MakeImage(3'300'000);
    // Every copy has the same size as the plain image, since the payloads fit inside the region.
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QString name = QStringLiteral("%1.bin").arg(QLatin1String(entry.name));
        const QByteArray patched = ExpectedPatchedImage(plain, EmbeddedPayload(entry.skin));
        WriteFileOrFail(path(name), patched);
        arguments << name;
        expected += QStringLiteral("Path: %1\nSize: 3,300,000 bytes\nFirmware image: yes\nSkin: %2\nCan be saved: yes\n"
                                    "SHA-256: %3\n\n")
                        .arg(path(name), QLatin1String(entry.name), Sha256Hex(patched));
    }
    WriteFileOrFail(path(QStringLiteral("plain.bin")), plain);
    WriteFileOrFail(path(QStringLiteral("notes.txt")), QByteArray("notes\n").repeated(100));
    arguments << "plain.bin" << "notes.txt";
    expected += QStringLiteral("Path: %1\nSize: 3,300,000 bytes\nFirmware image: yes\n"
                               "Skin: no skin found in the skin region\nCan be saved: yes\nSHA-256: %2\n\n")
                    .arg(path("plain.bin"), Sha256Hex(plain));
    // notes.txt is "notes\n", 6 bytes, a hundred times: 600 bytes.
    expected += QStringLiteral("Path: %1\nSize: 600 bytes\nFirmware image: no, no \"SMT07\" at offset 32\n"
                               "Can be saved: no, it is not a firmware image\nSHA-256: %2\n")
                    .arg(path("notes.txt"), Sha256Hex(QByteArray("notes\n").repeated(100)));

    const TRun run = Run(arguments, m_folder.path());
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, expected);
    QCOMPARE(run.status, 1); // one file is not a firmware image
    // notes.txt is the last argument; without it every file is a firmware image and the status
    // becomes 0.
    arguments.removeLast();
    QCOMPARE(Run(arguments, m_folder.path()).status, 0);
}

// The second size is over the 4,200,000 bytes that can be saved; its digest must still cost a
// single read of the file.
void TBatchTest::infoReadsEachFileOnce_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("a firmware image") << qint64(4'000'000);
    QTest::newRow("longer than an image can be") << qint64(5'500'000);
}

// RunInfo runs inside this test's own process, so /proc/self/io counts its reads; the listener
// keeps the last report it is given.
void TBatchTest::infoReadsEachFileOnce()
{
    QFETCH(qint64, size);
    const QByteArray image = MakeImage(size);
    WriteFileOrFail(path(QStringLiteral("fw.bin")), image);
    TInfoReport told;
    TBatchListener listener;
    listener.info = [&told](const TInfoReport &report) { told = report; };

    // Once beforehand: the first digest also reads OpenSSL's configuration.
    WriteFileOrFail(path(QStringLiteral("small.bin")), MakeImage(100));
    RunInfo({path(QStringLiteral("small.bin"))}, listener);
    // The count before and after differs only by what the run on fw.bin read, the warm-up run's
    // reads being counted already.
    const std::optional<qint64> before = BytesReadSoFar();
    if (!before)
        QSKIP("this kernel does not count the bytes a process reads (/proc/self/io)");
    RunInfo({path(QStringLiteral("fw.bin"))}, listener);
    const qint64 read = *BytesReadSoFar() - *before;
    QCOMPARE(QString::fromLatin1(told.sha256.toHex()), Sha256Hex(image));
    // The file once, and the few hundred bytes of /proc/self/io.
    QVERIFY2(read >= size && read < size + 4096, qPrintable(QStringLiteral("%1 bytes read for a file of %2")
                                                                .arg(read).arg(size)));
}

// The texts column is how the success lines name a skin that is not a built-in one: name, version
// and date.
void TBatchTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("skin");
    QTest::addColumn<QString>("texts"); // how the lines of "Success!!" name it

    QTest::newRow("a skin of one's own") << MakeSkin(200'000) << "MySkin 2.0.1 (2024-05-01)";
    QTest::newRow("PELUXA's payload, named by its texts") << EmbeddedPayload(TSkin::PELUXA)
                                                          << "ScriptGUI 1.2.4 (2010-11-28)";
    // 786,432 bytes is the region's whole length, so this skin leaves no byte of it unused.
    QTest::newRow("a skin that fills the region") << MakeSkin(786'432, "Full", "9", "2024") << "Full 9 (2024)";
}

// A skin file goes into an image, is taken out of the copy, goes into a second image, and is taken
// out of two copies at once, each step checked against the skin's own bytes.
void TBatchTest::roundTrip()
{
    QFETCH(QByteArray, skin);
    QFETCH(QString, texts);

    const QByteArray a = MakeImage(4'000'000);
    // b ends exactly at the region's end, where a ends 4,000,000 bytes in, and its byte 100 is set
    // so the two differ before the region too.
    const QByteArray b = WithByte(MakeImage(3'080'192), 100, 'b');
    WriteFileOrFail(path(QStringLiteral("a.bin")), a);
    WriteFileOrFail(path(QStringLiteral("b.bin")), b);
    WriteFileOrFail(path(QStringLiteral("own.bin")), skin);

    // The skin file into A.
    const TRun into = Run({"--skin-file", "own.bin", "--output", "a-own.bin", "a.bin"}, m_folder.path());
    QCOMPARE(into.err, QString());
    QCOMPARE(into.status, 0);
    QCOMPARE(FileDifference(path(QStringLiteral("a-own.bin")), ExpectedPatchedImage(a, skin)), QString());
    QCOMPARE(into.out, SuccessLines(path(QStringLiteral("a.bin")), path(QStringLiteral("a-own.bin")), ExpectedPatchedImage(a, skin), texts));

    // Taken out of A's copy: the skin file again, byte for byte.
    const TRun out = Run({"--extract-skin", "--output", "taken.bin", "a-own.bin"}, m_folder.path());
    QCOMPARE(out.err, QString());
    QCOMPARE(out.status, 0);
    QCOMPARE(FileDifference(path(QStringLiteral("taken.bin")), skin), QString());
    QCOMPARE(out.out, SuccessLines(path(QStringLiteral("a-own.bin")), path(QStringLiteral("taken.bin")), skin, texts));

    // And into B.
    const TRun again = Run({"--skin-file", "taken.bin", "--output", "b-own.bin", "b.bin"}, m_folder.path());
    QCOMPARE(again.err, QString());
    QCOMPARE(again.status, 0);
    QCOMPARE(FileDifference(path(QStringLiteral("b-own.bin")), ExpectedPatchedImage(b, skin)), QString());

    // Several images' skins at once, each under its image's name.
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("skins")));
    // With --output-dir each skin is written under its image's file name.
    const TRun both = Run({"--extract-skin", "--output-dir", "skins", "a-own.bin", "b-own.bin"}, m_folder.path());
    QCOMPARE(both.err, QString());
    QCOMPARE(both.status, 0);
    QCOMPARE(FolderEntries(path(QStringLiteral("skins"))), (QStringList{"a-own.bin", "b-own.bin"}));
    QCOMPARE(FileDifference(path(QStringLiteral("skins/a-own.bin")), skin), QString());
    QCOMPARE(FileDifference(path(QStringLiteral("skins/b-own.bin")), skin), QString());
    QVERIFY2(!QFileInfo::exists(DataFolder()), qPrintable(DataFolder()));
}

// The own column makes own.bin a file, a pipe or a folder; ownBytes is the file's content.
void TBatchTest::skinFileRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("own");       // what own.bin is: "file", "fifo", "folder", or "" for nothing
    QTest::addColumn<QByteArray>("ownBytes");
    QTest::addColumn<QByteArray>("image");  // fw.bin
    QTest::addColumn<QString>("errors");    // standard error, exactly; %F the test folder

    const QStringList withSkinFile{"--skin-file", "own.bin", "--output", "out.bin", "fw.bin"};
    const QStringList extracting{"--extract-skin", "--output", "out.bin", "fw.bin"};
    const QByteArray image = MakeImage(3'200'000);
    const QByteArray peluxa = EmbeddedPayload(TSkin::PELUXA);
    const QString notASkin = QStringLiteral("\"%F/own.bin\" is not a skin file: %1.\n");
    const QString cannotTakeOut = QStringLiteral("Cannot take a skin out of \"%F/fw.bin\": %1.\n");

    // Cut to 300,000 bytes, PELUXA's header still counts its 532,431, so the two disagree.
    QTest::newRow("a skin file cut short")
        << withSkinFile << "file" << peluxa.left(300'000) << image
        << notASkin.arg("the length in its header, 532,431 bytes, does not match its size, 300,000");
    // Sixteen bytes short of the 300,000 its header counts.
    QTest::newRow("a skin file whose header lies")
        << withSkinFile << "file" << MakeSkin(300'000).left(299'984) << image
        << notASkin.arg("the length in its header, 300,000 bytes, does not match its size, 299,984");
    // 900,000 bytes cannot fit the 786,432-byte region.
    QTest::newRow("a skin file larger than the region")
        << withSkinFile << "file" << MakeSkin(900'000) << image
        << notASkin.arg("it is 900,000 bytes long, more than the 786,432 bytes of the skin region");
    // A firmware image given as the skin file is known by "SMT07" at offset 32.
    QTest::newRow("an image given as the skin file")
        << withSkinFile << "file" << image << image
        << notASkin.arg("it is a firmware image (\"SMT07\" at offset 32), not a skin");
    QTest::newRow("a named pipe given as the skin file")
        << withSkinFile << "fifo" << QByteArray() << image << "Cannot open file \"%F/own.bin\". It is not a regular file.\n";
    QTest::newRow("a folder given as the skin file")
        << withSkinFile << "folder" << QByteArray() << image << "Cannot open file \"%F/own.bin\". Is a directory.\n";
    // The skin file given as the output is refused, so it stays what it was.
    QTest::newRow("the skin file given as the output")
        << QStringList{"--skin-file", "own.bin", "--output", "own.bin", "fw.bin"} << "file" << MakeSkin(300'000) << image
        << "\"%F/own.bin\" is the skin file given; it is not written over.\n";
    // A skin file lacks "SMT07" at offset 32, so it is refused as an image.
    QTest::newRow("a skin file given as the image to --skin")
        << QStringList{"--skin", "QIRN", "--output", "out.bin", "fw.bin"} << "" << QByteArray() << MakeSkin(300'000)
        << "\"%F/fw.bin\" is not a firmware image: no \"SMT07\" at offset 32.\n";
    QTest::newRow("a skin file given as the image to take a skin out of")
        << extracting << "" << QByteArray() << MakeSkin(300'000)
        << "\"%F/fw.bin\" is not a firmware image: no \"SMT07\" at offset 32.\n";
    QTest::newRow("a region without a skin")
        << extracting << "" << QByteArray() << image << cannotTakeOut.arg("no skin found in the skin region");
    // The region holds the first 786,432 bytes of a 900,000-byte skin, so its header counts more
    // than the region holds.
    QTest::newRow("a skin that runs past the region")
        << extracting << "" << QByteArray() << ImageCarrying(MakeSkin(900'000).left(786'432))
        << cannotTakeOut.arg("the length in the skin's header, 900,000 bytes, runs past the end of the 786,432-byte "
                             "skin region");
    // The image ends 100,000 bytes past the region's start, at 2,393,760 bytes, while PELUXA's
    // 532,431 bytes run on past that end.
    QTest::newRow("a skin that runs past the image's end")
        << extracting << "" << QByteArray() << ImageCarrying(peluxa).left(2'293'760 + 100'000)
        << cannotTakeOut.arg("the skin runs past the image's end, which comes 100,000 bytes into the skin region");
    // 2,000,000 bytes ends before the region's start at 2,293,760.
    QTest::newRow("an image that ends before its region")
        << extracting << "" << QByteArray() << MakeImage(2'000'000)
        << cannotTakeOut.arg("the image ends before its skin region");
    // Offset 35 lies inside the version field at 32 to 47; the byte 0x07 there is outside
    // printable ASCII, so the skin fails the check.
    QTest::newRow("a skin in the region that fails the check")
        << extracting << "" << QByteArray() << ImageCarrying(WithByte(MakeSkin(4096), 35, 0x07))
        << cannotTakeOut.arg("its version text at offset 32 holds the byte 0x07 at offset 35, which is not printable "
                             "ASCII");
}

// Every refusal leaves every file as it was, adds no name, and leaves the data folder unmade.
void TBatchTest::skinFileRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, own);
    QFETCH(QByteArray, ownBytes);
    QFETCH(QByteArray, image);
    QFETCH(QString, errors);

    const QString ownPath = path(QStringLiteral("own.bin"));
    if (own == QLatin1String("file"))
        WriteFileOrFail(ownPath, ownBytes);
    else if (own == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(ownPath).constData(), 0600), 0);
    else if (own == QLatin1String("folder"))
        QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("own.bin")));
    WriteFileOrFail(path(QStringLiteral("fw.bin")), image);
    // An earlier output stays as it was.
    WriteFileOrFail(path(QStringLiteral("out.bin")), "an earlier copy");
    const QStringList before = FolderEntries(m_folder.path());

    const TRun run = Run(arguments, m_folder.path());
    QVERIFY2(run.status >= 0, "the program did not end within 20 s");
    QCOMPARE(run.err, errors.replace(QStringLiteral("%F"), m_folder.path()));
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(FolderEntries(m_folder.path()), before);
    QCOMPARE(ReadFileBytes(path(QStringLiteral("out.bin"))), QByteArray("an earlier copy"));
    QCOMPARE(ReadFileBytes(path(QStringLiteral("fw.bin"))), image);
    if (own == QLatin1String("file"))
        QCOMPARE(ReadFileBytes(ownPath), ownBytes);
    QVERIFY2(!QFileInfo::exists(DataFolder()), qPrintable(DataFolder()));
}

// --info tells a skin file from a firmware image, names a skin not built in by its texts, and says
// why a file that looks like a skin is not one.
void TBatchTest::infoOnSkinFiles()
{
    // A skin file, an image that carries it (a skin not built in), and a file that begins
    // as a skin does but is not one.
    const QByteArray own = MakeSkin(200'000);
    const QByteArray carrying = ImageCarrying(own, 3'300'000);
    const QByteArray lying = MakeSkin(300'000).left(299'984);
    WriteFileOrFail(path(QStringLiteral("own.bin")), own);
    WriteFileOrFail(path(QStringLiteral("fw.bin")), carrying);
    WriteFileOrFail(path(QStringLiteral("lying.bin")), lying);

    const TRun run = Run({"--info", "own.bin", "fw.bin", "lying.bin"}, m_folder.path());
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out,
             QStringLiteral("Path: %1\nSize: 200,000 bytes\nSkin file: yes\nSkin: MySkin 2.0.1 (2024-05-01)\n"
                            "Can be saved: no, it is not a firmware image\nSHA-256: %2\n\n"
                            "Path: %3\nSize: 3,300,000 bytes\nFirmware image: yes\nSkin: MySkin 2.0.1 (2024-05-01)\n"
                            "Can be saved: yes\nSHA-256: %4\n\n"
                            "Path: %5\nSize: 299,984 bytes\nSkin file: no, the length in its header, 300,000 bytes, does "
                            "not match its size, 299,984\nCan be saved: no, it is not a firmware image\nSHA-256: %6\n")
                 .arg(path("own.bin"), Sha256Hex(own), path("fw.bin"), Sha256Hex(carrying), path("lying.bin"),
                      Sha256Hex(lying)));
    QCOMPARE(run.status, 1); // one file is neither a firmware image nor a skin file
    // A skin file does not count as a failure for --info: without lying.bin the status is 0.
    QCOMPARE(Run({"--info", "own.bin", "fw.bin"}, m_folder.path()).status, 0);
}

// Each line pads the skin's name to ten characters; a blank line and then the paragraph that says
// where the skins come from close the list.
void TBatchTest::listSkins()
{
    const TRun run = Run({"--list-skins"}, m_folder.path());
    QCOMPARE(run.status, 0);
    // Whether they are the samples is said plainly, after them.
    const QString origin = BuiltInSkinsAreSamples()
        ? QStringLiteral("These are samples made for this program, not skins of a real receiver. Build the program "
                         "with\n-DTRAVENOR_SKINS_DIR=DIR to carry the receiver maker's skins, or take a real skin out "
                         "of an\nimage with --extract-skin and put it into others with --skin-file FILE.\n")
        : QStringLiteral("These are the skins the program was built with, from TRAVENOR_SKINS_DIR.\n");
    QCOMPARE(run.out, QStringLiteral("MOLVEN    289,451 bytes ui_rock_mideast 1.2.2 (2010-6-18)\n"
                                     "QIRN      362,013 bytes ScriptGUI 1.2.5 (2010-10-27)\n"
                                     "PELUXA    532,431 bytes ScriptGUI 1.2.4 (2010-11-28)\n"
                                     "TESSARINE 365,855 bytes ScriptGUI 1.2.4 (2010-12-08)\n\n")
                          + origin);
}

// The error column is the single line of standard error, before the pointer to --help.
void TBatchTest::misuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // the line on standard error before the pointer to --help

    QTest::newRow("unknown skin") << QStringList{"--skin", "AURORA", "--output", "o.bin", "fw.bin"}
                                  << "Unknown skin 'AURORA': the skins are MOLVEN, QIRN, PELUXA and TESSARINE.";
    QTest::newRow("--skin without an output") << QStringList{"--skin", "QIRN", "fw.bin"}
                                              << "--skin needs either --output or --output-dir.";
    QTest::newRow("--skin with both outputs")
        << QStringList{"--skin", "QIRN", "--output", "o.bin", "--output-dir", ".", "fw.bin"}
        << "--skin needs either --output or --output-dir.";
    QTest::newRow("--output with several images") << QStringList{"--skin", "QIRN", "--output", "o.bin", "a", "b"}
                                                  << "--output names one copy; give --output-dir for several images.";
    QTest::newRow("--skin without an image") << QStringList{"--skin", "QIRN", "--output", "o.bin"}
                                             << "--skin needs at least one image.";
    QTest::newRow("--output without --skin or --skin-file")
        << QStringList{"--output", "o.bin", "fw.bin"}
        << "--output and --output-dir go with --skin, --skin-file or --extract-skin.";
    QTest::newRow("--allow-padding with --extract-skin")
        << QStringList{"--extract-skin", "--allow-padding", "--output", "o.bin", "fw.bin"}
        << "--allow-padding goes with --skin or --skin-file.";
    QTest::newRow("both --skin and --skin-file")
        << QStringList{"--skin", "QIRN", "--skin-file", "own.bin", "--output", "o.bin", "fw.bin"}
        << "Only one of --skin, --skin-file, --extract-skin, --info and --list-skins can be given.";
    QTest::newRow("--skin-file without an output") << QStringList{"--skin-file", "own.bin", "fw.bin"}
                                                   << "--skin-file needs either --output or --output-dir.";
    QTest::newRow("--extract-skin without an image") << QStringList{"--extract-skin", "--output-dir", "."}
                                                     << "--extract-skin needs at least one image.";
    QTest::newRow("--info without an image") << QStringList{"--info"} << "--info needs at least one image.";
    QTest::newRow("two modes") << QStringList{"--info", "--list-skins"}
                               << "Only one of --skin, --skin-file, --extract-skin, --info and --list-skins can be given.";
    QTest::newRow("unknown option") << QStringList{"--skin", "QIRN", "--bogus"} << "Unknown option '--bogus'.";
    QTest::newRow("two skins") << QStringList{"--skin", "QIRN", "--skin", "PELUXA", "--output", "o.bin", "fw.bin"}
                               << "--skin can be given once only.";
    QTest::newRow("two outputs") << QStringList{"--skin", "QIRN", "--output", "a.bin", "--output", "b.bin", "fw.bin"}
                                 << "--output can be given once only.";
    QTest::newRow("unknown short option") << QStringList{"-x", "fw.bin"} << "Unknown option '-x'.";
    QTest::newRow("--help-all is gone") << QStringList{"--help-all"} << "Unknown option '--help-all'.";
    QTest::newRow("a value missing") << QStringList{"--info", "--format"} << "Missing value after '--format'.";
    QTest::newRow("unknown format") << QStringList{"--info", "--format", "xml", "fw.bin"}
                                    << "Unknown format 'xml': the formats are text, json and sha256sum.";
    QTest::newRow("sha256sum of the skins")
        << QStringList{"--list-skins", "--format", "sha256sum"}
        << "--format sha256sum goes with --skin, --skin-file, --extract-skin or --info.";
    QTest::newRow("--quiet with the window") << QStringList{"-q", "fw.bin"}
                                            << "--quiet goes with --skin, --skin-file, --extract-skin, --info or --list-skins.";
    QTest::newRow("--no-clobber with --info") << QStringList{"--info", "--no-clobber", "fw.bin"}
                                             << "--no-clobber goes with --skin, --skin-file or --extract-skin.";
}

// A misuse ends with status 2, unlike a refusal's 1, prints nothing on standard output and makes
// no file.
void TBatchTest::misuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const TRun run = Run(arguments, m_folder.path());
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, error + QStringLiteral("\nTry 'Travenor_GUI --help' for more information.\n"));
    // None of the images named exist, yet the error is the misuse, not a missing file: the
    // arguments are checked before any file.
    QCOMPARE(FolderEntries(m_folder.path()), QStringList());
}

// The shown column is how the words print a name: bytes that are not UTF-8 or are control
// characters appear as \xNN. The json column is how JSON escapes the same bytes.
void TBatchTest::oddNames_data()
{
    QTest::addColumn<QByteArray>("name"); // the image's name, as bytes
    QTest::addColumn<QString>("shown");   // how words show it
    QTest::addColumn<QByteArray>("json"); // how JSON writes it, between its quotes

    QTest::newRow("Latin-1, not UTF-8") << QByteArray("lat\xe9.bin") << "lat\\xE9.bin" << QByteArray("lat\\udce9.bin");
    QTest::newRow("a line break") << QByteArray("two\nlines.bin") << "two\\x0Alines.bin" << QByteArray("two\\nlines.bin");
    QTest::newRow("a terminal's escape") << QByteArray("\x1b[31mred.bin") << "\\x1B[31mred.bin"
                                         << QByteArray("\\u001b[31mred.bin");
    QTest::newRow("a leading dash") << QByteArray("-fw.bin") << "-fw.bin" << QByteArray("-fw.bin");
    QTest::newRow("UTF-8 letters stay as they are")
        << QStringLiteral("r\u00e9cepteur.bin").toUtf8() << QStringLiteral("r\u00e9cepteur.bin")
        << QStringLiteral("r\u00e9cepteur.bin").toUtf8();
    // 251 bytes plus ".bin" make 255, the longest name a Linux file system takes.
    QTest::newRow("255 bytes, not UTF-8") << QByteArray(251, '\xe9') + ".bin" << QString("\\xE9").repeated(251) + ".bin"
                                          << QByteArray("\\udce9").repeated(251) + ".bin";
}

// Names as old sticks and archives have them reach the file system byte for byte: the image
// read is the one named, the copy appears under exactly the name asked, and words show the
// odd bytes without changing what is opened or written.
void TBatchTest::oddNames()
{
    // The same image under each odd name is read, described and copied by a program given the
    // name's bytes.
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(QByteArray, json);
    const QString folder = m_folder.path();
    const QByteArray image = MakeImage(3'080'192);
    // NameFromNative turns the bytes into the text whose file-system name is those bytes, so the
    // file has exactly the row's name.
    WriteFileOrFail(path(NameFromNative(name)), image);
    const QByteArray copy = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::QIRN));

    // "--" ends the options, so "-fw.bin" is taken as an image and not as an option.
    const TRun info = RunWithBytes({"--info", "--", name}, folder);
    QCOMPARE(info.err, QString());
    QCOMPARE(info.status, 0);
    // Only the first line is compared: the path, shown with its odd bytes escaped.
    QCOMPARE(info.out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Path: %1/%2").arg(folder, shown));

    const TRun infoJson = RunWithBytes({"--info", "--format", "json", "--", name}, folder);
    QCOMPARE(infoJson.status, 0);
    // The JSON keys come in sorted order, so the path is the third key and the line's start is
    // fixed.
    QVERIFY2(infoJson.outBytes.startsWith("{\"firmware\":true,\"padding\":false,\"path\":\"" + json + "\","),
             infoJson.outBytes.constData());

    // The copy's name as given, in a folder, and its line for sha256sum -c.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("done")));
    const TRun save = RunWithBytes({"--skin", "QIRN", "--output-dir", "done", "--format", "sha256sum", "--", name}, folder);
    QCOMPARE(save.err, QString());
    QCOMPARE(save.status, 0);
    // As sha256sum does, a line whose name holds a newline starts with a backslash and writes the
    // newline as \n.
    const bool escaped = name.contains('\n');
    QCOMPARE(save.outBytes, (escaped ? "\\" : "") + QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex()
                                + "  done/" + QByteArray(name).replace('\n', "\\n") + '\n');
    QCOMPARE(FolderEntries(path(QStringLiteral("done"))), QStringList{NameFromNative(name)});
    QCOMPARE(FileDifference(path(QStringLiteral("done/")) + NameFromNative(name), copy), QString());
    QProcess check;
    check.setWorkingDirectory(folder);
    // sha256sum -c reads the program's line from its standard input and checks done/<name> in the
    // test folder, showing the line matches the file written.
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("-")});
    check.write(save.outBytes);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(RunDeadlineMs));
    QCOMPARE(check.exitCode(), 0);

    // A copy named with the same odd bytes, and words that show them.
    if (name.size() > 250)
        return;
    // "copy-" adds five bytes; the 255-byte name would become 260, too long for a name, which is
    // why that row ends before this.
    const QByteArray output = "copy-" + name;
    const TRun named = RunWithBytes({"--skin", "QIRN", "--output", output, "--", name}, folder);
    QCOMPARE(named.err, QString());
    QCOMPARE(named.status, 0);
    // The first two lines: the image and its copy, both with their odd bytes shown the same way.
    QCOMPARE(named.out.section(QLatin1Char('\n'), 0, 1),
             QStringLiteral("Image: %1/%2\nSaved to: %1/copy-%2").arg(folder, shown));
    QCOMPARE(FileDifference(path(NameFromNative(output)), copy), QString());
    QCOMPARE(ReadFileBytes(path(NameFromNative(name))), image);
}

void TBatchTest::forScripts_data()
{
    // Files made for every row: fw.bin (3,200,000 bytes), short.bin (2,000,000), large.bin
    // (4,300,000), notes.txt (not an image), odd\na<CR>me.bin (fw.bin's bytes), old.bin, and the
    // folder done holding old.bin, an earlier copy that no row may change; skinned.bin is
    // fw.bin's copy with QIRN, own.skin a skin file. In the streams, %F is the test folder,
    // @NAME the SHA-256 of NAME's copy with QIRN, #NAME of the file, $own of fw.bin's copy
    // with own.skin, $QIRN of QIRN's payload.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The refusal of notes.txt, used by the rows that give it to a save.
    const QString notAnImage = QStringLiteral("\"%F/notes.txt\" is not a firmware image: no \"SMT07\" at offset 32.\n");
    // fw.bin's report when its copy goes to done, for the no-clobber row.
    const QString fwCopy = QStringLiteral("Image: %F/fw.bin\nSaved to: %F/done/fw.bin\nSize: 3,200,000 bytes\n"
                                          "Skin written: QIRN\nSHA-256: @fw\n");

    // One JSON object per image, in the arguments' order, with its paths as given; a refused image
    // also gets its line, naming the output it would have had.
    QTest::newRow("json: a copy and a refusal")
        << QStringList{"--skin", "QIRN", "--format", "json", "--output-dir", "done", "fw.bin", "notes.txt"} << 1
        << "{\"image\":\"fw.bin\",\"ok\":true,\"output\":\"done/fw.bin\",\"sha256\":\"@fw\",\"size\":3200000,"
           "\"skin\":\"QIRN\"}\n"
           "{\"error\":\"\\\"%F/notes.txt\\\" is not a firmware image: no \\\"SMT07\\\" at offset 32.\","
           "\"image\":\"notes.txt\",\"ok\":false,\"output\":\"done/notes.txt\"}\n"
        << notAnImage;
    // Paths as given on the command line, not absolute; short.bin is written because
    // --allow-padding is given.
    QTest::newRow("sha256sum: the copies as given")
        << QStringList{"--skin", "QIRN", "--allow-padding", "--format", "sha256sum", "--output-dir", "done", "fw.bin",
                       "short.bin"}
        << 0 << "@fw  done/fw.bin\n@short  done/short.bin\n" << "";
    // The name holds a backslash, an n and a carriage return; its line starts with a backslash,
    // the backslash is doubled and the carriage return written as \r.
    QTest::newRow("sha256sum: a name with a backslash and a carriage return")
        << QStringList{"--skin", "QIRN", "--format", "sha256sum", "--output-dir", "done", "odd\\na\rme.bin"} << 0
        << "\\@fw  done/odd\\\\na\\rme.bin\n" << "";
    // A skin file's copy is named by the skin's texts, not by a catalogue name.
    QTest::newRow("json: a skin file's copy")
        << QStringList{"--skin-file", "own.skin", "--format", "json", "--output", "done/own.bin", "fw.bin"} << 0
        << "{\"image\":\"fw.bin\",\"ok\":true,\"output\":\"done/own.bin\",\"sha256\":\"$own\",\"size\":3200000,"
           "\"skin\":\"MySkin 2.0.1 (2024-05-01)\"}\n"
        << "";
    // A QIRN payload taken out of skinned.bin has the payload's own digest.
    QTest::newRow("sha256sum: a skin taken out")
        << QStringList{"--extract-skin", "--format", "sha256sum", "--output", "done/qirn.skin", "skinned.bin"} << 0
        << "$QIRN  done/qirn.skin\n" << "";
    // With -q a success prints nothing at all.
    QTest::newRow("quiet: a copy") << QStringList{"-q", "--skin", "QIRN", "--output", "done/fw.bin", "fw.bin"} << 0
                                   << "" << "";
    // --quiet silences only the reports: the refusal still goes to standard error.
    QTest::newRow("quiet: a refusal") << QStringList{"--quiet", "--skin", "QIRN", "--output", "out.bin", "notes.txt"}
                                      << 1 << "" << notAnImage;
    // done/old.bin exists, so old.bin's copy is refused while fw.bin's is still written; the one
    // refusal makes the status 1.
    QTest::newRow("no clobber: the other image is written")
        << QStringList{"--no-clobber", "--skin", "QIRN", "--output-dir", "done", "fw.bin", "old.bin"} << 1 << fwCopy
        << "\"%F/done/old.bin\" exists already; with --no-clobber it is left as it is.\n";
    // An output folder that cannot be used stops the run before any image: not even notes.txt is
    // reported.
    QTest::newRow("an output folder that does not exist")
        << QStringList{"--skin", "QIRN", "--output-dir", "missing", "fw.bin", "notes.txt"} << 1 << ""
        << "The output folder \"%F/missing\" cannot be used: No such file or directory.\n";
    // The same with JSON: the folder's refusal goes to standard error and no JSON line is written.
    QTest::newRow("an output folder that is a file")
        << QStringList{"--extract-skin", "--format", "json", "--output-dir", "notes.txt", "fw.bin", "old.bin"} << 1
        << "" << "The output folder \"%F/notes.txt\" cannot be used: it is not a folder.\n";
    // Both are firmware images, so the status is 0 though large.bin cannot be saved; the Can be
    // saved lines say what a save would do.
    QTest::newRow("info in words predicts the save")
        << QStringList{"--info", "short.bin", "large.bin"} << 0
        << "Path: %F/short.bin\nSize: 2,000,000 bytes\nFirmware image: yes\nSkin: no skin found in the skin region\n"
           "Can be saved: with --allow-padding; the copy will be padded to 3,080,192 bytes\nSHA-256: #short\n\n"
           "Path: %F/large.bin\nSize: 4,300,000 bytes\nFirmware image: yes\nSkin: no skin found in the skin region\n"
           "Can be saved: no, it is longer than 4,200,000 bytes\nSHA-256: #large\n"
        << "";
    // A file that cannot be opened gets an error object and its line on standard error, and makes
    // the status 1; files with no skin in their region show it as null.
    QTest::newRow("info as json")
        << QStringList{"--info", "--format", "json", "fw.bin", "short.bin", "large.bin", "notes.txt", "gone.bin"} << 1
        << "{\"firmware\":true,\"padding\":false,\"path\":\"fw.bin\",\"saveable\":true,\"sha256\":\"#fw\","
           "\"size\":3200000,\"skin\":null}\n"
           "{\"firmware\":true,\"padding\":true,\"path\":\"short.bin\",\"saveable\":true,\"sha256\":\"#short\","
           "\"size\":2000000,\"skin\":null}\n"
           "{\"firmware\":true,\"padding\":false,\"path\":\"large.bin\",\"reason\":\"it is longer than 4,200,000 "
           "bytes\",\"saveable\":false,\"sha256\":\"#large\",\"size\":4300000,\"skin\":null}\n"
           "{\"firmware\":false,\"padding\":false,\"path\":\"notes.txt\",\"reason\":\"no \\\"SMT07\\\" at offset 32\","
           "\"saveable\":false,\"sha256\":\"#notes\",\"size\":600,\"skin\":null}\n"
           "{\"error\":\"Cannot open file \\\"%F/gone.bin\\\". No such file or directory.\",\"path\":\"gone.bin\"}\n"
        << "Cannot open file \"%F/gone.bin\". No such file or directory.\n";
    // The digests of the files themselves, each named as given; notes.txt still gets its line, and
    // makes the status 1.
    QTest::newRow("info as sha256sum") << QStringList{"--info", "--format", "sha256sum", "fw.bin", "notes.txt"} << 1
                                       << "#fw  fw.bin\n#notes  notes.txt\n" << "";
    // One object per built-in skin, with the header's texts and the payload's size.
    QTest::newRow("skins as json")
        << QStringList{"--list-skins", "--format", "json"} << 0
        << "{\"date\":\"2010-6-18\",\"name\":\"MOLVEN\",\"size\":289451,\"text\":\"ui_rock_mideast\",\"version\":\"1.2.2\"}\n"
           "{\"date\":\"2010-10-27\",\"name\":\"QIRN\",\"size\":362013,\"text\":\"ScriptGUI\",\"version\":\"1.2.5\"}\n"
           "{\"date\":\"2010-11-28\",\"name\":\"PELUXA\",\"size\":532431,\"text\":\"ScriptGUI\",\"version\":\"1.2.4\"}\n"
           "{\"date\":\"2010-12-08\",\"name\":\"TESSARINE\",\"size\":365855,\"text\":\"ScriptGUI\",\"version\":\"1.2.4\"}\n"
        << "";
}

// Makes the files every row expects, replaces the placeholders in the expected streams and
// compares; JSON and sha256sum output is also checked by an independent reader.
void TBatchTest::forScripts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The files and their digests, worked out once for every row: hashing them is most of a
    // row's time.
    static const QHash<QString, QByteArray> images{{"fw", MakeImage(3'200'000)},
                                                   {"short", MakeImage(2'000'000)},
                                                   {"large", MakeImage(4'300'000)},
                                                   {"old", MakeImage(3'100'000)},
                                                   {"notes", QByteArray("notes\n").repeated(100)}};
    static const QByteArray own = MakeSkin(200'000);
    static const QByteArray skinned = ExpectedPatchedImage(images.value("fw"), EmbeddedPayload(TSkin::QIRN));
    // Both digests of each file: # of the file itself and @ of its copy with QIRN, plus $own and
    // $QIRN.
    static const QHash<QString, QString> fixedDigests = [] {
        QHash<QString, QString> found;
        for (auto image = images.cbegin(); image != images.cend(); ++image) {
            found.insert(QLatin1Char('#') + image.key(), Sha256Hex(image.value()));
            found.insert(QLatin1Char('@') + image.key(),
                         Sha256Hex(ExpectedPatchedImage(image.value(), EmbeddedPayload(TSkin::QIRN))));
        }
        found.insert(QStringLiteral("$own"), Sha256Hex(ExpectedPatchedImage(images.value("fw"), own)));
        found.insert(QStringLiteral("$QIRN"), Sha256Hex(EmbeddedPayload(TSkin::QIRN)));
        return found;
    }();
    // %F is added to a copy for this run, leaving the static table as it was.
    QHash<QString, QString> digests = fixedDigests;
    digests.insert(QStringLiteral("%F"), m_folder.path());
    // Every image is written as NAME.bin, notes as notes.txt; old.bin is written too, for the
    // no-clobber row.
    for (auto image = images.cbegin(); image != images.cend(); ++image)
        WriteFileOrFail(path(image.key() + (image.key() == QLatin1String("notes") ? ".txt" : ".bin")), image.value());
    WriteFileOrFail(path(QStringLiteral("odd\\na\rme.bin")), images.value("fw"));
    WriteFileOrFail(path(QStringLiteral("own.skin")), own);
    WriteFileOrFail(path(QStringLiteral("skinned.bin")), skinned);
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("done")));
    WriteFileOrFail(path(QStringLiteral("done/old.bin")), "an earlier copy");
    // No key is the start of another, so the placeholders can be replaced in any order the hash
    // gives.
    for (QString *stream : {&out, &err}) {
        for (auto digest = digests.cbegin(); digest != digests.cend(); ++digest)
            stream->replace(digest.key(), digest.value());
    }

    const TRun run = Run(arguments, m_folder.path());
    QVERIFY2(run.status >= 0, "the program did not end within 20 s");
    QCOMPARE(run.err, err);
    // Compared through FirstDifference rather than QCOMPARE, so a long mismatch reports where it
    // starts, followed by the whole output.
    QVERIFY2(run.out == out, qPrintable(FirstDifference(run.out.toUtf8(), out.toUtf8()) + "\n" + run.out));
    QCOMPARE(run.status, status);
    // done/old.bin, an earlier copy, survives every row, no-clobber or not.
    QCOMPARE(ReadFileBytes(path(QStringLiteral("done/old.bin"))), QByteArray("an earlier copy"));
    // Each line stands alone for a reader of JSON Lines...
    if (arguments.contains(QStringLiteral("json"))) {
        for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonParseError error{};
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8(), &error).isObject(), qPrintable(error.errorString() + line));
        }
    }
    // ...and sha256sum itself verifies its lines, where they were written.
    if (arguments.contains(QStringLiteral("sha256sum"))) {
        QProcess check;
        check.setWorkingDirectory(m_folder.path());
        // With --strict sha256sum fails on any line it cannot read, as well as on a digest that
        // does not match.
        check.start(QStringLiteral("sha256sum"), {QStringLiteral("--check"), QStringLiteral("--strict"), QStringLiteral("-")});
        check.write(run.out.toLocal8Bit());
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(20'000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(check.readAllStandardOutput() + check.readAllStandardError())));
    }
}

// The help fits 80 columns, each line checked, and names every option, with the short forms beside
// -q, -h and -v.
void TBatchTest::help()
{
    const TRun run = Run({"--help"}, m_folder.path());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QString());
    for (const QString &line : run.out.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    for (const char *option : {"--skin ", "--skin-file", "--extract-skin", "--output ", "--output-dir", "--allow-padding",
                               "--no-clobber", "--info", "--list-skins", "--format", "-q, --quiet", "-h, --help",
                               "-v, --version", "Exit status: 0"})
        QVERIFY2(run.out.contains(QLatin1String(option)), option);
}

void TBatchTest::leavesARunningWindowAlone()
{
    // A window runs (offscreen) with an image open, and QIRN staged as if its user had
    // chosen it. The window stages PELUXA for the image it opens only once it is up, after
    // its start-up cleared the staging file: waiting for that leaves no race with it.
    const QByteArray image = MakeImage(3'200'000);
    WriteFileOrFail(path(QStringLiteral("fw.bin")), image);
    QProcess window;
    window.setWorkingDirectory(m_folder.path());
    window.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), QStringList{QStringLiteral("fw.bin")});
    QVERIFY(window.waitForStarted(10'000));
    // The window is killed when the test ends, whether it passed or failed.
    const auto stop = qScopeGuard([&window] {
        window.kill();
        window.waitForFinished(10'000);
    });
    // QTRY polls until the window has staged PELUXA for its image, giving it up to 30 seconds to
    // start.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::PELUXA), 30'000);
    // Only after the window staged its own skin is QIRN staged, so a change seen later cannot come
    // from the window.
    StageSkin(TSkin::QIRN);
    const QStringList folderBefore = FolderEntries(DataFolder());

    // A save from the command line while the window runs, with a different skin from both staged
    // ones.
    const TRun run = Run({"--skin", "MOLVEN", "--output", "out.bin", "fw.bin"}, m_folder.path());
    QCOMPARE(run.status, 0);
    QCOMPARE(FileDifference(path(QStringLiteral("out.bin")), ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))),
             QString());
    // The staging file is still QIRN: the save neither used nor replaced it.
    QCOMPARE(ReadFileBytes(StagingFilePath()), EmbeddedPayload(TSkin::QIRN));
    QCOMPARE(FolderEntries(DataFolder()), folderBefore);
    // The window is still running after the save.
    QCOMPARE(window.state(), QProcess::Running);
}

// Each signal that ends a terminal's run: interrupt, termination and hang-up.
void TBatchTest::interruptedBetweenImages_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("kill") << int(SIGTERM);
    QTest::newRow("hang-up") << int(SIGHUP);
}

void TBatchTest::interruptedBetweenImages()
{
    QFETCH(int, signal);
    // On a FAT stick, where a copy is written under a temporary name, when one can be had.
    const TFatStick stick;
    // The output goes to a FAT volume when one can be had, and to done otherwise.
    const QString done = stick.unavailable.isEmpty() ? stick.mount() : path(QStringLiteral("done"));
    QVERIFY(QDir().mkpath(done));
    QStringList images;
    QByteArrayList contents;
    // Twelve images, each a byte longer than the one before, so each copy can be told apart and
    // the run outlasts the signal.
    for (int i = 0; i < 12; ++i) {
        contents << MakeImage(3'100'000 + i);
        images << QStringLiteral("fw%1.bin").arg(i);
        WriteFileOrFail(path(images.last()), contents.last());
    }
    QProcess program;
    program.setProcessEnvironment(EnvironmentWithoutDisplay());
    program.setWorkingDirectory(m_folder.path());
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), QStringList{"--skin", "QIRN", "--output-dir", done} + images);
    QVERIFY(program.waitForStarted(RunDeadlineMs));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(RunDeadlineMs);
        }
    });
    // The signal goes as soon as the first copy is told of, while the next is under way.
    QByteArray out;
    const QDeadlineTimer written(RunDeadlineMs);
    // SHA-256 closes the first image's report; the loop reads until it appears or the deadline
    // runs out.
    while (!out.contains("SHA-256") && program.waitForReadyRead(int(written.remainingTime())))
        out += program.readAllStandardOutput();
    QVERIFY2(out.contains("SHA-256"), "no image was written before the deadline");
    ::kill(pid_t(program.processId()), signal);
    // The run must end soon after the signal, once the image under way is whole.
    const bool stopped = program.waitForFinished(StopDeadlineMs);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(stopped, qPrintable(QStringLiteral("still running %1 ms after signal %2; said: %3")
                                     .arg(StopDeadlineMs).arg(signal).arg(err)));

    // Ended by the signal itself once the image under way was whole: a shell reports 128 + the
    // signal's number and stops a loop that ran the program.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    // QProcess reports a death by signal as CrashExit, with the signal's number as the exit code.
    QCOMPARE(program.exitCode(), signal);
    // One line on standard error says how many images were left unwritten.
    QVERIFY2(QRegularExpression(QStringLiteral("^Stopped: \\d+ of the images were not written\\.\n$")).match(err).hasMatch(),
             qPrintable(err));
    // What is there is whole, and nothing else: no temporary left beside the copies.
    const QStringList left = FolderEntries(done);
    // At least the first image was written, and not all twelve.
    QVERIFY2(!left.isEmpty() && left.size() < images.size(), qPrintable(left.join(QLatin1Char(' '))));
    for (const QString &name : left) {
        // Every name left must be an image of the call, with a whole copy: a temporary under
        // another name fails here.
        const qsizetype i = images.indexOf(name);
        QVERIFY2(i >= 0, qPrintable(name));
        QCOMPARE(FileDifference(done + QLatin1Char('/') + name, ExpectedPatchedImage(contents[i], EmbeddedPayload(TSkin::QIRN))),
                 QString());
    }
}

// The written column lists the copies in done once the run stops.
void TBatchTest::writeError_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("written"); // in the folder done

    const QString full = QStringLiteral("write error: No space left on device\n");
    // a.bin's copy is written; printing its report fails, the run stops, and b.bin is not written.
    QTest::newRow("a save: the copy written stays, the run ends there")
        << QStringList{"--skin", "QIRN", "--output-dir", "done", "a.bin", "b.bin"}
        << "Stopped: 1 of the images were not written.\n" + full << QStringList{"a.bin"};
    // --info writes no file; the failed write is its only message.
    QTest::newRow("info") << QStringList{"--info", "--format", "json", "a.bin", "b.bin"} << full << QStringList();
    QTest::newRow("help") << QStringList{"--help"} << full << QStringList();
}

// /dev/full refuses every write with "No space left on device", so the program's first print
// fails.
void TBatchTest::writeError()
{
    // Standard output on a full disk.
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QFETCH(QStringList, written);
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("no /dev/full to write to");
    WriteFileOrFail(path(QStringLiteral("a.bin")), MakeImage(3'100'000));
    WriteFileOrFail(path(QStringLiteral("b.bin")), MakeImage(3'200'000));
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("done")));
    QProcess program;
    program.setProcessEnvironment(EnvironmentWithoutDisplay());
    program.setWorkingDirectory(m_folder.path());
    // Standard output goes to /dev/full; standard error stays a pipe, so the message can be read.
    program.setStandardOutputFile(QStringLiteral("/dev/full"));
    program.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(20'000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
    // A failed write on standard output ends a run with status 1, whatever the mode.
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(FolderEntries(path(QStringLiteral("done"))), written);
    // MakeImage gives the same bytes for the same size, so a.bin's expected copy can be rebuilt
    // here.
    for (const QString &name : written)
        QCOMPARE(FileDifference(path(QStringLiteral("done/") + name),
                                ExpectedPatchedImage(MakeImage(3'100'000), EmbeddedPayload(TSkin::QIRN))),
                 QString());
}

// Each row gives environment variables under which the window cannot be shown, and the words the
// line must give.
void TBatchTest::windowWithoutADisplay_data()
{
    QTest::addColumn<QString>("display");  // DISPLAY, empty for none
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, empty for Qt's choice
    QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY, empty for none
    QTest::addColumn<QString>("why");      // what the line says between its fixed words

    // A display number with no server behind it, as DISPLAY stays after the session that
    // had it closed.
    int unused = 90;
    // An X server keeps a socket at /tmp/.X11-unix/X<n> for display :n; the first number from 90
    // up without one names a display with no server.
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    const QString gone = QStringLiteral(":%1").arg(unused);

    // With no DISPLAY set there is no display at all.
    QTest::newRow("no display") << QString() << QString() << QString() << "there is no display (DISPLAY is not set)";
    QTest::newRow("a display that is gone")
        << gone << "xcb" << QString()
        << QStringLiteral("the display could not be opened (could not connect to display %1)").arg(gone);
    // A platform plugin that does not exist, as Qt itself reports it.
    QTest::newRow("a platform that cannot be loaded")
        << gone << "nosuch" << QString()
        << "the display could not be opened (Could not find the Qt platform plugin \"nosuch\" in \"\")";
    // Qt's Wayland plugin gives up without a word: the line names what was tried.
    QTest::newRow("a Wayland compositor that is gone")
        << QString() << "wayland" << "wayland-gone"
        << "the display could not be opened (no platform plugin could connect to it; tried QT_QPA_PLATFORM=wayland, "
           "WAYLAND_DISPLAY=wayland-gone)";
}

// In each case the program prints one line on standard error and ends with status 1, with nothing
// on standard output and the data folder unmade.
void TBatchTest::windowWithoutADisplay()
{
    // Over ssh, in a service, or re-attached to a terminal whose display is gone: the window
    // cannot be shown, and the program says so in one line instead of being aborted by Qt,
    // and touches nothing.
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QString, wayland);
    QFETCH(QString, why);
    // Without Qt's Wayland plugin, that row cannot reach the case it tests.
    if (platform == QLatin1String("wayland")
        && !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so")))
        QSKIP("qt6-wayland is not installed: Qt has no Wayland platform here");
    WriteFileOrFail(path(QStringLiteral("fw.bin")), MakeImage(3'080'192));
    // The environment starts with no display, then gets only the variables the row gives.
    QProcessEnvironment environment = EnvironmentWithoutDisplay();
    if (!wayland.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const TRun run = Run({"fw.bin"}, m_folder.path(), environment);
    // 1, as for a refusal, not the 2 of a misuse.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QStringLiteral("Travenor_GUI cannot show its window: %1. Without one, --skin, --skin-file, "
                                     "--extract-skin, --info and --list-skins work; see --help.\n").arg(why));
    QVERIFY2(!QFileInfo::exists(DataFolder()), qPrintable(DataFolder()));
}

// QTEST_MAIN creates the application object the test runs in, then runs every test function in
// order.
QTEST_MAIN(TBatchTest)
#include "tst_batch.moc"
