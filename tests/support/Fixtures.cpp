/*
 * Helpers the tests share. They make and read fixture files through the bytes of their names, and
 * build signed images and skins. They drive a save the way the window does, AcceptImage and then
 * WriteAcceptedImage, and turn its failure into a message. They compare bytes and run a body under
 * limits: in a forked child, under a lowered file size limit, or in a private mount namespace.
 * LastOpenedImage is what AcceptImage leaves for WriteAcceptedImage, so a save sees the facts read
 * for its image only when the accept of the same path came last.
 */
#include "Fixtures.h"

#include "ConfirmedSave.h"
#include "FileName.h"
#include "ImageHead.h"
#include "PatchedImageWriter.h"
#include "ReskinError.h"
#include "StagingFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The layout as the receiver defines it, written out here rather than taken from the
// program's headers: a test that used the program's own constants would move with them.
constexpr qint64 SignatureAt = 32;
constexpr qint64 RegionStart = 2'293'760; // 0x230000
constexpr qint64 RegionLength = 786'432;  // 0xC0000
// RegionStart + RegionLength: 2'293'760 + 786'432 = 3'080'192.
constexpr qint64 RegionEnd = 3'080'192;

} // namespace

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

// QT_QPA_PLATFORM is forced to xcb and both display variables are removed, so a Qt program started
// with this environment has no display to connect to.
QProcessEnvironment EnvironmentWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

