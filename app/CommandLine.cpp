#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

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
    parser.setApplicationDescription(QStringLiteral(
        "Puts one of four menu skins into a copy of a satellite receiver's firmware image.\n"
        "Without options it opens its window, and FILE in it. With --skin it writes the copy\n"
        "without a window, as Save would, and with --info it tells what images hold.\n"
        "For example, to put QIRN into every image of a folder:\n"
        "  for image in images/*.bin; do\n"
        "    Travenor_GUI --skin QIRN --output \"done/$(basename \"$image\")\" \"$image\" || echo \"$image failed\"\n"
        "  done\n"
        "or all at once: Travenor_GUI --skin QIRN --output-dir done images/*.bin"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption skin(QStringLiteral("skin"),
                                 QStringLiteral("Write a copy of each IMAGE with SKIN: MOLVEN, QIRN, PELUXA or TESSARINE."),
                                 QStringLiteral("SKIN"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("The copy's name (one IMAGE)."),
                                   QStringLiteral("OUT"));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"),
                                      QStringLiteral("Write each copy to DIR under its image's file name."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption allowPadding(QStringLiteral("allow-padding"),
                                         QStringLiteral("Also write an image that ends before the skin region does "
                                                        "(its copy is padded with zero bytes)."));
    const QCommandLineOption info(QStringLiteral("info"),
                                 QStringLiteral("Tell each IMAGE's size, whether it is a firmware image, its skin "
                                                "and its SHA-256."));
    const QCommandLineOption listSkins(QStringLiteral("list-skins"), QStringLiteral("List the skins and exit."));
    parser.addOptions({skin, output, outputDir, allowPadding, info, listSkins});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A firmware image (*.bin) to open, or the IMAGEs for --skin and --info."),
                                 QStringLiteral("[FILE | IMAGE...]"));

    TCommandLine command;
    const auto misuse = [&](const QString &error) {
        Print(stderr, error + QLatin1Char('\n') + HelpText(parser));
        command.exitStatus = 2;
        return command;
    };
    if (!parser.parse(arguments))
        return misuse(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        Print(stdout, HelpText(parser));
        command.exitStatus = 0;
        return command;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(ProgramName), ProgramVersion()));
        command.exitStatus = 0;
        return command;
    }
    for (const QCommandLineOption &once : {skin, output, outputDir}) {
        if (parser.values(once).size() > 1)
            return misuse(QStringLiteral("--%1 can be given once only.").arg(once.names().first()));
    }
    const QStringList files = parser.positionalArguments();
    const bool saving = parser.isSet(skin);
    const int modes = int(saving) + int(parser.isSet(info)) + int(parser.isSet(listSkins));
    if (modes > 1)
        return misuse(QStringLiteral("Only one of --skin, --info and --list-skins can be given."));
    if (!saving && (parser.isSet(output) || parser.isSet(outputDir) || parser.isSet(allowPadding)))
        return misuse(QStringLiteral("--output, --output-dir and --allow-padding go with --skin."));
    if (parser.isSet(listSkins)) {
        if (!files.isEmpty())
            return misuse(QStringLiteral("--list-skins takes no file."));
        command.mode = TCommandLine::Mode::ListSkins;
    } else if (parser.isSet(info)) {
        if (files.isEmpty())
            return misuse(QStringLiteral("--info needs at least one image."));
        command.mode = TCommandLine::Mode::Info;
        command.images = files;
    } else if (saving) {
        const std::optional<TSkin> chosen = SkinNamed(parser.value(skin));
        if (!chosen)
            return misuse(QStringLiteral("Unknown skin '%1': the skins are MOLVEN, QIRN, PELUXA and TESSARINE.")
                              .arg(parser.value(skin)));
        if (parser.isSet(output) == parser.isSet(outputDir))
            return misuse(QStringLiteral("--skin needs either --output or --output-dir."));
        if (files.isEmpty())
            return misuse(QStringLiteral("--skin needs at least one image."));
        if (parser.isSet(output) && files.size() > 1)
            return misuse(QStringLiteral("--output names one copy; give --output-dir for several images."));
        command.mode = TCommandLine::Mode::Save;
        command.save = {*chosen, parser.value(output), parser.value(outputDir), parser.isSet(allowPadding), files};
    } else if (files.size() > 1) {
        return misuse(QStringLiteral("Only one file can be opened."));
    } else if (!files.isEmpty()) {
        command.file = QDir::current().absoluteFilePath(files.first());
    }
    return command;
}

int RunWithoutWindow(const TCommandLine &command)
{
    switch (command.mode) {
    case TCommandLine::Mode::Save: return RunBatchSave(command.save, stdout, stderr);
    case TCommandLine::Mode::Info: return RunInfo(command.images, stdout, stderr);
    case TCommandLine::Mode::ListSkins: return RunListSkins(stdout);
    case TCommandLine::Mode::Window: break;
    }
    return 2;
}
