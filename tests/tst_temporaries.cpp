// Temporaries beside the file they are to replace: a kill leaves them only until the next
// start, which removes what the record of pending temporaries names and nothing else. Also
// the program's own files kept private whatever the umask, a refusal that says how to mend
// it, and failures that name the file and the system's reason.

#include "Batch.h"
#include "CallSteps.h"
#include "DataFolder.h"
#include "FatStick.h"
#include "Fixtures.h"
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
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The permission bits of what is at `path` (not followed), or -1 when nothing is there.
int ModeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(NativeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// Faults put into the system calls of SystemCalls.h. The files are told apart by the path
// /proc shows for the descriptor: the image, the staging file, the record, and the copy
// being built (any other).
enum class TSeamFault {
    None,
    WriteRunsOutOfSpace, // writes past `at` fail with ENOSPC
    WriteStoresNothing,  // writes past `at` store 0 bytes
    FlushFails,          // fsync of the copy fails with EIO
    ImageReadFails,      // reading the image fails with EIO
    ReadBackStopsAt,     // the copy reads back as if it ended at `at`
    ImageGrowsAt,        // the image grows by `grow` bytes when its read passes `at`
};

struct TSeam
{
    TSeamFault fault = TSeamFault::None;
    qint64 at = 0;
    qint64 grow = 0;
    QString image;   // canonical paths
    QString staging;
    bool done = false; // the fault was reached
} g_seam;

QString OpenedPath(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

bool IsTheCopy(int fd)
{
    const QString path = OpenedPath(fd);
    return path != g_seam.image && path != g_seam.staging
        && !path.endsWith(QLatin1Char('/') + QLatin1String(TemporaryRecordName));
}

ssize_t Pread(int fd, void *buffer, size_t count, off_t offset)
{
    const bool image = OpenedPath(fd) == g_seam.image;
    switch (g_seam.fault) {
    case TSeamFault::ImageReadFails:
        if (image) {
            g_seam.done = true;
            errno = EIO;
            return -1;
        }
        break;
    case TSeamFault::ReadBackStopsAt:
        if (!image && IsTheCopy(fd)) {
            g_seam.done = true;
            if (offset >= g_seam.at)
                return 0;
            count = std::min<size_t>(count, size_t(g_seam.at - offset));
        }
        break;
    case TSeamFault::ImageGrowsAt:
        if (image) {
            // In pieces of 1 MiB, so that the image can grow between two of them.
            count = std::min<size_t>(count, 1 << 20);
            if (!g_seam.done && offset + qint64(count) > g_seam.at) {
                g_seam.done = true;
                const int grower = ::open(NativeName(g_seam.image).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const QByteArray more(g_seam.grow, 'g');
                if (grower < 0 || ::write(grower, more.constData(), size_t(more.size())) != more.size())
                    qFatal("cannot grow the image");
                ::close(grower);
            }
        }
        break;
    default:
        break;
    }
    return ::pread(fd, buffer, count, offset);
}

ssize_t Pwrite(int fd, const void *data, size_t count, off_t offset)
{
    const bool full = g_seam.fault == TSeamFault::WriteRunsOutOfSpace || g_seam.fault == TSeamFault::WriteStoresNothing;
    if (full && IsTheCopy(fd) && offset + qint64(count) > g_seam.at) {
        if (offset < g_seam.at) // what still fits is stored, as on a disk that fills up
            count = size_t(g_seam.at - offset);
        else {
            g_seam.done = true;
            if (g_seam.fault == TSeamFault::WriteStoresNothing)
                return 0;
            errno = ENOSPC;
            return -1;
        }
    }
    return ::pwrite(fd, data, count, offset);
}

int Fsync(int fd)
{
    if (g_seam.fault == TSeamFault::FlushFails && IsTheCopy(fd)) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            g_seam.done = true;
            errno = EIO;
            return -1;
        }
    }
    return ::fsync(fd);
}

// Why a save or staging failed, with the details, or two empty strings.
struct TFailure
{
    QString message;
    QString details;
};

TFailure Attempt(const std::function<void()> &body)
{
    try {
        body();
    } catch (const TReskinError &error) {
        return {error.message(), error.details()};
    }
    return {};
}

// The names in `folder` that have the form of a temporary's.
QStringList TemporariesIn(const QString &folder)
{
    QStringList found;
    for (const QString &name : FolderEntries(folder)) {
        if (IsTemporaryName(NativeName(name)))
            found << name;
    }
    return found;
}

// What TForm1::FormCreate does when the program starts.
void StartUp()
{
    DeleteStagingFile();
    RemoveStagingLeftovers();
}

QString Refusal(const QString &path, const QString &mend)
{
    return QStringLiteral("Bad owner or permissions on \"%1\": other users can write to it. The chosen skin is kept "
                          "only in a folder and a file of your own that nobody else can write to. To mend it: %2")
        .arg(path, mend);
}

enum class TRecorded { OurFile, OddBytesInTheName, ALink, AnotherUsersFile, NoTemporaryName, NoTag, UpperCaseTag,
                       AFolder, Gone };

enum class TGarbage { NoNulAtAll, EntryCutShort, RelativePath, LongerThanPathMax, EmptyEntries };

// The folder a test "stick" is mounted at: a rename made there pulls it out first.
QByteArray g_stickMountPoint;

int RenameAfterPullingTheStick(const char *, const char *)
{
    ::umount2(g_stickMountPoint.constData(), MNT_DETACH);
    errno = EIO;
    return -1;
}

enum class TMend { GroupWritableFolder, WorldWritableStagingFile, FolderWithQuoteAndDollar };

} // namespace

class TTemporariesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void childSignalsIgnored_data();
    void childSignalsIgnored();
    void killedSaveLeavesNothingAfterStart_data();
    void killedSaveLeavesNothingAfterStart();
    void recordFormat();
    void recordedTemporaries_data();
    void recordedTemporaries();
    void garbledRecord_data();
    void garbledRecord();
    void privateWhateverTheUmask_data();
    void privateWhateverTheUmask();
    void refusalSaysHowToMend_data();
    void refusalSaysHowToMend();
    void failureNamesFileAndReason_data();
    void failureNamesFileAndReason();
    void fullFileSystem();
    void readBackShorterThanWritten_data();
    void readBackShorterThanWritten();
    void imageGrowsWhileRead_data();
    void imageGrowsWhileRead();
    void stickPulledOutDuringASave_data();
    void stickPulledOutDuringASave();

private:
    QString writeImage(const QByteArray &bytes);
    void useSeam(TSeamFault fault, qint64 at, qint64 grow = 0);
    QTemporaryDir m_folder;
    QByteArray m_dataHome;
};

void TTemporariesTest::initTestCase()
{
    QVERIFY2(m_folder.isValid(), qPrintable("cannot make the test folder: " + m_folder.errorString()));
    m_dataHome = qgetenv("XDG_DATA_HOME");
}

void TTemporariesTest::init()
{
    qputenv("XDG_DATA_HOME", m_dataHome);
    QDir(DataFolder()).removeRecursively();
    for (const QString &name : FolderEntries(m_folder.path())) {
        const QString path = m_folder.filePath(name);
        ::chmod(NativeName(path).constData(), 0700);
        QVERIFY(QFile::remove(path) || QDir(path).removeRecursively());
    }
    g_seam = {};
}

void TTemporariesTest::cleanup()
{
    SystemCalls() = SystemCallsOfTheSystem();
    qputenv("XDG_DATA_HOME", m_dataHome);
}

QString TTemporariesTest::writeImage(const QByteArray &bytes)
{
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, bytes);
    return path;
}

void TTemporariesTest::useSeam(TSeamFault fault, qint64 at, qint64 grow)
{
    g_seam.fault = fault;
    g_seam.at = at;
    g_seam.grow = grow;
    g_seam.image = QFileInfo(m_folder.filePath(QStringLiteral("image.bin"))).canonicalFilePath();
    g_seam.staging = QFileInfo(StagingFilePath()).canonicalFilePath();
    g_seam.done = false;
    SystemCalls() = {Pread, Pwrite, Fsync, ::close, ::linkat, ::rename};
}

void TTemporariesTest::childSignalsIgnored_data()
{
    QTest::addColumn<bool>("outputExists");
    QTest::newRow("a new output") << false;
    QTest::newRow("an output replaced") << true;
}

void TTemporariesTest::childSignalsIgnored()
{
    // Started by a launcher that ignores SIGCHLD: the program waits for no process of its
    // own, so staging and saving work as ever.
    QFETCH(bool, outputExists);
    const QByteArray image = MakeImage(3'300'000);
    const QString imagePath = writeImage(image);
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    if (outputExists)
        WriteFileOrFail(output, "an earlier save");

    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        ::signal(SIGCHLD, SIG_IGN);
        StageSkin(TSkin::MOLVEN);
        AcceptImage(imagePath);
        WriteAcceptedImage(imagePath, output);
    });
    QVERIFY(!outcome.timedOut);
    QCOMPARE(outcome.failure, QString());
    QVERIFY(outcome.finished);
    QCOMPARE(FileDifference(StagingFilePath(), EmbeddedPayload(TSkin::MOLVEN)), QString());
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::MOLVEN))), QString());
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"fw.bin", "image.bin"}));
    QCOMPARE(FolderEntries(DataFolder()), QStringList{"Script_GUI.BIN"});
}

