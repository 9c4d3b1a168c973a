// The real program on a real X server: what its boxes put on the screen. The pixels are read
// from the X server's own screen memory (Xvfb keeps it in a file with -fbdir), which is what
// a monitor would show, never from a grab of the widgets inside the program.

#include "Fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace {

// How long each step may take before the test fails with what it was waiting for.
constexpr int StepDeadlineMs = 15'000;

// Polls `ready` until it holds or `deadlineMs` pass; returns whether it held.
bool WaitFor(const std::function<bool()> &ready, int deadlineMs)
{
    QElapsedTimer since;
    since.start();
    for (;;) {
        if (ready())
            return true;
        if (since.elapsed() > deadlineMs)
            return false;
        QThread::msleep(20);
    }
}

struct TToolRun
{
    int status = -1;
    QString out;
};

// Runs an X client tool against `display`; a tool that does not end within the step's
// deadline is killed.
TToolRun RunTool(const QString &display, const QString &tool, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(StepDeadlineMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput())};
}

// A process the test started, stopped with SIGTERM and, if it lingers, SIGKILL.
class TChild
{
public:
    TChild() = default;
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;
    ~TChild() { stop(); }

    QProcess process;

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3'000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// One rectangle of the screen.
struct TScreenArea
{
    int x = 0, y = 0, width = 0, height = 0;
};

// The screen as the X server holds it now: the file Xvfb keeps it in (an XWD image).
QByteArray ReadScreen(const QString &screenFile)
{
    QFile file(screenFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pixels of `area` in a screen read by ReadScreen, row by row, or nothing when the screen
// cannot be read as such.
std::optional<QList<quint32>> PixelsIn(const QByteArray &screen, const TScreenArea &area)
{
    if (screen.size() < 100)
        return std::nullopt;
    const auto field = [&screen](int index) { return qFromBigEndian<quint32>(screen.constData() + 4 * index); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), bitsPerPixel = field(11),
                  bytesPerLine = field(12), colours = field(19);
    const quint32 mask = field(14) | field(15) | field(16);
    if (bitsPerPixel != 32 || area.x < 0 || area.y < 0 || quint32(area.x + area.width) > width
        || quint32(area.y + area.height) > height)
        return std::nullopt;
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    if (pixels + qint64(bytesPerLine) * height > screen.size())
        return std::nullopt;
    QList<quint32> found;
    found.reserve(qsizetype(area.width) * area.height);
    for (int row = area.y; row < area.y + area.height; ++row) {
        const char *line = screen.constData() + pixels + qint64(row) * bytesPerLine;
        for (int column = area.x; column < area.x + area.width; ++column)
            found.append(qFromLittleEndian<quint32>(line + 4 * column) & mask);
    }
    return found;
}

} // namespace

class TOnScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void confirmationIsPaintedBeforeItIsAnswered();

private:
    // The X window with exactly `title`, or empty.
    QString windowNamed(const QString &title);
    // Where `window` stands on the screen (its inside, without the window manager's frame).
    std::optional<TScreenArea> placeOf(const QString &window);

    QTemporaryDir m_folder;
    TChild m_server;
    TChild m_windowManager;
    QString m_display;
    QString m_screenFile;
};

void TOnScreenTest::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed: nothing to show the window on").arg(QLatin1String(tool))));
    }
    QVERIFY(m_folder.isValid());
    const QString screens = m_folder.filePath(QStringLiteral("screen"));
    QVERIFY(QDir().mkpath(screens));
    m_screenFile = screens + QStringLiteral("/Xvfb_screen0");

    // Xvfb picks a free display itself and tells its number.
    m_server.process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                    QStringLiteral("-screen"), QStringLiteral("0"),
                                                    QStringLiteral("800x600x24"), QStringLiteral("-fbdir"), screens,
                                                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QString number;
    QVERIFY2(WaitFor([&] {
                 m_server.process.waitForReadyRead(20);
                 number += QString::fromLatin1(m_server.process.readAllStandardOutput());
                 return number.endsWith(QLatin1Char('\n')) || m_server.process.state() == QProcess::NotRunning;
             }, StepDeadlineMs) && !number.trimmed().isEmpty(),
             qPrintable(QStringLiteral("Xvfb told no display: %1")
                            .arg(QString::fromLocal8Bit(m_server.process.readAllStandardError()))));
    m_display = QLatin1Char(':') + number.trimmed();

    // With a window manager when there is one: boxes are then framed, placed and focused as
    // on a desktop.
    if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        m_windowManager.process.setProcessEnvironment(environment);
        m_windowManager.process.start(QStringLiteral("openbox"), {});
        QVERIFY2(WaitFor([&] {
                     return RunTool(m_display, QStringLiteral("xprop"),
                                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                         .out.contains(QStringLiteral("window id"));
                 }, StepDeadlineMs),
                 "openbox did not start managing the display");
    }
}

