// Measures the program against baselines that do the same work. On a shared machine the
// order of runs alone moves a ratio, so every comparison runs as interleaved pairs whose
// order alternates (the program first in even pairs, the baseline first in odd ones), after
// two pairs not counted, and reports the medians and the median of the per-pair ratios with
// its quartiles:
//   - a verified save of a 4,000,000-byte image with PELUXA, in this process, as the window
//     makes it, against the least a program can do with the same duties and buffers used
//     again (IdealSave.h): the image's and the staged skin's SHA-256 against the confirmed
//     ones, the record of the temporary written and flushed;
//   - the command line as whole processes, each against a small program of plain POSIX
//     and libcrypto doing the same: a save of one image (--output) and of five
//     (--output-dir) against ideal_batch.cpp, --info against ideal_info.cpp, --list-skins
//     against print_only.cpp printing the same text; and the peak memory of the save;
//   - start-up of the real Travenor_GUI against a window of its size with one captioned
//     button (reference_window.cpp), from exec to the X map event that makes it viewable on
//     an X server with a window manager (Xvfb and openbox, started here), and to the first
//     paint on Qt's offscreen platform, with an empty window as a further reference there;
//   - memory of the window with a 4,000,000-byte image open, against the one-caption window:
//     the image given as the program's argument, and opened through the real open dialog.
// Nothing here touches the real home folder.
//
//   travenor_bench [PAIRS]     (default 21 pairs)

#include "ConfirmedSave.h"
#include "DataFolder.h"
#include "IdealSave.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "PatchedImageWriter.h"
#include "Program.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"
#include "TemporaryRecord.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

QTemporaryDir *g_folder = nullptr;

std::string Path(const char *name)
{
    return QFile::encodeName(g_folder->filePath(QLatin1String(name))).toStdString();
}

double Seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

long long MonotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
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
    std::printf("%-44s %9.2f %s vs %9.2f %s  ratio %.3f (quartiles %.3f to %.3f, %zu pairs)", what,
                Quantile(pairs.program, 0.5) * scale, unit, Quantile(pairs.baseline, 0.5) * scale, unit, median,
                Quantile(ratios, 0.25), Quantile(ratios, 0.75), ratios.size());
    if (aim > 0)
        std::printf("  aim <= %.2f: %s", aim, median <= aim ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// Runs `program` and `baseline` as `count` interleaved pairs (after two not counted), the
// program first in even pairs and the baseline first in odd ones.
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

// ----- whole processes -------------------------------------------------------------------

// The environment of every program run here: this one's, with the user's folders moved into
// the benchmark's own, and `changes` ("NAME=value" sets, "NAME" removes).
std::vector<std::string> Environment(const std::vector<std::string> &changes = {})
{
    std::vector<std::string> settings{"HOME=" + Path("home"), "XDG_DATA_HOME=" + Path("data"),
                                      "XDG_CONFIG_HOME=" + Path("config"), "XDG_CACHE_HOME=" + Path("cache"),
                                      "XDG_RUNTIME_DIR=" + Path("runtime"), "QT_QPA_PLATFORM=offscreen"};
    settings.insert(settings.end(), changes.begin(), changes.end());
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const std::string &setting : settings) {
        const std::string name = setting.substr(0, setting.find('='));
        std::erase_if(environment, [&name](const std::string &entry) { return entry.rfind(name + '=', 0) == 0; });
        if (setting.find('=') != std::string::npos)
            environment.push_back(setting);
    }
    return environment;
}

struct TEnded
{
    double seconds = 0;     // from just before the spawn to the end
    int status = -1;        // its exit status, or 128 + the signal that ended it
    std::string out;        // its standard output, when asked for
    long long startedNs = 0; // the monotonic clock just before the spawn
};