void TTemporariesTest::killedSaveLeavesNothingAfterStart_data()
{
    QTest::addColumn<bool>("onFat");
    QTest::newRow("FAT stick: the copy is named from the start") << true;
    QTest::newRow("a folder with unnamed files: named just before the rename") << false;
}

void TTemporariesTest::killedSaveLeavesNothingAfterStart()
{
    QFETCH(bool, onFat);
    std::optional<TFatStick> stick;
    QString folder = m_folder.filePath(QStringLiteral("out"));
    if (onFat) {
        stick.emplace();
        if (!stick->unavailable.isEmpty())
            QSKIP(qPrintable(stick->unavailable));
        folder = stick->mount();
    } else {
        QVERIFY(QDir().mkpath(folder));
    }

    const QByteArray image = MakeImage(3'300'000);
    const QString imagePath = writeImage(image);
    const QString output = folder + QStringLiteral("/fw.bin");
    const QByteArray fresh = ExpectedPatchedImage(image, EmbeddedPayload(TSkin::TESSARINE));
    const QByteArray old = MakeImage(3'100'000, false);
    const auto save = [&] { WriteAcceptedImage(imagePath, output); };
    // fusefat refuses to rewrite a file that a rename put in place, but takes a new one.
    const auto putOld = [&] {
        QFile::remove(output);
        WriteFileOrFail(output, old);
    };
    AcceptImage(imagePath);

    // The steps of one whole save here; the output is the new one once the rename is made.
    putOld();
    StageSkin(TSkin::TESSARINE);
    QStringList calls;
    QCOMPARE(Attempt([&] { calls = RecordCalls(save); }).message, QString());
    const qsizetype placed = calls.indexOf(QStringLiteral("rename to fw.bin"));
    QVERIFY2(placed >= 0, qPrintable("no rename put the copy in place: " + calls.join(QStringLiteral(", "))));

    int leftBehind = 0; // kills after which a temporary was there until the start
    bool holdsOld = false; // the output was read back whole as the old image after the last kill
    for (const TKillPoint &point : KillPoints(calls)) {
        const QString when = QStringLiteral("killed %1").arg(point.name);
        if (!holdsOld)
            putOld();
        StageSkin(TSkin::TESSARINE);
        const TChildEnd end = KillChildAtCall(point.call, save, ChildDeadlineMs);
        QVERIFY2(!end.overdue, qPrintable(when + QStringLiteral(": the save was still at work after %1 ms").arg(ChildDeadlineMs)));
        QVERIFY2(point.call < calls.size() ? end.killedAtStep : end.finished,
                 qPrintable(when + ": the save took another way this time"));

        const auto now = ReadFileBytes(output);
        QVERIFY2(now, qPrintable(when));
        const QByteArray &expected = point.call > placed ? fresh : old;
        QVERIFY2(*now == expected, qPrintable(when + ": " + FirstDifference(*now, expected)));
        holdsOld = point.call <= placed;
        leftBehind += TemporariesIn(folder).isEmpty() ? 0 : 1;

        StartUp();
        QVERIFY2(FolderEntries(folder) == QStringList{"fw.bin"},
                 qPrintable(when + ": " + FolderEntries(folder).join(QLatin1Char(' '))));
        QVERIFY2(!QFileInfo::exists(TemporaryRecordPath()), qPrintable(when));
    }
    // The named copy is there until the rename: some kills must have left one.
    QVERIFY2(leftBehind >= 1, "no kill left a temporary: the start's removal was never put to work");
}

