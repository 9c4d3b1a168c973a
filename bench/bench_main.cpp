// Measures the program against plain baselines. On a shared machine the order of runs alone
// moves a ratio, so every comparison runs as interleaved pairs (program, baseline, program,
// baseline, ...) and reports the median of the per-pair ratios with its quartiles:
//   - saving a patched 4,000,000-byte image (read back included) against the usual tools'
//     way of doing the same work: copy the file, patch the region in place, flush, drop the
//     cache, read it back and compare;
//   - the same save against that baseline without its read-back, which shows what the
//     read-back costs, and against the baseline that also takes the SHA-256 of what it read
//     back (the program shows it after a save), which shows what that digest costs;
//   - start-up, from process start to the first painted main window of the real program
//     (RunTravenor, as main() runs it), against an empty window of the same size and a
//     window with one captioned button;
//   - peak memory with an image opened through the real open dialog, against those windows.
// Start-up and memory are measured in child processes, since a process can create its
// application object only once. Nothing here touches the real home folder.
//
//   travenor_bench [PAIRS]     (default 21 pairs)

#include "ConfirmedSave.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "ImageLayout.h"
#include "PatchedImageWriter.h"
#include "Program.h"
#include "SkinCatalogue.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString g_program;
QTemporaryDir *g_folder = nullptr;
TConfirmedSave g_confirmed; // the save the benchmark repeats

QString Path(const char *name)
{
    return g_folder->filePath(QLatin1String(name));
}

double Seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

double TimeOf(const std::function<void()> &work)
{
    const Clock::time_point start = Clock::now();
    work();
    return Seconds(Clock::now() - start);
}

// The value at fraction `at` (0 to 1) of the sorted values, interpolated.
double Quantile(std::vector<double> values, double at)
{
    std::sort(values.begin(), values.end());
    const double position = at * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

struct TPairs
{
    std::vector<double> program;
    std::vector<double> baseline;
};

void Report(const char *what, const TPairs &pairs, double scale, const char *unit, double aim)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < pairs.program.size(); ++i)
        ratios.push_back(pairs.program[i] / pairs.baseline[i]);
    const double median = Quantile(ratios, 0.5);
    std::printf("%-52s %8.2f %s vs %8.2f %s  ratio %.3f (quartiles %.3f to %.3f, %zu pairs)", what,
                Quantile(pairs.program, 0.5) * scale, unit, Quantile(pairs.baseline, 0.5) * scale, unit, median,
                Quantile(ratios, 0.25), Quantile(ratios, 0.75), ratios.size());
    if (aim > 0)
        std::printf("  aim <= %.1f: %s", aim, median <= aim ? "met" : "MISSED");
    std::printf("\n");
}

// ----- the save ---------------------------------------------------------------------------

void PrepareSaveInputs()
{
    QByteArray image(4'000'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13);
    image.replace(SignatureOffset, 5, QByteArray("SMT07"));
    QFile file(Path("image.bin"));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        qFatal("cannot write the benchmark image");
    file.close();
    StageSkin(TSkin::PELUXA);
    // Opened, accepted and confirmed as the window does it, so that a save may write it.
    g_confirmed = ConfirmSave(InspectImage(Path("image.bin"), ReadImageHead(Path("image.bin")))).confirmed;
}

void WriteAll(int fd, const char *data, std::size_t count, off_t offset)
{
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, data, count, offset);
        if (put <= 0)
            qFatal("baseline write failed");
        data += put;
        count -= static_cast<std::size_t>(put);
        offset += put;
    }
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("baseline read failed");
    return file.readAll();
}

void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(fd);
    ::close(fd);
}

enum class TBaseline { Plain, ReadBack, ReadBackAndSha256 };