// A child started with posix_spawn (vfork's cost, the same for every program).
class TChild
{
public:
    TChild(const std::vector<std::string> &arguments, const std::vector<std::string> &environment, bool captureOut)
    {
        std::vector<char *> argv, envp;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string &entry : environment)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (captureOut) {
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                qFatal("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        // Qt's words about its platform (the offscreen one has no window frames) are not ours.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        m_ended.startedNs = MonotonicNanoseconds();
        m_started = Clock::now();
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            qFatal("cannot start %s", argv[0]);
        posix_spawn_file_actions_destroy(&actions);
        if (captureOut) {
            ::close(pipeFds[1]);
            m_out = pipeFds[0];
        }
    }
    ~TChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;

    pid_t pid() const { return m_pid; }
    long long startedNs() const { return m_ended.startedNs; }

    // Waits for its end, reading its output meanwhile.
    TEnded Wait()
    {
        if (m_out >= 0) {
            char chunk[4096];
            for (ssize_t got; (got = ::read(m_out, chunk, sizeof chunk)) != 0;) {
                if (got < 0 && errno != EINTR)
                    break;
                if (got > 0)
                    m_ended.out.append(chunk, std::size_t(got));
            }
            ::close(m_out);
            m_out = -1;
        }
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_ended.seconds = Seconds(Clock::now() - m_started);
        m_ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return m_ended;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    Clock::time_point m_started;
    TEnded m_ended;
};

TEnded Run(const std::vector<std::string> &arguments, const std::vector<std::string> &environment = Environment(),
           bool captureOut = false, int expected = 0)
{
    TChild child(arguments, environment, captureOut);
    TEnded ended = child.Wait();
    if (ended.status != expected)
        qFatal("%s ended with %d", arguments.front().c_str(), ended.status);
    return ended;
}

// The largest resident set of a program, in KiB: the kernel counts it from the memory of the
// process that exec()s it, so a small one does that (peak_memory.cpp), not this one.
double PeakKiB(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    std::vector<std::string> measured{TRAVENOR_PEAK_MEMORY};
    measured.insert(measured.end(), arguments.begin(), arguments.end());
    return std::stod(Run(measured, environment, true).out);
}

// Seconds from the exec of `arguments` to its first painted window, on Qt's offscreen
// platform (FirstPaint.h).
double FirstPaint(const std::vector<std::string> &arguments)
{
    const TEnded ended = Run(arguments, Environment({"TRAVENOR_REPORT_FIRST_PAINT=1"}), true);
    return double(std::stoll(ended.out) - ended.startedNs) / 1e9;
}

// ----- an X server with a window manager ------------------------------------------------

// Xvfb and openbox, and a connection that watches the windows made on them.
class TXServer
{
public:
    // Says why when it cannot start them.
    std::string Start()
    {
        // A display number nobody uses: no lock file of another server.
        int number = 90;
        while (::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
            ++number;
        m_display = ":" + std::to_string(number);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char *xvfb[] = {"Xvfb", m_display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
        const int spawned = posix_spawnp(&m_xvfb, "Xvfb", &actions, nullptr, const_cast<char **>(xvfb), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            m_xvfb = -1;
            return "Xvfb cannot be started";
        }
        // It takes connections a moment after it starts.
        for (int tries = 0; tries < 500; ++tries) {
            if (m_connection)
                xcb_disconnect(m_connection);
            m_connection = xcb_connect(m_display.c_str(), nullptr);
            if (!xcb_connection_has_error(m_connection))
                break;
            ::usleep(10'000);
        }
        if (xcb_connection_has_error(m_connection))
            return "cannot connect to Xvfb at " + m_display;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = Atom("_NET_WM_PID");
        const xcb_atom_t wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");

        const std::vector<std::string> environment = Environment({"DISPLAY=" + m_display, "QT_QPA_PLATFORM"});
        std::vector<char *> envp;
        for (const std::string &entry : environment)
            envp.push_back(const_cast<char *>(entry.c_str()));
        envp.push_back(nullptr);
        const char *openbox[] = {"openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int started = posix_spawnp(&m_wm, "openbox", &actions, nullptr, const_cast<char **>(openbox), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            m_wm = -1;
            return "openbox cannot be started";
        }
        for (int tries = 0; tries < 500; ++tries) { // the window manager is up once it says so
            if (HasProperty(m_root, wmCheck))
                break;
            ::usleep(10'000);
        }
        if (!HasProperty(m_root, wmCheck))
            return "openbox did not start";
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        return {};
    }

    ~TXServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        for (const pid_t pid : {m_wm, m_xvfb}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    const std::string &display() const { return m_display; }

    // Seconds from the exec of `arguments` to the X event after which a window of that
    // process is viewable (mapped, in a mapped frame); the process is then ended.
    double TimeToMap(const std::vector<std::string> &arguments)
    {
        std::set<xcb_window_t> created;
        TChild child(arguments, Environment({"DISPLAY=" + m_display, "QT_QPA_PLATFORM"}), false);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        std::optional<long long> mapped;
        while (!mapped) {
            if (Clock::now() > deadline)
                qFatal("%s shows no window", arguments.front().c_str());
            pollfd watch{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&watch, 1, 100);
            const long long now = MonotonicNanoseconds();
            bool anyMap = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const auto type = event->response_type & ~0x80;
                if (type == XCB_CREATE_NOTIFY) {
                    const auto *made = reinterpret_cast<xcb_create_notify_event_t *>(event);
                    if (!made->override_redirect) {
                        // Its own map comes to those that watch the window itself.
                        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                        xcb_change_window_attributes(m_connection, made->window, XCB_CW_EVENT_MASK, &events);
                        created.insert(made->window);
                    }
                } else if (type == XCB_MAP_NOTIFY) {
                    anyMap = true;
                }
                std::free(event);
            }
            xcb_flush(m_connection);
            if (!anyMap)
                continue;
            for (const xcb_window_t window : created) {
                if (PidOf(window) == child.pid() && Viewable(window)) {
                    mapped = now;
                    break;
                }
            }
        }
        ::kill(child.pid(), SIGTERM);
        const TEnded ended = child.Wait();
        if (ended.status != 0 && ended.status != 128 + SIGTERM)
            qFatal("%s ended with %d", arguments.front().c_str(), ended.status);
        return double(*mapped - ended.startedNs) / 1e9;
    }

private:
    xcb_atom_t Atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    bool HasProperty(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = reply && reply->type != XCB_ATOM_NONE;
        std::free(reply);
        return has;
    }

    pid_t PidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<const uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    bool Viewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply =
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
    std::string m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

// ----- the save in this process ------------------------------------------------------------

TConfirmedSave g_confirmed; // the save the benchmark repeats

void WriteImage(const std::string &path, const QByteArray &image)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        qFatal("cannot write %s", path.c_str());
}

QByteArray MakeImage()
{
    QByteArray image(4'000'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13);
    image.replace(32, 5, QByteArray("SMT07"));
    return image;
}

TPairs SavePairs(int count)
{
    const QString image = QFile::decodeName(QByteArray::fromStdString(Path("image.bin")));
    StageSkin(TSkin::PELUXA);
    // Opened, accepted and confirmed as the window does it, so that a save may write it.
    const TImageFacts facts = InspectImage(image, ReadImageHead(image));
    g_confirmed = ConfirmSave(facts).confirmed;
    const std::string staging = QFile::encodeName(StagingFilePath()).toStdString();
    const ideal::TDuties duties{facts.checkedDigest.toStdString(), g_confirmed.stagedDigest.toStdString(),
                                QFile::encodeName(DataFolder()).toStdString() + "/ideal.pending"};
    const std::string folder = Path("");
    const QString output = QFile::decodeName(QByteArray::fromStdString(Path("patched.bin")));
    ideal::TSaver saver;
    const auto timed = [](const std::function<void()> &work) {
        const Clock::time_point start = Clock::now();
        work();
        return Seconds(Clock::now() - start);
    };
    return Pairs(
        count, [&] { return timed([&] { WritePatchedImage(g_confirmed, output); }); },
        [&] { return timed([&] { saver.Save(staging.c_str(), Path("image.bin").c_str(), folder, Path("ideal.bin"), duties); }); });
}

// ----- memory of the window ----------------------------------------------------------------

// "peak settled" in KiB (VmHWM and VmRSS) of this process.
std::string MemoryNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    long peak = -1, settled = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toLong();
            if (line.startsWith("VmRSS:"))
                settled = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return std::to_string(peak) + ' ' + std::to_string(settled);
}

// Says the memory once the window has had `settleMs` to open its image and draw it.
void ReportMemoryAfter(QObject *context, int settleMs)
{
    QTimer::singleShot(settleMs, context, [] {
        std::printf("%s\n", MemoryNow().c_str());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

// The real program with `image` opened as its argument is ("dialog": through the real open
// dialog, the name typed into it), or the one-caption window ("text").
int MemoryChild(int &argc, char **argv, const QByteArray &kind, const QString &image)
{
    if (kind == "text") {
        QApplication application(argc, argv);
        QWidget window;
        window.setFixedSize(309, 351);
        auto *button = new QPushButton(QStringLiteral("File"), &window);
        button->setGeometry(8, 8, 289, 25);
        window.show();
        ReportMemoryAfter(&window, 300);
        return QApplication::exec();
    }
    return RunTravenor(argc, argv, [kind, image](QWidget &window) {
        QTimer::singleShot(0, &window, [&window, kind, image] {
            if (kind == "argument") {
                static_cast<TForm1 &>(window).OpenFile(image);
            } else {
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
            }
            ReportMemoryAfter(&window, 300);
        });
    });
}

// Peak and settled memory of a memory child of `kind`, in KiB.
std::pair<double, double> ChildMemory(const std::string &self, const char *kind)
{
    const TEnded ended = Run({self, "--memory-child", kind, Path("image.bin")}, Environment(), true);
    double peak = 0, settled = 0;
    if (std::sscanf(ended.out.c_str(), "%lf %lf", &peak, &settled) != 2)
        qFatal("a memory child said nothing");
    return {peak, settled};
}

void ReportMemory(const char *what, const std::vector<double> &program, const std::vector<double> &baseline, double aim)
{
    const double difference = Quantile(program, 0.5) - Quantile(baseline, 0.5);
    std::printf("%-44s %9.0f KiB vs %9.0f KiB  %+7.0f KiB", what, Quantile(program, 0.5), Quantile(baseline, 0.5),
                difference);
    if (aim > 0)
        std::printf("  aim <= %+.0f KiB: %s", aim, difference <= aim ? "met" : "MISSED");
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--memory-child") == 0) {
        const QByteArray kind(argv[2]);
        const QString image = QString::fromLocal8Bit(argv[3]);
        argc = 1;
        return MemoryChild(argc, argv, kind, image);
    }
    const int count = argc >= 2 ? std::max(3, std::atoi(argv[1])) : 21;

    QCoreApplication application(argc, argv);
    const std::string self = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/travenor-bench-XXXXXX"));
    g_folder = &folder;
    for (const char *below : {"home", "data", "config", "cache", "runtime", "out-program", "out-ideal"})
        QDir(folder.path()).mkpath(QLatin1String(below));
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Path("data")));
    const QByteArray image = MakeImage();
    WriteImage(Path("image.bin"), image);
    std::vector<std::string> images;
    for (int i = 1; i <= 5; ++i) {
        images.push_back(Path(qPrintable(QStringLiteral("batch-%1.bin").arg(i))));
        WriteImage(images.back(), image);
    }
    const std::string program = TRAVENOR_GUI_PROGRAM;
    const std::string reference = TRAVENOR_REFERENCE_WINDOW;
    const std::string idealBatch = TRAVENOR_IDEAL_BATCH;
    const std::string payload = TRAVENOR_PELUXA_PAYLOAD;
    // An image that carries PELUXA, so that --info has a skin to name.
    Run({program, "--skin", "PELUXA", "--output", Path("skinned.bin"), Path("image.bin")});

    std::printf("Medians of %d interleaved pairs: program vs baseline, and the median of the per-pair ratios\n",
                count);
    Report("save in this process / same duties", SavePairs(count), 1e3, "ms", 1.0);

    const std::vector<std::string> save{program, "--skin", "PELUXA", "--output", Path("out-program/one.bin"),
                                        Path("image.bin")};
    const std::vector<std::string> idealSave{idealBatch, payload, Path("out-ideal"), Path("image.bin")};
    Report("--skin --output, whole process / C program",
           Pairs(count, [&] { return Run(save).seconds; }, [&] { return Run(idealSave).seconds; }), 1e3, "ms", 1.25);
    std::vector<std::string> batch{program, "--skin", "PELUXA", "--output-dir", Path("out-program")};
    batch.insert(batch.end(), images.begin(), images.end());
    std::vector<std::string> idealFive{idealBatch, payload, Path("out-ideal")};
    idealFive.insert(idealFive.end(), images.begin(), images.end());
    Report("five images, --output-dir / C program", Pairs(count, [&] { return Run(batch).seconds; },
                                                          [&] { return Run(idealFive).seconds; }),
           1e3, "ms", 1.25);
    Report("--info / C program",
           Pairs(
               count, [&] { return Run({program, "--info", Path("skinned.bin")}).seconds; },
               [&] { return Run({TRAVENOR_IDEAL_INFO, Path("skinned.bin")}).seconds; }),
           1e3, "ms", 1.5);
    const std::string skins = Run({program, "--list-skins"}, Environment(), true).out;
    Report("--list-skins / C program printing it",
           Pairs(
               count, [&] { return Run({program, "--list-skins"}).seconds; },
               [&] { return Run({TRAVENOR_PRINT_ONLY, skins}).seconds; }),
           1e3, "ms", 4.0);

    TXServer x;
    if (const std::string failed = x.Start(); failed.empty()) {
        Report("window, exec to X map / one-caption window",
               Pairs(
                   count, [&] { return x.TimeToMap({program}); }, [&] { return x.TimeToMap({reference, "text"}); }),
               1e3, "ms", 1.3);
    } else {
        std::printf("%-44s not measured: %s\n", "window, exec to X map", failed.c_str());
    }
    Report("window, exec to first paint, offscreen / one-caption",
           Pairs(
               count, [&] { return FirstPaint({program}); }, [&] { return FirstPaint({reference, "text"}); }),
           1e3, "ms", 1.3);
    Report("  the same / empty window (reference)",
           Pairs(
               count, [&] { return FirstPaint({program}); }, [&] { return FirstPaint({reference, "empty"}); }),
           1e3, "ms", 0);

    TPairs saveMemory;
    for (int i = 0; i < 5; ++i) {
        saveMemory.program.push_back(PeakKiB(save, Environment()));
        saveMemory.baseline.push_back(PeakKiB(idealSave, Environment()));
    }
    std::printf("\nMemory, medians of 5; the difference of the medians\n");
    ReportMemory("peak, --skin --output / C program", saveMemory.program, saveMemory.baseline, 0);
    std::printf("%-44s %9.0f KiB  aim <= 20,000 KiB: %s\n", "peak, --skin --output", Quantile(saveMemory.program, 0.5),
                Quantile(saveMemory.program, 0.5) <= 20'000 ? "met" : "MISSED");
    std::vector<double> peakArgument, settledArgument, peakDialog, settledDialog, peakText, settledText;
    for (int i = 0; i < 5; ++i) {
        std::tie(peakArgument.emplace_back(), settledArgument.emplace_back()) = ChildMemory(self, "argument");
        std::tie(peakText.emplace_back(), settledText.emplace_back()) = ChildMemory(self, "text");
        std::tie(peakDialog.emplace_back(), settledDialog.emplace_back()) = ChildMemory(self, "dialog");
    }
    ReportMemory("window, image as argument, peak / one caption", peakArgument, peakText, 6 * 1024);
    ReportMemory("  the same, settled (VmRSS)", settledArgument, settledText, 0);
    ReportMemory("window, image through the dialog, peak", peakDialog, peakText, 0);
    ReportMemory("  the same, settled (VmRSS)", settledDialog, settledText, 0);
    return 0;
}