void TTemporariesTest::recordFormat()
{
    StageSkin(TSkin::QIRN);
    const QString first = m_folder.filePath(QStringLiteral(".fw.bin.a1.part"));
    const QString second = m_folder.filePath(QStringLiteral("line\nbreak/.fw.bin.b2.part"));
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("line\nbreak")));
    struct stat folder {};
    QCOMPARE(::stat(NativeName(m_folder.path()).constData(), &folder), 0);
    const QByteArray device = '#' + QByteArray::number(qulonglong(folder.st_dev), 16) + '\0';
    TTemporaryRecord record;
    record.Add(first);
    record.Add(second);
    // Full paths, each ended by a NUL byte and after the file system of its folder; private
    // to the user.
    QCOMPARE(ReadFileBytes(TemporaryRecordPath()), device + NativeName(first) + '\0' + device + NativeName(second) + '\0');
    QCOMPARE(ModeOf(TemporaryRecordPath()), 0600);
    // An entry leaves once nothing has its name on its file system, and not before.
    WriteFileOrFail(first, "a save's copy");
    record.Remove(first);
    QCOMPARE(ReadFileBytes(TemporaryRecordPath()), device + NativeName(first) + '\0' + device + NativeName(second) + '\0');
    QVERIFY(QFile::remove(first));
    record.Remove(first);
    QCOMPARE(ReadFileBytes(TemporaryRecordPath()), device + NativeName(second) + '\0');
    record.Remove(m_folder.filePath(QStringLiteral("never.recorded"))); // no failure, no change
    QCOMPARE(ReadFileBytes(TemporaryRecordPath()), device + NativeName(second) + '\0');
    // A name another file had already is forgotten whether or not that file is there.
    WriteFileOrFail(second, "not ours");
    record.Forget(second);
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));
    QCOMPARE(FolderEntries(DataFolder()), QStringList{"Script_GUI.BIN"});
}

void TTemporariesTest::recordedTemporaries_data()
{
    QTest::addColumn<TRecorded>("recorded");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("needsRoot");

    QTest::newRow("a temporary of the user's") << TRecorded::OurFile << QByteArray(".fw.bin.3kq9z.part") << true << false;
    QTest::newRow("a temporary whose name holds a line break and a byte that is not UTF-8")
        << TRecorded::OddBytesInTheName << QByteArray(".fw\nbin\xff.x1.part") << true << false;
    QTest::newRow("a link under a temporary's name") << TRecorded::ALink << QByteArray(".fw.bin.3kq9z.part") << false
                                                     << false;
    QTest::newRow("another user's file") << TRecorded::AnotherUsersFile << QByteArray(".fw.bin.3kq9z.part") << false
                                         << true;
    QTest::newRow("a name that is not a temporary's") << TRecorded::NoTemporaryName << QByteArray("fw.bin") << false
                                                      << false;
    QTest::newRow("a name without a tag") << TRecorded::NoTag << QByteArray(".fwbin.part") << false << false;
    QTest::newRow("a tag in capitals") << TRecorded::UpperCaseTag << QByteArray(".fw.bin.3KQ9Z.part") << false
                                       << false;
    QTest::newRow("a folder under a temporary's name") << TRecorded::AFolder << QByteArray(".fw.bin.3kq9z.part")
                                                       << false << false;
    QTest::newRow("a temporary already gone") << TRecorded::Gone << QByteArray(".fw.bin.3kq9z.part") << false
                                              << false;
}

void TTemporariesTest::recordedTemporaries()
{
    QFETCH(TRecorded, recorded);
    QFETCH(QByteArray, name);
    QFETCH(bool, removed);
    QFETCH(bool, needsRoot);
    if (needsRoot && !RunningAsRoot())
        QSKIP("giving a file to another user needs root");

    StageSkin(TSkin::QIRN);
    const QByteArray folder = NativeName(m_folder.path());
    const QByteArray path = folder + '/' + name;
    const QString elsewhere = m_folder.filePath(QStringLiteral("notes.txt"));
    WriteFileOrFail(elsewhere, "my notes");
    switch (recorded) {
    case TRecorded::ALink:
        QCOMPARE(::symlink(NativeName(elsewhere).constData(), path.constData()), 0);
        break;
    case TRecorded::AFolder:
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        break;
    case TRecorded::Gone:
        break;
    default: {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "part", 4), ssize_t(4));
        ::close(fd);
        if (recorded == TRecorded::AnotherUsersFile)
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        break;
    }
    }
    // The record as a killed save leaves it, written byte by byte: the path, a NUL.
    const QByteArray record = path + '\0';
    WriteFileOrFail(TemporaryRecordPath(), record);

    StartUp();
    struct stat info {};
    const bool there = ::lstat(path.constData(), &info) == 0;
    QCOMPARE(there, !removed && recorded != TRecorded::Gone);
    if (recorded == TRecorded::ALink)
        QVERIFY(S_ISLNK(info.st_mode));
    if (recorded == TRecorded::AFolder)
        QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(ReadFileBytes(elsewhere), QByteArray("my notes"));
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));
    QCOMPARE(FolderEntries(DataFolder()), QStringList());
}