int RunQuietly(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // Gives -1 when the tool cannot start, runs past 30 s or crashes; otherwise its exit code. Its
    // output and errors are discarded.
    if (!tool.waitForFinished(30'000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    return tool.exitCode();
}

void ClearForASave(const QString &folder)
{
    // The staging file goes as well, so a save never finds one left over from an earlier test.
    DeleteStagingFile();
    EmptyFolder(folder);
}

void EmptyFolder(const QString &folder)
{
    for (const QString &name : FolderEntries(folder)) {
        std::error_code failure;
        std::filesystem::remove_all(std::filesystem::path(NativeName(folder + QLatin1Char('/') + name).toStdString()),
                                    failure);
        // Any entry that cannot be removed stops the whole run, so no later test works in a folder
        // that is not empty.
        if (failure)
            qFatal("cannot empty the test folder %s: %s", qPrintable(ShownName(folder)), failure.message().c_str());
    }
}

QString WriteTestImage(const QTemporaryDir &folder, const QByteArray &bytes)
{
    const QString path = folder.filePath(QStringLiteral("image.bin"));
    WriteFileOrFail(path, bytes);
    return path;
}

// Returns an empty string when the write succeeds. Only a TReskinError becomes a message; any
// other exception passes through.
QString WriteOrFailure(const QString &image, const QString &output)
{
    try {
        WriteAcceptedImage(image, output);
    } catch (const TReskinError &error) {
        return error.message();
    }
    return {};
}

QString SaveOrFailure(const QString &image, const QString &output)
{
    AcceptImage(image);
    return WriteOrFailure(image, output);
}

QByteArray MakeImage(qint64 size, bool signed_)
{
    QByteArray image(size, Qt::Uninitialized);
    // Through the pointer: QByteArray's operator[] checks for sharing at every byte, which a
    // sanitizer's build makes slow for images of megabytes.
    char *bytes = image.data();
    // Byte i is (7·i + i/251) & 0xFF; for example, i = 251 gives 1757 + 1 = 1758, and 1758 & 0xFF
    // = 222. The i/251 term breaks the period of 256 that 7·i alone would have.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    // The signature is written only when the image holds its 5 bytes at offset 32, so the image
    // must be at least 37 bytes.
    if (signed_ && size >= SignatureAt + 5)
        image.replace(SignatureAt, 5, QByteArray("SMT07"));
    return image;
}

// Both by the name's bytes (NativeName): QFile would write, or read, another file when a
// name is not UTF-8.
void WriteFileOrFail(const QString &path, const QByteArray &bytes)
{
    // The mode 0666 passes through the umask, and O_TRUNC leaves no tail from an older fixture.
    // The QFile takes over the descriptor and closes it; the flush makes a failed write show
    // before that happens.
    const int fd = ::open(NativeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) || file.write(bytes) != bytes.size()
        || !file.flush())
        qFatal("cannot write fixture %s", qPrintable(ShownName(path)));
}

// Returns nullopt only when the file cannot be opened.
std::optional<QByteArray> ReadFileBytes(const QString &path)
{
    const int fd = ::open(NativeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    return file.readAll();
}

QByteArray EmbeddedPayload(TSkin skin)
{
    QFile resource(PayloadResourcePath(skin));
    if (!resource.open(QIODevice::ReadOnly))
        qFatal("payload resource missing");
    return resource.readAll();
}

QByteArray MakeSkin(qint64 size, const QByteArray &name, const QByteArray &version, const QByteArray &date)
{
    const auto bigEndian = [](quint32 value) {
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    const auto text = [](const QByteArray &words) {
        const QByteArray field = words + '\0';
        return field + QByteArray(16 - field.size(), '\xff');
    };
    // The header is 128 bytes: 4 fixed bytes, three big-endian words, three 16-byte text fields
    // and 64 bytes of 0xFF. The first word is size - 16, so a skin of 1000 bytes records 984. A
    // text field stays 16 bytes only when its words are at most 15 bytes long.
    QByteArray skin = QByteArray("\x0e\xf1\x01\x00", 4) + bigEndian(quint32(size - 16)) + bigEndian(quint32(RegionLength))
        + bigEndian(0x5EED0001) + text(name) + text(version) + text(date) + QByteArray(64, '\xff');
    skin.reserve(size);
    for (qint64 i = skin.size(); i < size; ++i)
        skin.append(static_cast<char>((i * 13 + i / 509) & 0xFF));
    return skin;
}

namespace {

// The image the last AcceptImage opened, as the window keeps it.
TImageFacts &LastOpenedImage()
{
    // A single object for the whole process; a forked child starts from the parent's copy.
    static TImageFacts image;
    return image;
}

} // namespace

void AcceptImage(const QString &path)
{
    // Set to an unopened image first, so when reading the head throws, the facts kept are those of
    // a failed open and not the previous image's.
    LastOpenedImage() = UnopenedImage(path);
    try {
        LastOpenedImage() = InspectImage(path, ReadImageHead(path));
    } catch (const TReskinError &) {
    }
}

void ForgetOpenedImage()
{
    LastOpenedImage() = {};
}

TSaveResult WriteAcceptedImage(const QString &imagePath, const QString &outputPath)
{
    // Another path than the one opened last is a file whose open failed, as in the window.
    const TImageFacts image = LastOpenedImage().path == imagePath ? LastOpenedImage() : UnopenedImage(imagePath);
    return WritePatchedImage(ConfirmSave(image).confirmed, outputPath);
}

QString FirstDifference(const QByteArray &actual, const QByteArray &expected)
{
    // A byte difference within the common length is reported before a length difference, so a
    // cut-short copy with a correct start reports "lengths …".
    const qsizetype common = std::min(actual.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (actual[i] != expected[i])
            return QStringLiteral("first difference at %1: 0x%2 != 0x%3")
                .arg(i)
                .arg(static_cast<unsigned char>(actual[i]), 2, 16, QLatin1Char('0'))
                .arg(static_cast<unsigned char>(expected[i]), 2, 16, QLatin1Char('0'));
    }
    if (actual.size() != expected.size())
        return QStringLiteral("lengths %1 and %2").arg(actual.size()).arg(expected.size());
    return {};
}

QString FileDifference(const QString &path, const QByteArray &expected)
{
    const std::optional<QByteArray> actual = ReadFileBytes(path);
    if (!actual)
        return QStringLiteral("cannot read %1").arg(path);
    return FirstDifference(*actual, expected);
}

QByteArray ExpectedPatchedImage(const QByteArray &image, const QByteArray &payload)
{
    QByteArray expected = image;
    // A shorter image is padded with zeros up to RegionEnd. For example, 2'500'000 bytes grow to
    // 3'080'192. Then the whole region is cleared and the payload is laid at its start.
    if (expected.size() < RegionEnd)
        expected.append(QByteArray(RegionEnd - expected.size(), '\0'));
    expected.replace(RegionStart, RegionLength, QByteArray(RegionLength, '\0'));
    expected.replace(RegionStart, payload.size(), payload);
    return expected;
}

QStringList FolderEntries(const QString &folder)
{
    // Read as bytes: QDir would give a name that is not UTF-8 as another one.
    QStringList names;
    std::error_code failure;
    // Errors go to `failure`, which is not checked, so a missing folder gives an empty list. The
    // names are sorted, so the order does not depend on the directory.
    for (const auto &entry : std::filesystem::directory_iterator(NativeName(folder).toStdString(), failure))
        names << NameFromNative(QByteArray::fromStdString(entry.path().filename().native()));
    names.sort();
    return names;
}

namespace {

void SetFileSizeLimit(qint64 limit)
{
    rlimit current {};
    ::getrlimit(RLIMIT_FSIZE, &current);
    // A negative limit lifts the soft limit back to the hard one.
    current.rlim_cur = limit < 0 ? current.rlim_max : static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_FSIZE, &current);
}

} // namespace

bool EnterOwnMountNamespace()
{
    const auto say = [](const char *file, const QByteArray &line) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool said = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
        if (fd >= 0)
            ::close(fd);
        return said;
    };
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    if (::geteuid() != 0) {
        // Without root, a new user namespace is needed to get a mount namespace. Only the current
        // uid and gid are mapped, each to itself, and setgroups must be denied before the kernel
        // lets an unprivileged process write gid_map.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !say("/proc/self/setgroups", "deny")
            || !say("/proc/self/uid_map", uid + ' ' + uid + " 1") || !say("/proc/self/gid_map", gid + ' ' + gid + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Making every mount private means mounts made in this namespace do not spread to the host's
    // namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The child reports through a pipe, writing "ok:" or "failed:" followed by the message and
// details. It exits with 3 when it cannot drop to nobody and with 4 when the report is not written
// whole, so finished means the body ran and reported.
TChildOutcome RunInChild(const TChildLimits &limits, const std::function<void()> &body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        qFatal("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        // Only root can change its ids; a run that is not root goes on as itself.
        if (limits.unprivileged && ::geteuid() == 0) {
            const gid_t nogroup = 65534;
            if (::setgroups(1, &nogroup) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        // The default action of SIGALRM ends the child by that signal, and timedOut tests for
        // exactly this.
        if (limits.timeLimitSeconds > 0)
            ::alarm(limits.timeLimitSeconds);
        if (limits.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            SetFileSizeLimit(limits.fileSizeLimit);
        }
        QByteArray report("ok:");
        try {
            body();
        } catch (const TReskinError &error) {
            // The message, then its details after a NUL byte, which neither holds.
            report = "failed:" + error.message().toUtf8() + '\0' + error.details().toUtf8();
        }
        const ssize_t written = ::write(channel[1], report.constData(), static_cast<size_t>(report.size()));
        ::_exit(written == report.size() ? 0 : 4);
    }
    ::close(channel[1]);
    QByteArray report;
    char chunk[512];
    ssize_t got;
    // The parent closed its write end first, so this read sees end of file once the child exits.
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    TChildOutcome outcome;
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    // A child that died before reporting leaves an empty report: failure stays empty and finished
    // is false.
    if (report.startsWith("failed:")) {
        const QList<QByteArray> parts = report.mid(7).split('\0');
        outcome.failure = QString::fromUtf8(parts.value(0));
        outcome.details = QString::fromUtf8(parts.value(1));
    }
    return outcome;
}

QString RunUnderFileSizeLimit(qint64 limit, const std::function<void()> &body)
{
    // The same limit applied in this process. The signal handler and the limit are restored after
    // the body, whether it returned or raised a TReskinError.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    SetFileSizeLimit(limit);
    QString failure;
    try {
        body();
    } catch (const TReskinError &error) {
        failure = error.message();
    }
    SetFileSizeLimit(-1);
    ::signal(SIGXFSZ, previous);
    return failure;
}

qsizetype ResidentPages(const std::uint8_t *bytes, std::int64_t size)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Counts only whole pages within the range, with the same rounding as Release in
    // WorkingBuffers. This lets a test check that released pages are no longer resident. Bit 0 of
    // each mincore byte marks a resident page, and -1 means mincore failed.
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes) + std::uintptr_t(size)) & ~(page - 1);
    if (end <= start)
        return 0;
    std::vector<unsigned char> resident((end - start) / page);
    if (::mincore(reinterpret_cast<void *>(start), end - start, resident.data()) != 0)
        return -1;
    return std::count_if(resident.begin(), resident.end(), [](unsigned char pages) { return pages & 1; });
}