// The usual tools' way: copy the file, write the payload and the zero tail into its region
// in place, flush it; with a read-back, drop its cached pages, read it back and compare,
// and for the last reference also take the SHA-256 of what was read, as sha256sum would.
void PlainPatch(const QString &image, const QString &output, TBaseline kind)
{
    const bool readBack = kind != TBaseline::Plain;
    const QByteArray bytes = ReadAll(image);
    const QByteArray payload = ReadAll(StagingFilePath());
    const QByteArray tail(SkinRegionLength - payload.size(), '\0');
    const int fd = ::open(QFile::encodeName(output).constData(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0);
    WriteAll(fd, payload.constData(), static_cast<std::size_t>(payload.size()), SkinRegionOffset);
    WriteAll(fd, tail.constData(), static_cast<std::size_t>(tail.size()), SkinRegionOffset + payload.size());
    ::fsync(fd);
    if (readBack) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        QByteArray back(bytes.size(), Qt::Uninitialized);
        if (::pread(fd, back.data(), static_cast<std::size_t>(back.size()), 0) != back.size()
            || std::memcmp(back.constData(), bytes.constData(), SkinRegionOffset) != 0
            || std::memcmp(back.constData() + SkinRegionOffset, payload.constData(), std::size_t(payload.size())) != 0)
            qFatal("baseline read-back differs");
        if (kind == TBaseline::ReadBackAndSha256 && QCryptographicHash::hash(back, QCryptographicHash::Sha256).isEmpty())
            qFatal("no digest");
    }
    ::close(fd);
    SyncFolder(g_folder->path());
}

TPairs SavePairs(int count, TBaseline baselineKind)
{
    TPairs pairs;
    for (int i = -2; i < count; ++i) { // two rounds to warm up, not counted
        const double program = TimeOf([] { WritePatchedImage(g_confirmed, Path("patched.bin")); });
        const double baseline = TimeOf([=] { PlainPatch(Path("image.bin"), Path("plain.bin"), baselineKind); });
        if (i >= 0) {
            pairs.program.push_back(program);
            pairs.baseline.push_back(baseline);
        }
    }
    return pairs;
}

// ----- start-up and memory, in child processes --------------------------------------------

// Reports when `window` has been painted for the first time, with all its children.
class TFirstPaint : public QObject
{
public:
    TFirstPaint(QWidget *window, Clock::time_point start) : QObject(window), m_start(start)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // The whole tree is painted in this pass; report once it is done.
            QTimer::singleShot(0, [this] {
                const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start);
                std::printf("%lld\n", static_cast<long long>(elapsed.count()));
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    Clock::time_point m_start;
    bool m_seen = false;
};

long PeakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// An empty window of the main window's size, or with kind "text", one captioned button.
std::unique_ptr<QWidget> ReferenceWindow(const QByteArray &kind)
{
    auto window = std::make_unique<QWidget>();
    window->setFixedSize(309, 351);
    if (kind == "text") {
        auto *button = new QPushButton(QStringLiteral("File"), window.get());
        button->setGeometry(8, 8, 289, 25);
    }
    return window;
}

int ReferenceChild(int &argc, char **argv, const QByteArray &kind, bool memory, Clock::time_point start)
{
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window = ReferenceWindow(kind);
    if (!memory)
        new TFirstPaint(window.get(), start);
    window->show();
    if (memory)
        QTimer::singleShot(300, &application, [] {
            std::printf("%ld\n", PeakKilobytes());
            QCoreApplication::quit();
        });
    return QApplication::exec();
}

int StartupChild(int &argc, char **argv, Clock::time_point start)
{
    return RunTravenor(argc, argv, [start](QWidget &window) { new TFirstPaint(&window, start); });
}

// The real program, with the image opened as a person opens it: File, then the name typed
// into the real open dialog.
int MemoryChild(int &argc, char **argv, const QString &image)
{
    return RunTravenor(argc, argv, [image](QWidget &window) {
        QTimer::singleShot(0, &window, [&window, image] {
            auto *answer = new QTimer(&window);
            QObject::connect(answer, &QTimer::timeout, &window, [answer, image] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog || !dialog->isVisible())
                    return;
                answer->stop();
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(image);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            });
            answer->start(10);
            window.findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
            QTimer::singleShot(300, [] {
                std::printf("%ld\n", PeakKilobytes());
                QCoreApplication::quit();
            });
        });
    });
}