void TTemporariesTest::garbledRecord_data()
{
    QTest::addColumn<TGarbage>("garbage");
    QTest::newRow("bytes without any NUL") << TGarbage::NoNulAtAll;
    QTest::newRow("an entry cut short") << TGarbage::EntryCutShort;
    QTest::newRow("a relative path") << TGarbage::RelativePath;
    QTest::newRow("a path longer than PATH_MAX") << TGarbage::LongerThanPathMax;
    QTest::newRow("empty entries") << TGarbage::EmptyEntries;
}

void TTemporariesTest::garbledRecord()
{
    QFETCH(TGarbage, garbage);
    StageSkin(TSkin::QIRN);
    // Files of the user's that the garbled bytes seem to name, and must not lose.
    const QString decoy = m_folder.filePath(QStringLiteral(".decoy.bin.abc.part"));
    const QString cutDecoy = m_folder.filePath(QStringLiteral(".decoy.bin.abc.pa"));
    WriteFileOrFail(decoy, "keep");
    WriteFileOrFail(cutDecoy, "keep");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder.path()));
    const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    QByteArray bytes;
    switch (garbage) {
    case TGarbage::NoNulAtAll:
        bytes = MakeImage(3000, false).replace('\0', 'x');
        break;
    case TGarbage::EntryCutShort:
        bytes = NativeName(decoy).chopped(2); // what a kill in the middle of a write leaves
        break;
    case TGarbage::RelativePath:
        bytes = QByteArray(".decoy.bin.abc.part") + '\0';
        break;
    case TGarbage::LongerThanPathMax:
        bytes = '/' + QByteArray(5000, 'a') + ".x.y.part" + '\0';
        break;
    case TGarbage::EmptyEntries:
        bytes = QByteArray(3, '\0');
        break;
    }
    WriteFileOrFail(TemporaryRecordPath(), bytes);
    // A later save records its temporary after the garbage, then is killed.
    const QString pending = m_folder.filePath(QStringLiteral(".fw.bin.k1.part"));
    TTemporaryRecord().Add(pending);
    WriteFileOrFail(pending, "a killed save's copy");

    StartUp();
    QVERIFY(!QFileInfo::exists(pending));
    QCOMPARE(ReadFileBytes(decoy), QByteArray("keep"));
    QCOMPARE(ReadFileBytes(cutDecoy), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));

    // The program goes on as ever.
    const QByteArray image = MakeImage(3'100'000);
    const QString imagePath = writeImage(image);
    StageSkin(TSkin::PELUXA);
    AcceptImage(imagePath);
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    QCOMPARE(Attempt([&] { WriteAcceptedImage(imagePath, output); }).message, QString());
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::PELUXA))), QString());
}

void TTemporariesTest::privateWhateverTheUmask_data()
{
    QTest::addColumn<uint>("mask");
    QTest::addColumn<int>("outputMode"); // a new output: 0666 less the umask
    QTest::newRow("umask 002") << 002u << 0664;
    QTest::newRow("umask 000") << 000u << 0666;
    QTest::newRow("umask 022") << 022u << 0644;
    QTest::newRow("umask 077") << 077u << 0600;
}

void TTemporariesTest::privateWhateverTheUmask()
{
    QFETCH(uint, mask);
    QFETCH(int, outputMode);

    // A data folder that does not exist yet: the program makes it, and its own folder.
    QTemporaryDir base;
    const QString data = base.path() + QStringLiteral("/data");
    qputenv("XDG_DATA_HOME", NativeName(data));
    const QByteArray image = MakeImage(3'200'000);
    const QString imagePath = writeImage(image);
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    const QString folder = DataFolder();

    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        ::umask(mode_t(mask));
        StageSkin(TSkin::QIRN);
        AcceptImage(imagePath);
        WriteAcceptedImage(imagePath, output); // refused if the staging file were not private
        TTemporaryRecord().Add(folder + QStringLiteral("/.fw.bin.z9.part")); // as a kill leaves it
    });
    QCOMPARE(outcome.failure, QString());
    QVERIFY(outcome.finished);
    QCOMPARE(ModeOf(data), 0700);
    QCOMPARE(ModeOf(folder), 0700);
    QCOMPARE(ModeOf(StagingFilePath()), 0600);
    QCOMPARE(ModeOf(TemporaryRecordPath()), 0600);
    QCOMPARE(ModeOf(output), outputMode);
    QCOMPARE(FileDifference(output, ExpectedPatchedImage(image, EmbeddedPayload(TSkin::QIRN))), QString());
    StartUp();
    QCOMPARE(FolderEntries(folder), QStringList());
}

