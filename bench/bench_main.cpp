// Measures the program against plain baselines, in one run:
//   - saving a patched 4,000,000-byte image, against copying the file and writing the region
//     in place, flushed to disk the same way;
//   - start-up, from creating the application object to the first painted main window,
//     against an empty window of the same size (offscreen);
//   - peak memory with an image open, against the empty window.
// A third reference, a window of the same size with one captioned button, shows what any
// window that draws text costs before the program does anything of its own.
// Start-up and memory are measured in child processes of this program, since a process can
// create its application object only once. Nothing here touches the real home folder.

#include "CheckedImage.h"
#include "ImageHead.h"
#include "ImageLayout.h"
#include "PatchedImageWriter.h"
#include "SkinCatalogue.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString g_program;
QTemporaryDir *g_folder = nullptr;

QString Path(const char *name)
{
    return g_folder->filePath(QLatin1String(name));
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
    // Opened and accepted as the window does it, so that a save may write it.
    RememberCheckedImage(Path("image.bin"), ReadImageHead(Path("image.bin")));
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

// The plainest way to do the same job: copy the file, then write the payload and the zero
// tail into its region in place, and flush it.
void PlainPatch(const QString &image, const QString &output)
{
    const QByteArray bytes = ReadAll(image);
    const QByteArray payload = ReadAll(StagingFilePath());
    const QByteArray tail(SkinRegionLength - payload.size(), '\0');
    const int fd = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    WriteAll(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0);
    WriteAll(fd, payload.constData(), static_cast<std::size_t>(payload.size()), SkinRegionOffset);
    WriteAll(fd, tail.constData(), static_cast<std::size_t>(tail.size()), SkinRegionOffset + payload.size());
    ::fsync(fd);
    ::close(fd);
    SyncFolder(g_folder->path());
}

void BM_Save_WritePatchedImage(benchmark::State &state)
{
    for (auto _ : state)
        WritePatchedImage(Path("image.bin"), Path("patched.bin"));
}

void BM_Save_PlainBaseline(benchmark::State &state)
{
    for (auto _ : state)
        PlainPatch(Path("image.bin"), Path("plain.bin"));
}

// ----- start-up and memory, in child processes --------------------------------------------

// Answers the open dialog with one path; every other dialog is cancelled.
class TOpenOnly final : public TDialogRunner
{
public:
    explicit TOpenOnly(QString path) : m_path(std::move(path)) {}
    bool Execute(TFileDialog &dialog, QWidget *) override
    {
        if (dialog.kind != TFileDialog::Kind::Open)
            return false;
        dialog.FileName = m_path;
        return true;
    }
    QMessageBox::StandardButton Show(const TMessage &message, QWidget *) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(message.text));
        return message.escapeButton;
    }

private:
    QString m_path;
};

