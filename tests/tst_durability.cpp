// The order in which a replacement reaches the disk, and what the failure of one system call
// leaves behind. The system calls go through a recording table: every call is logged, and
// one of them can be made to fail once.

#include "DataFolder.h"
#include "Fixtures.h"
#include "PatchedImageWriter.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"
#include "SystemCalls.h"
#include "TemporaryRecord.h"
#include "WorkingBuffers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class TFault {
    None,
    FsyncOfTheFile,
    CloseAfterFsync,
    Rename,
    ShortRead,
    ByteChangedOnDisk,
    FsyncOfTheRecord,
    FsyncOfTheFolder,
};

QStringList g_calls;
TFault g_fault = TFault::None;
bool g_faultDone = false;

// "folder", "record" (the record of pending temporaries) or "file" (the replacement).
QString Kind(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("?");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder");
    const QString opened = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (opened.endsWith(QLatin1Char('/') + QLatin1String(TemporaryRecordName)))
        return QStringLiteral("record");
    return QStringLiteral("file");
}

bool FailNow(TFault fault)
{
    if (g_fault != fault || g_faultDone)
        return false;
    g_faultDone = true;
    return true;
}

ssize_t Pread(int fd, void *buffer, size_t count, off_t offset)
{
    g_calls << QStringLiteral("pread");
    // The system may return fewer bytes than asked, here every time: the reader must ask again.
    if (count > 1000 && g_fault == TFault::ShortRead) {
        g_faultDone = true;
        count = 1000;
    }
    return ::pread(fd, buffer, count, offset);
}

ssize_t Pwrite(int fd, const void *data, size_t count, off_t offset)
{
    g_calls << (Kind(fd) == QLatin1String("record") ? QStringLiteral("pwrite record") : QStringLiteral("pwrite"));
    return ::pwrite(fd, data, count, offset);
}

int Fsync(int fd)
{
    const QString kind = Kind(fd);
    g_calls << QStringLiteral("fsync ") + kind;
    if ((kind == QLatin1String("file") && FailNow(TFault::FsyncOfTheFile))
        || (kind == QLatin1String("record") && FailNow(TFault::FsyncOfTheRecord))
        || (kind == QLatin1String("folder") && FailNow(TFault::FsyncOfTheFolder))) {
        errno = EIO;
        return -1;
    }
    const int flushed = ::fsync(fd);
    // A worn medium: what comes back from the disk is not what went to it.
    if (kind == QLatin1String("file") && FailNow(TFault::ByteChangedOnDisk)) {
        char byte = 0;
        if (::pread(fd, &byte, 1, 2'293'765) != 1)
            return -1;
        byte = char(byte ^ 0x10);
        if (::pwrite(fd, &byte, 1, 2'293'765) != 1)
            return -1;
    }
    return flushed;
}

int Close(int fd)
{
    const QString kind = Kind(fd);
    g_calls << QStringLiteral("close ") + kind;
    // A delayed write error: the descriptor is gone all the same, as with the real call.
    if (kind == QLatin1String("file") && g_calls.contains(QStringLiteral("fsync file"))
        && FailNow(TFault::CloseAfterFsync)) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return ::close(fd);
}

int Linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    g_calls << QStringLiteral("linkat");
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

int Rename(const char *from, const char *to)
{
    g_calls << QStringLiteral("rename");
    if (FailNow(TFault::Rename)) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

// The calls that decide durability, in order, each run of repeats kept once.
QStringList DurabilitySteps()
{
    static const QStringList watched{"pwrite",        "fsync file", "pwrite record", "fsync record",
                                     "linkat",        "rename",     "fsync folder"};
    QStringList steps;
    for (const QString &call : g_calls) {
        if (watched.contains(call) && (steps.isEmpty() || steps.last() != call))
            steps << call;
    }
    return steps;
}

} // namespace

class TDurabilityTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void order_data();
    void order();
    void failingCall_data();
    void failingCall();

private:
    QString run(bool save);
    QTemporaryDir m_folder;
    QString m_image;
    QString m_output;
};

void TDurabilityTest::init()
{
    DeleteStagingFile();
    for (const QString &name : FolderEntries(m_folder.path()))
        QVERIFY(QFile::remove(m_folder.filePath(name)));
    m_image = m_folder.filePath(QStringLiteral("image.bin"));
    m_output = m_folder.filePath(QStringLiteral("out.bin"));
    WriteFileOrFail(m_image, MakeImage(3'300'000));
    AcceptImage(m_image);
    StageSkin(TSkin::QIRN);
    g_calls.clear();
    g_fault = TFault::None;
    g_faultDone = false;
    SystemCalls() = {Pread, Pwrite, Fsync, Close, Linkat, Rename};
}