void TTemporariesTest::refusalSaysHowToMend_data()
{
    QTest::addColumn<TMend>("unsafe");
    QTest::newRow("group-writable folder") << TMend::GroupWritableFolder;
    QTest::newRow("world-writable staging file") << TMend::WorldWritableStagingFile;
    QTest::newRow("folder whose path holds a quote and a dollar") << TMend::FolderWithQuoteAndDollar;
}

void TTemporariesTest::refusalSaysHowToMend()
{
    QFETCH(TMend, unsafe);
    QTemporaryDir base;
    if (unsafe == TMend::FolderWithQuoteAndDollar)
        qputenv("XDG_DATA_HOME", NativeName(base.path() + QStringLiteral("/it's $HOME")));
    const QString folder = DataFolder();
    const QString staging = StagingFilePath();
    const QString imagePath = writeImage(MakeImage(3'100'000));
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    StageSkin(TSkin::QIRN);
    AcceptImage(imagePath);
    const auto stage = [] { StageSkin(TSkin::MOLVEN); };
    const auto save = [&] { WriteAcceptedImage(imagePath, output); };

    QString expected;
    std::function<void()> refused = stage;
    switch (unsafe) {
    case TMend::GroupWritableFolder:
        QCOMPARE(::chmod(NativeName(folder).constData(), 0770), 0);
        expected = Refusal(folder, QStringLiteral("chmod 700 \"%1\"").arg(folder));
        break;
    case TMend::WorldWritableStagingFile:
        QCOMPARE(::chmod(NativeName(staging).constData(), 0646), 0);
        expected = Refusal(staging, QStringLiteral("chmod 600 \"%1\"").arg(staging));
        refused = save; // a staging replaces the file; a save reads it
        break;
    case TMend::FolderWithQuoteAndDollar:
        QCOMPARE(::chmod(NativeName(folder).constData(), 0777), 0);
        // In double quotes the shell would read $HOME: single quotes, each quote spelt '\''.
        expected = Refusal(folder, QStringLiteral("chmod 700 '%1/it'\\''s $HOME/Travenor_GUI'").arg(base.path()));
        break;
    }
    QCOMPARE(Attempt(refused).message, expected);
    QVERIFY(!QFileInfo::exists(output));

    // The command given mends it.
    const QString command = expected.mid(expected.indexOf(QLatin1String("To mend it: ")) + 12);
    QCOMPARE(RunQuietly(QStringLiteral("/bin/sh"), {"-c", command}), 0);
    QCOMPARE(Attempt(refused).message, QString());
    QCOMPARE(ModeOf(folder), 0700);
}

void TTemporariesTest::failureNamesFileAndReason_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<TSeamFault>("fault");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("details"); // %O the output's path, %I the image's, %S the staging file's

    QTest::newRow("save: no space left after 1,000,000 bytes")
        << true << TSeamFault::WriteRunsOutOfSpace << qint64(1'000'000) << "Stream write error"
        << "\"%O\": No space left on device";
    QTest::newRow("save: a write that stores nothing") << true << TSeamFault::WriteStoresNothing << qint64(2'500'000)
                                                       << "Stream write error" << "\"%O\": No space left on device";
    QTest::newRow("save: the flush fails") << true << TSeamFault::FlushFails << qint64(0) << "Stream write error"
                                           << "\"%O\": Input/output error";
    QTest::newRow("save: the image cannot be read") << true << TSeamFault::ImageReadFails << qint64(0)
                                                    << "Stream read error" << "\"%I\": Input/output error";
    QTest::newRow("staging: no space left") << false << TSeamFault::WriteRunsOutOfSpace << qint64(100'000)
                                            << "Stream write error" << "\"%S\": No space left on device";
}

void TTemporariesTest::failureNamesFileAndReason()
{
    QFETCH(bool, save);
    QFETCH(TSeamFault, fault);
    QFETCH(qint64, at);
    QFETCH(QString, message);
    QFETCH(QString, details);

    const QString imagePath = writeImage(MakeImage(3'300'000));
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::QIRN);
    AcceptImage(imagePath);
    useSeam(fault, at);

    const TFailure failure = save ? Attempt([&] { WriteAcceptedImage(imagePath, output); })
                                  : Attempt([] { StageSkin(TSkin::MOLVEN); });
    SystemCalls() = SystemCallsOfTheSystem();
    QVERIFY2(g_seam.done, "the fault was never reached");
    QCOMPARE(failure.message, message);
    QCOMPARE(failure.details, QString(details)
                                  .replace(QStringLiteral("%O"), output)
                                  .replace(QStringLiteral("%I"), imagePath)
                                  .replace(QStringLiteral("%S"), StagingFilePath()));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"fw.bin", "image.bin"}));
    // A staging that failed leaves no skin staged; a save leaves the staged one.
    QCOMPARE(FolderEntries(DataFolder()), save ? QStringList{"Script_GUI.BIN"} : QStringList());
}