// Reports when `window` has been painted for the first time, with all its children.
class TFirstPaint : public QObject
{
public:
    TFirstPaint(QWidget *window, Clock::time_point start) : m_start(start) { window->installEventFilter(this); }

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

// An empty window of the main window's size, or with `caption`, one captioned button.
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

int StartupChild(int argc, char **argv, const QByteArray &kind)
{
    const Clock::time_point start = Clock::now();
    QApplication application(argc, argv);
    TOpenOnly dialogs{QString()};
    std::unique_ptr<QWidget> window;
    if (kind == "form")
        window = std::make_unique<TForm1>(dialogs);
    else
        window = ReferenceWindow(kind);
    TFirstPaint probe(window.get(), start);
    window->show();
    return QApplication::exec();
}

int MemoryChild(int argc, char **argv, const QByteArray &kind, const QString &image)
{
    QApplication application(argc, argv);
    TOpenOnly dialogs(image);
    std::unique_ptr<QWidget> window;
    if (kind == "form") {
        auto *main = new TForm1(dialogs);
        window.reset(main);
        window->show();
        QCoreApplication::processEvents();
        main->BitBtn5->click();
    } else {
        window = ReferenceWindow(kind);
        window->show();
    }
    QTimer::singleShot(300, &application, &QCoreApplication::quit);
    QApplication::exec();
    std::printf("%ld\n", PeakKilobytes());
    return 0;
}

long long RunChild(const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_folder->path());
    child.setProcessEnvironment(environment);
    child.start(g_program, arguments);
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        qFatal("child %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
    return child.readAllStandardOutput().trimmed().toLongLong();
}

void Startup(benchmark::State &state, const char *what)
{
    for (auto _ : state) {
        const long long nanoseconds = RunChild({QStringLiteral("--startup-child"), QLatin1String(what)});
        state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
    }
}

void BM_Startup_Form1(benchmark::State &state) { Startup(state, "form"); }
void BM_Startup_EmptyWindow(benchmark::State &state) { Startup(state, "empty"); }
void BM_Startup_TextWindow(benchmark::State &state) { Startup(state, "text"); }

// Keeps the median of every benchmark while printing as usual.
class TMedianReporter : public benchmark::ConsoleReporter
{
public:
    TMedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintRatio(const char *what, double measured, double baseline, double aim)
{
    const double ratio = measured / baseline;
    std::printf("%-44s %8.3f (aim: at most %.1f) %s\n", what, ratio, aim, ratio <= aim ? "met" : "MISSED");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--startup-child")
        return StartupChild(argc, argv, QByteArray(argv[2]));
    if (argc >= 4 && QByteArray(argv[1]) == "--memory-child")
        return MemoryChild(argc, argv, QByteArray(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication application(argc, argv);
    g_program = QCoreApplication::applicationFilePath();
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/travenor-bench-XXXXXX"));
    g_folder = &folder;
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("data")));
    PrepareSaveInputs();

    benchmark::RegisterBenchmark("BM_Save_WritePatchedImage", BM_Save_WritePatchedImage)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Save_PlainBaseline", BM_Save_PlainBaseline)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Startup_Form1", BM_Startup_Form1)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(21)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Startup_EmptyWindow", BM_Startup_EmptyWindow)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(21)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_Startup_TextWindow", BM_Startup_TextWindow)
        ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(21)->ReportAggregatesOnly(true);

    benchmark::Initialize(&argc, argv);
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of medians\n");
    PrintRatio("save: WritePatchedImage / plain baseline", reporter.medians["BM_Save_WritePatchedImage"],
               reporter.medians["BM_Save_PlainBaseline"], 1.2);
    PrintRatio("start-up: Form1 / empty window", reporter.medians["BM_Startup_Form1"],
               reporter.medians["BM_Startup_EmptyWindow"], 1.5);
    std::printf("%-44s %8.3f (reference)\n", "start-up: Form1 / window with one caption",
                reporter.medians["BM_Startup_Form1"] / reporter.medians["BM_Startup_TextWindow"]);

    const long formPeak = static_cast<long>(RunChild({QStringLiteral("--memory-child"), QStringLiteral("form"), Path("image.bin")}));
    const long emptyPeak = static_cast<long>(RunChild({QStringLiteral("--memory-child"), QStringLiteral("empty"), Path("image.bin")}));
    const long textPeak = static_cast<long>(RunChild({QStringLiteral("--memory-child"), QStringLiteral("text"), Path("image.bin")}));
    const long buffers = static_cast<long>((ImageBufferSize + SkinBufferSize + SkinRegionLength) / 1024);
    std::printf("\nPeak memory (VmHWM)\n");
    std::printf("%-44s %8ld KiB\n", "Form1 with a 4,000,000-byte image open", formPeak);
    std::printf("%-44s %8ld KiB\n", "empty window", emptyPeak);
    std::printf("%-44s %8ld KiB\n", "window with one caption (reference)", textPeak);
    std::printf("%-44s %8ld KiB (aim: at most the working buffers, %ld KiB) %s\n", "difference",
                formPeak - emptyPeak, buffers, formPeak - emptyPeak <= buffers ? "met" : "MISSED");
    std::printf("%-44s %8ld KiB (reference)\n", "difference to the window with one caption", formPeak - textPeak);
    return 0;
}