void TDurabilityTest::cleanup()
{
    SystemCalls() = SystemCallsOfTheSystem();
}

QString TDurabilityTest::run(bool save)
{
    try {
        if (save)
            WriteAcceptedImage(m_image, m_output);
        else
            StageSkin(TSkin::MOLVEN);
    } catch (const TReskinError &error) {
        return error.message();
    }
    return {};
}

void TDurabilityTest::order_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("the output of a save") << true;
    QTest::newRow("the staging file") << false;
}

void TDurabilityTest::order()
{
    QFETCH(bool, save);
    WriteFileOrFail(m_output, "an earlier save");

    QCOMPARE(run(save), QString());
    // Flushed after the last write, before it is named and before it replaces the target;
    // its name recorded and the record flushed before the file gets that name; the folder
    // flushed after the rename, so that the new name itself survives a power cut.
    QStringList expected{"pwrite", "fsync file", "pwrite record", "fsync record", "linkat", "rename", "fsync folder"};
    if (!g_calls.contains(QStringLiteral("linkat"))) // a file system without unnamed files: named at once
        expected = QStringList{"pwrite record", "fsync record", "pwrite", "fsync file", "rename", "fsync folder"};
    QCOMPARE(DurabilitySteps(), expected);
    // Once the file is renamed its entry is gone, and with it the record.
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath()));
}

void TDurabilityTest::failingCall_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<TFault>("fault");
    QTest::addColumn<QString>("failure"); // %T the target's path; empty for success

    const QString cannotCreate = QStringLiteral("Cannot create file \"%T\". Input/output error");
    for (const bool save : {true, false}) {
        const char *what = save ? "save" : "staging";
        QTest::addRow("%s: fsync fails", what) << save << TFault::FsyncOfTheFile << "Stream write error";
        QTest::addRow("%s: close of the flushed file fails", what) << save << TFault::CloseAfterFsync
                                                                  << "Stream write error";
        QTest::addRow("%s: rename fails", what) << save << TFault::Rename << cannotCreate;
        QTest::addRow("%s: the record of its name cannot be flushed", what) << save << TFault::FsyncOfTheRecord
                                                                            << "Stream write error";
    }
    // The rename is what replaces the output; what follows it cannot undo that.
    QTest::newRow("save: the folder cannot be flushed after the rename") << true << TFault::FsyncOfTheFolder
                                                                         << QString();
    QTest::newRow("save: one byte reads back changed")
        << true << TFault::ByteChangedOnDisk
        << "The copy written to \"%T\" did not read back the same; the disk may be failing. Nothing was replaced.";
    QTest::newRow("save: reads return fewer bytes than asked") << true << TFault::ShortRead << QString();
}

void TDurabilityTest::failingCall()
{
    QFETCH(bool, save);
    QFETCH(TFault, fault);
    QFETCH(QString, failure);

    const QString target = save ? m_output : StagingFilePath();
    const QString folder = save ? m_folder.path() : DataFolder();
    const QByteArray earlier = save ? QByteArray("an earlier save") : EmbeddedPayload(TSkin::QIRN);
    if (save)
        WriteFileOrFail(m_output, earlier);
    // No temporary is left behind; a staging that failed removes the staging file too.
    const QStringList after = save || failure.isEmpty() ? FolderEntries(folder) : QStringList();
    g_fault = fault;

    // Bytes of an earlier image and payload are still in the buffers: a read that stopped
    // short would let them through.
    std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t(0xA5));
    std::fill(std::begin(SkinBuffer), std::end(SkinBuffer), std::uint8_t(0x5A));

    const QString got = run(save);
    QVERIFY2(g_faultDone, "the fault was never reached");
    QCOMPARE(got, QString(failure).replace(QStringLiteral("%T"), target));
    QCOMPARE(FolderEntries(folder), after);
    QVERIFY(!QFileInfo::exists(TemporaryRecordPath())); // nothing is left pending
    if (!failure.isEmpty()) {
        if (save)
            QCOMPARE(ReadFileBytes(target), earlier);
        else // a staging that failed leaves no skin staged, rather than the earlier one
            QCOMPARE(ReadFileBytes(target), std::nullopt);
    } else {
        QCOMPARE(FirstDifference(*ReadFileBytes(target),
                                 ExpectedPatchedImage(*ReadFileBytes(m_image), EmbeddedPayload(TSkin::QIRN))),
                 QString());
    }
}

QTEST_GUILESS_MAIN(TDurabilityTest)
#include "tst_durability.moc"
