// Measures the program against baselines. On a shared machine the order of runs alone
// moves a ratio, so every comparison runs as interleaved pairs whose order alternates (the
// program first in odd pairs, the baseline first in even ones) and reports the median of
// the per-pair ratios with its quartiles:
//   - a verified save of a 4,000,000-byte image with PELUXA, in this process, against the
//     least a program can do for the same verified save: read the image and the payload,
//     build the copy in memory, one write to an unnamed file, fsync, drop the cached pages,
//     read it back and compare every byte, SHA-256 through OpenSSL, link, rename over the
//     output, fsync the folder;
//   - start-up, from the exec of the real Travenor_GUI to its first painted window, against
//     the same for a window with one captioned button and for an empty window, each a
//     program of its own (reference_window.cpp);
//   - five 4,000,000-byte images re-skinned from the command line (--output-dir), as one
//     whole process, against a program doing the same five verified saves in one process
//     (ideal_batch.cpp);
//   - peak memory with an image opened through the real open dialog, against those windows.
// Nothing here touches the real home folder.
//
//   travenor_bench [PAIRS]     (default 21 pairs)

#include "ConfirmedSave.h"
#include "IdealSave.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "ImageLayout.h"
#include "PatchedImageWriter.h"
#include "Program.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"

#include <QApplication>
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
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

// Runs `program` and `baseline` as `count` interleaved pairs (after two not counted), the
// program first in odd pairs and the baseline first in even ones.
TPairs Pairs(int count, const std::function<double()> &program, const std::function<double()> &baseline)
{
    TPairs pairs;
    for (int i = -2; i < count; ++i) {
        double first = 0, second = 0;
        if (i % 2 == 0) {
            first = program();
            second = baseline();
        } else {
            second = baseline();
            first = program();
        }
        if (i >= 0) {
            pairs.program.push_back(first);
            pairs.baseline.push_back(second);
        }
    }
    return pairs;
}

TPairs SavePairs(int count)
{
    const QByteArray image = QFile::encodeName(Path("image.bin"));
    const QByteArray staging = QFile::encodeName(StagingFilePath());
    const std::string folder = QFile::encodeName(g_folder->path()).toStdString();
    const std::string output = QFile::encodeName(Path("ideal.bin")).toStdString();
    return Pairs(
        count, [] { return TimeOf([] { WritePatchedImage(g_confirmed, Path("patched.bin")); }); },
        [&] {
            return TimeOf([&] { ideal::Save(ideal::ReadWholeFile(staging.constData()), image.constData(), folder, output); });
        });
}

// ----- start-up and memory, in child processes --------------------------------------------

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

int ReferenceChild(int &argc, char **argv, const QByteArray &kind)
{
    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window = ReferenceWindow(kind);
    window->show();
    QTimer::singleShot(300, &application, [] {
        std::printf("%ld\n", PeakKilobytes());
        QCoreApplication::quit();
    });
    return QApplication::exec();
}

QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), Path("home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
    return environment;
}

long long MonotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Seconds that `program` with `arguments` takes as a whole process.
double WholeProcess(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProcessEnvironment(ChildEnvironment());
    const long long started = MonotonicNanoseconds();
    child.start(program, arguments);
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), child.readAllStandardError().constData());
    return static_cast<double>(MonotonicNanoseconds() - started) / 1e9;
}

// Seconds from the exec of `program` to its first painted window.
double StartUp(const QString &program, const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = ChildEnvironment();
    environment.insert(QStringLiteral("TRAVENOR_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    const long long started = MonotonicNanoseconds();
    child.start(program, arguments);
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        qFatal("%s did not start and end", qPrintable(program));
    return static_cast<double>(child.readAllStandardOutput().trimmed().toLongLong() - started) / 1e9;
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
    child.setProcessEnvironment(ChildEnvironment());
    child.start(g_program, arguments);
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        qFatal("child %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
    return child.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc >= 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--memory-child" && argc >= 4) {
        const QByteArray kind(argv[2]);
        const QString image = QString::fromLocal8Bit(argv[3]);
        argc = 1;
        return kind == "form" ? MemoryChild(argc, argv, image) : ReferenceChild(argc, argv, kind);
    }
    const int count = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 21;

    QCoreApplication application(argc, argv);
    g_program = QCoreApplication::applicationFilePath();
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/travenor-bench-XXXXXX"));
    g_folder = &folder;
    for (const char *below : {"home", "data", "runtime"})
        QDir(folder.path()).mkpath(QLatin1String(below));
    QFile::setPermissions(Path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("data")));
    PrepareSaveInputs();

    std::printf("Medians: program vs baseline, and the median of the per-pair ratios\n");
    Report("verified save / the least a program can do", SavePairs(count), 1e3, "ms", 1.2);

    const QString program = QStringLiteral(TRAVENOR_GUI_PROGRAM);
    const QString reference = QStringLiteral(TRAVENOR_REFERENCE_WINDOW);
    Report("start-up from exec / window with one caption",
           Pairs(count, [&] { return StartUp(program, {}); }, [&] { return StartUp(reference, {QStringLiteral("text")}); }),
           1e3, "ms", 1.2);
    Report("start-up from exec / empty window (reference)",
           Pairs(count, [&] { return StartUp(program, {}); }, [&] { return StartUp(reference, {QStringLiteral("empty")}); }),
           1e3, "ms", 0);

    QStringList images;
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("batch-%1.bin").arg(i);
        QFile::copy(Path("image.bin"), Path(qPrintable(name)));
        images << Path(qPrintable(name));
    }
    QDir(folder.path()).mkpath(QStringLiteral("out-program"));
    QDir(folder.path()).mkpath(QStringLiteral("out-ideal"));
    Report("five saves from the command line / the least a program can do",
           Pairs(count,
                 [&] {
                     return WholeProcess(program, QStringList{"--skin", "PELUXA", "--output-dir", Path("out-program")}
                                                      + images);
                 },
                 [&] {
                     return WholeProcess(QStringLiteral(TRAVENOR_IDEAL_BATCH),
                                         QStringList{QStringLiteral(TRAVENOR_PELUXA_PAYLOAD), Path("out-ideal")} + images);
                 }),
           1e3, "ms", 1.3);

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