long long RunChild(const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), Path("home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_folder->path());
    child.setProcessEnvironment(environment);
    child.start(g_program, arguments);
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        qFatal("child %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
    return child.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    const Clock::time_point start = Clock::now();
    const QByteArray mode = argc >= 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--startup-child" && argc >= 3) {
        const QByteArray kind(argv[2]);
        argc = 1;
        return kind == "form" ? StartupChild(argc, argv, start) : ReferenceChild(argc, argv, kind, false, start);
    }
    if (mode == "--memory-child" && argc >= 4) {
        const QByteArray kind(argv[2]);
        const QString image = QString::fromLocal8Bit(argv[3]);
        argc = 1;
        return kind == "form" ? MemoryChild(argc, argv, image) : ReferenceChild(argc, argv, kind, true, start);
    }
    const int count = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 21;

    QCoreApplication application(argc, argv);
    g_program = QCoreApplication::applicationFilePath();
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/travenor-bench-XXXXXX"));
    g_folder = &folder;
    QDir(folder.path()).mkpath(QStringLiteral("home"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("data")));
    PrepareSaveInputs();

    std::printf("Medians: program vs baseline, and the median of the per-pair ratios\n");
    Report("save / copy, patch, flush, read back, compare", SavePairs(count, TBaseline::ReadBack), 1e3, "ms", 1.2);
    Report("save / the same without the read-back", SavePairs(count, TBaseline::Plain), 1e3, "ms", 0);
    Report("save / with the read-back's SHA-256 too (reference)", SavePairs(count, TBaseline::ReadBackAndSha256),
           1e3, "ms", 0);

    TPairs againstEmpty, againstText;
    for (int i = -1; i < count; ++i) {
        const auto run = [](const char *kind) {
            return static_cast<double>(RunChild({QStringLiteral("--startup-child"), QLatin1String(kind)})) / 1e9;
        };
        const double form = run("form");
        const double empty = run("empty");
        const double formAgain = run("form");
        const double text = run("text");
        if (i < 0)
            continue;
        againstEmpty.program.push_back(form);
        againstEmpty.baseline.push_back(empty);
        againstText.program.push_back(formAgain);
        againstText.baseline.push_back(text);
    }
    Report("start-up, real program / empty window", againstEmpty, 1e3, "ms", 1.5);
    Report("start-up, real program / window with one caption", againstText, 1e3, "ms", 0);

    TPairs memoryEmpty, memoryText;
    for (int i = 0; i < 5; ++i) {
        const auto peak = [](const char *kind) {
            return static_cast<double>(RunChild({QStringLiteral("--memory-child"), QLatin1String(kind), Path("image.bin")}));
        };
        memoryEmpty.program.push_back(peak("form"));
        memoryEmpty.baseline.push_back(peak("empty"));
        memoryText.program.push_back(peak("form"));
        memoryText.baseline.push_back(peak("text"));
    }
    std::printf("\nPeak memory (VmHWM), image opened through the real open dialog\n");
    Report("memory, real program / empty window", memoryEmpty, 1, "KiB", 0);
    Report("memory, real program / window with one caption", memoryText, 1, "KiB", 0);
    const double buffers = double(ImageBufferSize + SkinBufferSize + SkinRegionLength) / 1024;
    const double extra = Quantile(memoryEmpty.program, 0.5) - Quantile(memoryEmpty.baseline, 0.5);
    std::printf("%-52s %+8.0f KiB (aim: at most the working buffers, %.0f KiB) %s\n", "difference to the empty window",
                extra, buffers, extra <= buffers ? "met" : "MISSED");
    return 0;
}