void TTemporariesTest::fullFileSystem()
{
    // A real file system of 1 MiB, mounted in a child of its own (with a user namespace of its
    // own when not root), so that nothing outlives the child.
    const QByteArray image = MakeImage(3'300'000);
    const QString imagePath = writeImage(image);
    const QString mount = m_folder.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount));
    StageSkin(TSkin::QIRN);
    const QString output = mount + QStringLiteral("/fw.bin");

    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        if (!EnterOwnMountNamespace() || ::mount("tmpfs", NativeName(mount).constData(), "tmpfs", 0, "size=1m") != 0)
            throw TReskinError(QStringLiteral("no namespace"));
        WriteFileOrFail(output, "an earlier save");
        AcceptImage(imagePath);
        try {
            WriteAcceptedImage(imagePath, output);
        } catch (const TReskinError &) {
            // What a full disk leaves: the earlier save, and no temporary beside it.
            if (ReadFileBytes(output) != QByteArray("an earlier save") || FolderEntries(mount) != QStringList{"fw.bin"})
                throw TReskinError(QStringLiteral("the output was touched"));
            throw;
        }
    });
    if (outcome.failure == QLatin1String("no namespace"))
        QSKIP("cannot mount a small tmpfs here (no user or mount namespaces)");
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.failure, QStringLiteral("Stream write error"));
    QCOMPARE(outcome.details, QStringLiteral("\"%1\": No space left on device").arg(output));
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));
}

void TTemporariesTest::readBackShorterThanWritten_data()
{
    QTest::addColumn<qint64>("end"); // where the copy seems to end when read back
    QTest::newRow("reads back nothing") << qint64(0);
    QTest::newRow("stops at 1,000,000 bytes") << qint64(1'000'000);
    QTest::newRow("stops one byte short") << qint64(3'299'999);
}

void TTemporariesTest::readBackShorterThanWritten()
{
    QFETCH(qint64, end);
    const QString imagePath = writeImage(MakeImage(3'300'000));
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::PELUXA);
    AcceptImage(imagePath);
    useSeam(TSeamFault::ReadBackStopsAt, end);

    const TFailure failure = Attempt([&] { WriteAcceptedImage(imagePath, output); });
    SystemCalls() = SystemCallsOfTheSystem();
    QVERIFY2(g_seam.done, "the copy was never read back");
    QCOMPARE(failure.message, QStringLiteral("The copy written to \"%1\" did not read back the same; the disk may be "
                                             "failing. Nothing was replaced.")
                                  .arg(output));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"fw.bin", "image.bin"}));
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));
}

void TTemporariesTest::imageGrowsWhileRead_data()
{
    QTest::addColumn<qint64>("at");   // how far the read is when the image grows
    QTest::addColumn<qint64>("grow"); // by how many bytes
    QTest::newRow("one byte, at the first read") << qint64(0) << qint64(1);
    QTest::newRow("a megabyte, halfway") << qint64(1'600'000) << qint64(1'000'000);
    QTest::newRow("one byte, at the last read") << qint64(3'199'999) << qint64(1);
}

void TTemporariesTest::imageGrowsWhileRead()
{
    QFETCH(qint64, at);
    QFETCH(qint64, grow);
    const QString imagePath = writeImage(MakeImage(3'200'000));
    const QString output = m_folder.filePath(QStringLiteral("fw.bin"));
    WriteFileOrFail(output, "an earlier save");
    StageSkin(TSkin::QIRN);
    AcceptImage(imagePath);
    useSeam(TSeamFault::ImageGrowsAt, at, grow);

    const TFailure failure = Attempt([&] { WriteAcceptedImage(imagePath, output); });
    SystemCalls() = SystemCallsOfTheSystem();
    QVERIFY2(g_seam.done, "the image never grew");
    QCOMPARE(QFileInfo(imagePath).size(), 3'200'000 + grow);
    QCOMPARE(failure.message,
             QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(imagePath));
    QCOMPARE(ReadFileBytes(output), QByteArray("an earlier save"));
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"fw.bin", "image.bin"}));
}

void TTemporariesTest::stickPulledOutDuringASave_data()
{
    QTest::addColumn<bool>("fromTheWindow"); // else from the command line
    QTest::newRow("the window's save") << true;
    QTest::newRow("the command line's save") << false;
}

