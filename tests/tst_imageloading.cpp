// The image check and the reading of an image's head: what passes, what is refused, and
// that nothing that is not a regular file can make a read hang.

#include "Fixtures.h"
#include "ImageCheck.h"
#include "ImageHead.h"
#include "ImageLayout.h"
#include "ReskinError.h"
#include "SystemCalls.h"
#include "WorkingBuffers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Tests share ImageBuffer, the global buffer the reading functions fill, and m_folder, one
// temporary folder kept for the whole run. Each test therefore writes its own file names into that
// folder or overwrites image.bin.
class TImageLoadingTest : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before every test function.
    void init();

    void signatureTest_data();
    void signatureTest();

    void readsHead_data();
    void readsHead();
    void checkingKeepsOnlyWhatItChecks_data();
    void checkingKeepsOnlyWhatItChecks();

    void refusesWhatCannotBeRead_data();
    void refusesWhatCannotBeRead();

    void failedOpenLeavesBufferAlone();
    void failedReadGivesTheReason();

private:
    QTemporaryDir m_folder;
};

void TImageLoadingTest::init()
{
    // Puts a known 0xAA pattern over the first 64 bytes before each test, so
    // failedOpenLeavesBufferAlone can tell whether a failed open wrote anything there.
    std::memset(ImageBuffer, 0xAA, 64);
}

void TImageLoadingTest::signatureTest_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("supported");

    // 32 filler bytes and then "SMT07": the signature takes offsets 32 to 36, so 37 is the
    // smallest count that covers it.
    const QByteArray signed37 = QByteArray(32, 'x') + "SMT07";
    QTest::newRow("37 bytes ending in the signature") << signed37 << qint64(37) << true;
    // The buffer still holds the signature in this row. IsSupportedImage goes by the count it is
    // given, not by what happens to lie in the buffer.
    QTest::newRow("count of 36 never passes") << signed37 << qint64(36) << false;
    QTest::newRow("count of 0") << signed37 << qint64(0) << false;
    QTest::newRow("lower case") << QByteArray(32, 'x') + "smt07" << qint64(37) << false;
    QTest::newRow("one letter off") << QByteArray(32, 'x') + "SMT08" << qint64(37) << false;
    // With 31 filler bytes the signature starts at offset 31, and only offset 32 counts.
    QTest::newRow("signature one byte early") << QByteArray(31, 'x') + "SMT07x" << qint64(37) << false;
    QTest::newRow("long image") << MakeImage(4096) << qint64(4096) << true;
    QTest::newRow("long image, no signature") << MakeImage(4096, false) << qint64(4096) << false;
}

void TImageLoadingTest::signatureTest()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, count);
    QFETCH(bool, supported);
    // IsSupportedImage takes only a count and reads the bytes from ImageBuffer, so each row copies
    // its head there first.
    std::memcpy(ImageBuffer, head.constData(), static_cast<size_t>(head.size()));
    QCOMPARE(IsSupportedImage(count), supported);
}

void TImageLoadingTest::readsHead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("expectedCount");

    // An empty file reads as 0 bytes rather than failing.
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("36 bytes") << MakeImage(36) << qint64(36);
    QTest::newRow("37 bytes") << MakeImage(37) << qint64(37);
    QTest::newRow("exactly the buffer") << MakeImage(ImageBufferSize) << qint64(ImageBufferSize);
    // ReadImageHead stops at ImageBufferSize bytes: a longer file is read up to the buffer's end,
    // and the count says so.
    QTest::newRow("larger than the buffer") << MakeImage(ImageBufferSize + 12345) << qint64(ImageBufferSize);
}

void TImageLoadingTest::readsHead()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, expectedCount);
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, content);

    QCOMPARE(ReadImageHead(path), expectedCount);
    // The bytes read land at the start of ImageBuffer, in file order.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ImageBuffer), expectedCount),
             content.left(expectedCount));
}

// The rows cover an image that ends before the skin region, one that ends inside it, one that runs
// past it, and one longer than the buffer.
void TImageLoadingTest::checkingKeepsOnlyWhatItChecks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("expectedCount");

    QTest::newRow("100 bytes") << MakeImage(100) << qint64(100);
    QTest::newRow("into the skin region") << MakeImage(2'500'000) << qint64(2'500'000);
    QTest::newRow("past the skin region") << MakeImage(3'300'000) << qint64(3'300'000);
    QTest::newRow("larger than the buffer") << MakeImage(ImageBufferSize + 12345) << qint64(ImageBufferSize);
}