void TOnScreenTest::cleanupTestCase()
{
    m_windowManager.stop();
    m_server.stop();
}

QString TOnScreenTest::windowNamed(const QString &title)
{
    const TToolRun found = RunTool(m_display, QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return found.status == 0 ? found.out.section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
}

std::optional<TScreenArea> TOnScreenTest::placeOf(const QString &window)
{
    const TToolRun info = RunTool(m_display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&info](const char *label) {
        const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
        const QRegularExpressionMatch match = line.match(info.out);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
    const auto width = number("Width"), height = number("Height");
    if (info.status != 0 || !x || !y || !width || !height)
        return std::nullopt;
    return TScreenArea{*x, *y, *width, *height};
}

void TOnScreenTest::confirmationIsPaintedBeforeItIsAnswered()
{
    const QString image = m_folder.filePath(QStringLiteral("receiver.bin"));
    const QByteArray bytes = MakeImage(4'000'000);
    WriteFileOrFail(image, bytes);
    const QString home = m_folder.filePath(QStringLiteral("home"));
    const QString runtime = m_folder.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    TChild program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    program.process.setProcessEnvironment(environment);
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.start(QStringLiteral(TRAVENOR_GUI_PROGRAM), {image});

    QString window;
    QVERIFY2(WaitFor([&] { return !(window = windowNamed(QStringLiteral("Travenor_GUI - V 1.0"))).isEmpty(); },
                     StepDeadlineMs),
             "the window did not appear");
    // Ctrl+S reaches the window once it has the focus and the image is open (Save enabled).
    // The screen as it was before is kept: a box that is mapped but never painted shows
    // what was beneath it, or one flat colour.
    QByteArray before;
    QString box;
    QVERIFY2(WaitFor([&] {
                 RunTool(m_display, QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
                 if (RunTool(m_display, QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).out.trimmed()
                     != window)
                     return false;
                 before = ReadScreen(m_screenFile);
                 RunTool(m_display, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+s")});
                 return WaitFor([&] { return !(box = windowNamed(QStringLiteral("Confirm"))).isEmpty(); }, 500);
             }, StepDeadlineMs),
             "Ctrl+S brought no confirmation");

    // The box's inside on the screen holds its words, icon and buttons: many colours, and
    // most of it not what was there before.
    std::optional<TScreenArea> area;
    int colours = 0;
    double changed = 0;
    const bool painted = WaitFor([&] {
        area = placeOf(box);
        if (!area)
            return false;
        const std::optional<QList<quint32>> now = PixelsIn(ReadScreen(m_screenFile), *area);
        const std::optional<QList<quint32>> then = PixelsIn(before, *area);
        if (!now || !then)
            return false;
        colours = int(QSet<quint32>(now->begin(), now->end()).size());
        qsizetype differing = 0;
        for (qsizetype i = 0; i < now->size(); ++i)
            differing += (*now)[i] != (*then)[i];
        changed = double(differing) / double(now->size());
        return colours > 16 && changed > 0.25;
    }, StepDeadlineMs);
    QVERIFY2(area, "the confirmation's place on the screen is unknown");
    QVERIFY2(painted, qPrintable(QStringLiteral("the confirmation at %1,%2 (%3 x %4) shows %5 colours on the screen, "
                                                "%6 % of it changed since before it was shown")
                                     .arg(area->x).arg(area->y).arg(area->width).arg(area->height).arg(colours)
                                     .arg(int(changed * 100))));

    // Escape answers Cancel: the box goes and nothing is written.
    RunTool(m_display, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY2(WaitFor([&] { return windowNamed(QStringLiteral("Confirm")).isEmpty(); }, StepDeadlineMs),
             "Escape did not close the confirmation");
    QCOMPARE(FolderEntries(m_folder.path()), (QStringList{"home", "receiver.bin", "runtime", "screen"}));
    QCOMPARE(ReadFileBytes(image), std::optional(bytes));
}

QTEST_GUILESS_MAIN(TOnScreenTest)
#include "tst_onscreen.moc"