void TTemporariesTest::stickPulledOutDuringASave()
{
    // The copy is named on the stick, then the stick goes as it is moved into place: the
    // temporary stays on the stick, where nothing can reach it now. The window keeps it in
    // its record, and a start once the stick is back removes it; the command line names it.
    QFETCH(bool, fromTheWindow);
    const QString store = m_folder.filePath(QStringLiteral("stick-content"));
    const QString stick = m_folder.filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(store) && QDir().mkpath(stick));
    const QByteArray image = MakeImage(3'100'000);
    const QString imagePath = writeImage(image);
    const QString output = stick + QStringLiteral("/fw.bin");
    const QString record = TemporaryRecordPath();
    const auto onTheStick = [&store] {
        return QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 30}, [&] {
        if (!EnterOwnMountNamespace()
            || ::mount("stick", NativeName(store).constData(), "tmpfs", 0, "size=16m") != 0
            || ::mount(NativeName(store).constData(), NativeName(stick).constData(), nullptr, MS_BIND, nullptr) != 0)
            throw TReskinError(QStringLiteral("SKIP: no mount namespace of its own to mount a stick in"));
        g_stickMountPoint = NativeName(stick);
        QString failure;
        QString said;
        if (fromTheWindow) {
            StageSkin(TSkin::QIRN);
            AcceptImage(imagePath);
            SystemCalls().rename = RenameAfterPullingTheStick;
            failure = Attempt([&] { WriteAcceptedImage(imagePath, output); }).message;
        } else {
            SystemCalls().rename = RenameAfterPullingTheStick;
            TBatchSave request;
            request.skin = TSkin::QIRN;
            request.output = output;
            request.images = QStringList{imagePath};
            // What the command line would print on standard error, in its order.
            const auto say = [&said](const QString &words) { said += words + QLatin1Char('\n'); };
            const int status = RunBatchSave(request, {.copy = [&](const TCopyReport &copy) { say(copy.error); },
                                                      .info = {},
                                                      .failure = say,
                                                      .stopAsked = {}});
            if (status != 1)
                throw TReskinError(QStringLiteral("the command line ended with %1").arg(status));
        }
        SystemCalls() = SystemCallsOfTheSystem();
        // The stick as it was pulled out: its temporary is there, the output is not.
        const QStringList left = onTheStick();
        if (left.size() != 1 || !IsTemporaryName(NativeName(left.first())))
            throw TReskinError(QStringLiteral("the stick holds: %1").arg(left.join(QLatin1Char(' '))));
        const QString temporary = stick + QLatin1Char('/') + left.first();
        const QString cannotCreate = QStringLiteral("Cannot create file \"%1\". %2").arg(output, SystemReason(EIO));
        if (!fromTheWindow) {
            const QString expected = ErrorBoxText(cannotCreate)
                + QStringLiteral("\nThe temporary file \"%1\" could not be removed (its folder is no longer on the "
                                 "disk it was made on); remove it once its disk is back.\n")
                      .arg(temporary);
            if (said != expected)
                throw TReskinError(QStringLiteral("the command line said:\n%1\nnot:\n%2").arg(said, expected));
            return;
        }
        if (failure != cannotCreate)
            throw TReskinError(QStringLiteral("the save said: %1").arg(failure));
        const auto recorded = [&] {
            return ReadFileBytes(record).value_or(QByteArray()).contains(NativeName(temporary) + '\0');
        };
        if (!recorded())
            throw TReskinError(QStringLiteral("the record lost the temporary"));
        // A start while the stick is away keeps the entry; once it is back, the temporary
        // goes, and the record with it.
        StartUp();
        if (!recorded())
            throw TReskinError(QStringLiteral("a start without the stick dropped the entry"));
        if (::mount(NativeName(store).constData(), NativeName(stick).constData(), nullptr, MS_BIND, nullptr) != 0)
            throw TReskinError(QStringLiteral("cannot put the stick back"));
        StartUp();
        if (!onTheStick().isEmpty() || QFileInfo::exists(record))
            throw TReskinError(QStringLiteral("the start with the stick back left: %1; record there: %2")
                                   .arg(onTheStick().join(QLatin1Char(' ')))
                                   .arg(QFileInfo::exists(record)));
    });
    if (outcome.failure.startsWith(QLatin1String("SKIP: ")))
        QSKIP(qPrintable(outcome.failure.mid(6)));
    QCOMPARE(outcome.failure, QString());
    QVERIFY(outcome.finished);
    QCOMPARE(ReadFileBytes(imagePath), std::optional(image));
}

QTEST_GUILESS_MAIN(TTemporariesTest)
#include "tst_temporaries.moc"