void TImageLoadingTest::checkingKeepsOnlyWhatItChecks()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, expectedCount);
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, content);
    // Frees the buffer's pages first, so pages touched by an earlier test do not count as resident
    // below.
    ReleaseWorkingBuffers();

    QByteArray digest;
    // CheckImageHead returns the count read and a SHA-256 digest of all those bytes, including the
    // bytes it does not keep.
    QCOMPARE(CheckImageHead(path, digest), expectedCount);
    QCOMPARE(digest, QCryptographicHash::hash(content.left(expectedCount), QCryptographicHash::Sha256));
    // The bytes the checks read are where ReadImageHead puts them...
    const auto kept = [&](qint64 from, qint64 to) {
        // A range is cut at the count, and an empty range compares as equal. For example, a
        // 100-byte image leaves kept(SkinRegionOffset, SkinRegionEnd) nothing to check.
        to = std::min(to, expectedCount);
        return from >= to ? QString() : FirstDifference(QByteArray(reinterpret_cast<const char *>(ImageBuffer) + from, to - from),
                                                        content.mid(from, to - from));
    };
    QCOMPARE(kept(0, 4096), QString());
    QCOMPARE(kept(SkinRegionOffset, SkinRegionEnd), QString());
    // ...and the others take no memory.
    QCOMPARE(ResidentPages(ImageBuffer + 4096, SkinRegionOffset - 4096), 0);
    QCOMPARE(ResidentPages(ImageBuffer + SkinRegionEnd, ImageBufferSize - SkinRegionEnd), 0);
}

namespace {

// The kinds of path that ReadImageHead must refuse without reading.
enum class TNotAFile { Missing, Folder, NamedPipe, Device, Socket };

} // namespace

void TImageLoadingTest::refusesWhatCannotBeRead_data()
{
    QTest::addColumn<TNotAFile>("kind");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing file") << TNotAFile::Missing << "No such file or directory";
    QTest::newRow("folder") << TNotAFile::Folder << "Is a directory";
    // A pipe and a device are refused with the program's own reason; the other rows carry the
    // system's text.
    QTest::newRow("named pipe") << TNotAFile::NamedPipe << "It is not a regular file";
    QTest::newRow("device") << TNotAFile::Device << "It is not a regular file";
    // Opening a socket file fails in the system with ENXIO, and this is its text.
    QTest::newRow("socket") << TNotAFile::Socket << "No such device or address";
}

void TImageLoadingTest::refusesWhatCannotBeRead()
{
    QFETCH(TNotAFile, kind);
    QFETCH(QString, reason);

    // Each row names its path after its data tag, so the rows do not meet in the shared folder.
    QString path = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()));
    switch (kind) {
    case TNotAFile::Missing:
        break;
    case TNotAFile::Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case TNotAFile::NamedPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case TNotAFile::Device:
        // A device that is always present and never ends when read.
        path = QStringLiteral("/dev/zero");
        break;
    case TNotAFile::Socket: {
        path = m_folder.filePath(QStringLiteral("socket"));
        // Binding a UNIX socket leaves a socket file at the path, and closing the socket leaves
        // that file in place.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // The zero-initialised address keeps a NUL after the name only if the name is shorter than
        // sun_path.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    }

    // In a child with a time limit: an open or a read that waits for ever fails here.
    const TChildOutcome outcome = RunInChild({.timeLimitSeconds = 5}, [&path] { ReadImageHead(path); });
    // Opening a named pipe for reading waits for a writer, which is why the read runs in a child
    // with a time limit.
    QVERIFY2(!outcome.timedOut, "opening waited");
    QVERIFY(outcome.finished);
    // The child reports the TReskinError message, which quotes the path as given (here already
    // absolute) followed by the row's reason.
    QCOMPARE(outcome.failure, QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

void TImageLoadingTest::failedOpenLeavesBufferAlone()
{
    // The 0xAA pattern that init wrote.
    const QByteArray before(reinterpret_cast<const char *>(ImageBuffer), 64);
    const QString relative = QStringLiteral("no-such-image.bin");
    QString failure;
    try {
        ReadImageHead(relative);
    } catch (const TReskinError &error) {
        failure = error.message();
    }
    // A relative name is reported by its full path.
    QCOMPARE(failure, QStringLiteral("Cannot open file \"%1\". No such file or directory")
                          .arg(QDir::current().absoluteFilePath(relative)));
    // A failed open must leave the buffer as it found it.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ImageBuffer), 64), before);
}

void TImageLoadingTest::failedReadGivesTheReason()
{
    // A stick that fails under the read: the system's reason, not a file "too short".
    const QString path = m_folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, MakeImage(3'080'192));
    // SystemCalls() is the table of system calls the reading code goes through. This pread fails
    // every read with EIO.
    SystemCalls().pread = [](int, void *, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // Puts the real calls back even when a check below returns early.
    const auto back = qScopeGuard([] { SystemCalls() = SystemCallsOfTheSystem(); });
    QString message;
    QString details;
    try {
        ReadImageHead(path);
    } catch (const TReskinError &error) {
        message = error.message();
        details = error.details();
    }
    // The short message stays generic, while details() carries the quoted path and the system's
    // reason.
    QCOMPARE(message, QStringLiteral("Stream read error"));
    QCOMPARE(details, QStringLiteral("\"%1\": Input/output error").arg(path));
}

QTEST_GUILESS_MAIN(TImageLoadingTest)
#include "tst_imageloading.moc"
