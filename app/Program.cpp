#include "Program.h"

#include "BrowseDialog.h"
#include "CommandLine.h"
#include "FirstPaint.h"
#include "NoWindow.h"
#include "QuitOnSignals.h"
#include "SingleCopy.h"
#include "UPath.h"
#include "Unit1.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

bool InstallQtTranslations(QCoreApplication &application, const QLocale &locale)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void ConnectHandOvers(TSingleCopy &copy, TForm1 &form)
{
    QObject::connect(&copy, &TSingleCopy::activationRequested, &form, [&form](const QString &file,
                                                                              const QString &token) {
        // On Wayland the window may come to the front only with the token the desktop gave
        // the start that asked; Qt hands the one in XDG_ACTIVATION_TOKEN to the compositor
        // as it activates the window.
        if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        // The window comes to the front at once; the file opens as File opens one, after
        // any dialog the window has open.
        form.showNormal();
        form.raise();
        form.activateWindow();
        if (!file.isEmpty())
            form.OpenFile(file);
    });
}

namespace {

// While the application object connects to the display: Qt's words about its platform are
// held back, and when it gives up (a display that is set but gone, a platform plugin that
// cannot be loaded) the program ends with one line saying what was tried, instead of Qt's
// abort. Once the connection is made, the held-back words are passed on as usual.
class TPlatformStart
{
public:
    TPlatformStart()
    {
        s_previous = qInstallMessageHandler(Hold);
        s_previousFilter = QLoggingCategory::installFilter(HearPlatform);
    }
    ~TPlatformStart()
    {
        QLoggingCategory::installFilter(s_previousFilter);
        qInstallMessageHandler(s_previous);
        for (const THeld &held : std::exchange(s_held, {}))
            s_previous(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category.constData()), held.message);
    }
    TPlatformStart(const TPlatformStart &) = delete;
    TPlatformStart &operator=(const TPlatformStart &) = delete;

private:
    struct THeld
    {
        QtMsgType type;
        QByteArray category;
        QString message;
    };

    // The platform's warnings are heard even where logging rules silence them: they are
    // the only words that say what was tried.
    static void HearPlatform(QLoggingCategory *category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (QByteArray(category->categoryName()).startsWith("qt.qpa"))
            category->setEnabled(QtWarningMsg, true);
    }

    static void Hold(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type != QtFatalMsg) {
            s_held.push_back({type, context.category ? QByteArray(context.category) : QByteArray(), message});
            return;
        }
        // What the platform said it tried, in place of Qt's advice to reinstall.
        QStringList tried;
        for (const THeld &held : s_held) {
            // That the plugin failed to load goes without saying here; why it failed does not.
            if ((held.category.startsWith("qt.qpa") || held.category == "default")
                && !held.message.startsWith(QLatin1String("Could not load the Qt platform plugin")))
                tried << Sentence(held.message);
        }
        // Nothing heard (Wayland's plugin gives up in silence): what was tried, from the
        // environment, in place of Qt's advice to reinstall.
        if (tried.isEmpty())
            tried << QStringLiteral("no platform plugin could connect to it; tried %1").arg(DisplaySettings());
        TellNoWindow(QStringLiteral("the display could not be opened (%1)").arg(tried.join(QStringLiteral("; "))));
        std::fflush(stderr);
        std::_Exit(1);
    }

    // The settings that choose the platform and its display, as they are.
    static QString DisplaySettings()
    {
        QStringList settings;
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
            if (!qEnvironmentVariableIsEmpty(name))
                settings << QStringLiteral("%1=%2").arg(QLatin1String(name), qEnvironmentVariable(name));
        }
        return settings.isEmpty() ? QStringLiteral("Qt's own choice") : settings.join(QStringLiteral(", "));
    }

    // One message on one line, without its closing full stop: it is quoted inside a line.
    static QString Sentence(const QString &message)
    {
        QString line = message.simplified();
        while (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        return line;
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
    static inline std::vector<THeld> s_held;
};

// The application object, made while TPlatformStart watches the platform come up.
std::unique_ptr<QApplication> StartApplication(int &argc, char **argv)
{
    const TPlatformStart watch;
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int RunTravenor(int &argc, char **argv, const std::function<void(QWidget &)> &beforeShow)
{
    TCommandLine command;
    if (const std::optional<int> status = StartWithoutWindow(argc, argv, command))
        return *status;
    // Started as root with a user's home kept (sudo -E): said once, before anything is made.
    if (const QString notice = RootWithAnotherUsersHome(); !notice.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(notice));
    const std::unique_ptr<QApplication> started = StartApplication(argc, argv);
    QApplication &application = *started;
    // The title names the program's task-bar entry; the error box shows it as its caption.
    QApplication::setApplicationName(QLatin1String(ApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("travenor-gui"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    InstallQtTranslations(application, QLocale());
    SetBrowseRunner(RunBrowseDialog);

    // Before the socket is made, and ended after it is removed: a signal between the two
    // would leave it behind.
    TQuitOnSignals quit;
    TQtDialogRunner dialogs;
    // Before the window: its creation deletes the staging file, which a running copy uses.
    std::unique_ptr<TSingleCopy> copy;
    if (const std::optional<int> status = StartAsOnlyCopy(copy, dialogs, command.file))
        return quit.exitStatus().value_or(*status);

    TForm1 Form1(dialogs);
    ConnectHandOvers(*copy, Form1);
    if (beforeShow)
        beforeShow(Form1);
    ReportFirstPaintIfAsked(Form1);
    Form1.show();
    if (!command.file.isEmpty())
        QTimer::singleShot(0, &Form1, [&Form1, file = command.file] { Form1.OpenFile(file); });
    return quit.Exec();
}
