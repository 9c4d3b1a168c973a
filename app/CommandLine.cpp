#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

namespace {

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString ProgramVersion()
{
    return QStringLiteral(TRAVENOR_VERSION);
}

QStringList ProgramArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

namespace {

// The options Qt's application object reads and removes itself (a style, the platform,
// the X display...): accepted here so that they reach it, never taken for a misuse.
void AcceptQtOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                               "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry",
                               "title", "name", "icon", "style", "stylesheet", "visual", "ncols", "cmap", "im",
                               "inputstyle"};
    const char *flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
    for (const char *name : withValue) {
        QCommandLineOption option(QLatin1String(name), {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option{QString::fromLatin1(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Help as the parser words it, with the program named as users type it rather than by
// the path it was started from.
QString HelpText(const QCommandLineParser &parser)
{
    QString help = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype options = help.indexOf(QStringLiteral(" [options]"));
    if (help.startsWith(usage) && options > usage.size())
        help.replace(usage.size(), options - usage.size(), QLatin1String(ProgramName));
    return help;
}

} // namespace

TCommandLine ReadCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's own options have one dash and whole words ("-style fusion").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AcceptQtOptions(parser);
    parser.setApplicationDescription(
        QStringLiteral("Puts one of four menu skins into a copy of a satellite receiver's firmware image."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A firmware image (*.bin) to open."),
                                 QStringLiteral("[FILE]"));

    TCommandLine command;
    if (!parser.parse(arguments) || parser.positionalArguments().size() > 1) {
        const QString error = parser.positionalArguments().size() > 1 && parser.errorText().isEmpty()
            ? QStringLiteral("Only one file can be opened.")
            : parser.errorText();
        Print(stderr, error + QLatin1Char('\n') + HelpText(parser));
        command.exitStatus = 2;
        return command;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        Print(stdout, HelpText(parser));
        command.exitStatus = 0;
    } else if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(ProgramName), ProgramVersion()));
        command.exitStatus = 0;
    } else if (!parser.positionalArguments().isEmpty()) {
        command.file = QDir::current().absoluteFilePath(parser.positionalArguments().first());
    }
    return command;
}
