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
        "Puts a menu skin into a copy of a satellite receiver's firmware image: one of the four\n"
        "built in (samples, unless the program was built with real ones: see --list-skins) or\n"
        "a skin file of your own. Without options it opens its window, and FILE in it, be it an\n"
        "image or a skin file. With --skin or --skin-file it writes the copy without a window,\n"
        "as Save would, and with --info it tells what files hold.\n"
        "For example, to put QIRN into every image of a folder:\n"
        "  for image in images/*.bin; do\n"
        "    Travenor_GUI --skin QIRN --output \"done/$(basename \"$image\")\" \"$image\" || echo \"$image failed\"\n"
        "  done\n"
        "or all at once: Travenor_GUI --skin QIRN --output-dir done images/*.bin\n"
        "To put the skin of one image into another:\n"
        "  Travenor_GUI --extract-skin --output skin.bin old.bin\n"
        "  Travenor_GUI --skin-file skin.bin --output new-skinned.bin new.bin"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption skin(QStringLiteral("skin"),
                                 QStringLiteral("Write a copy of each IMAGE with SKIN: MOLVEN, QIRN, PELUXA or TESSARINE."),
                                 QStringLiteral("SKIN"));
    const QCommandLineOption skinFile(QStringLiteral("skin-file"),
                                     QStringLiteral("Write a copy of each IMAGE with the skin in FILE, a skin file."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption extractSkin(QStringLiteral("extract-skin"),
                                        QStringLiteral("Write the skin that each IMAGE carries to a skin file."));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("The copy's name (one IMAGE)."),
                                   QStringLiteral("OUT"));
    const QCommandLineOption outputDir(QStringLiteral("output-dir"),
                                      QStringLiteral("Write each copy to DIR under its image's file name."),
                                      QStringLiteral("DIR"));
    const QCommandLineOption allowPadding(QStringLiteral("allow-padding"),
                                         QStringLiteral("Also write an image that ends before the skin region does "
                                                        "(its copy is padded with zero bytes)."));
    const QCommandLineOption info(QStringLiteral("info"),
                                 QStringLiteral("Tell each file's size, whether it is a firmware image or a skin "
                                                "file, its skin and its SHA-256."));
    const QCommandLineOption listSkins(QStringLiteral("list-skins"), QStringLiteral("List the skins and exit."));
    parser.addOptions({skin, skinFile, extractSkin, output, outputDir, allowPadding, info, listSkins});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A firmware image or a skin file to open, or the IMAGEs of the other modes."),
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
    for (const QCommandLineOption &once : {skin, skinFile, output, outputDir}) {
        if (parser.values(once).size() > 1)
            return misuse(QStringLiteral("--%1 can be given once only.").arg(once.names().first()));
    }
    const QStringList files = parser.positionalArguments();
    const bool saving = parser.isSet(skin) || parser.isSet(skinFile);
    const bool writing = saving || parser.isSet(extractSkin);
    const int modes = int(parser.isSet(skin)) + int(parser.isSet(skinFile)) + int(parser.isSet(extractSkin))
        + int(parser.isSet(info)) + int(parser.isSet(listSkins));
    if (modes > 1)
        return misuse(QStringLiteral("Only one of --skin, --skin-file, --extract-skin, --info and --list-skins can be given."));
    if (!writing && (parser.isSet(output) || parser.isSet(outputDir)))
        return misuse(QStringLiteral("--output and --output-dir go with --skin, --skin-file or --extract-skin."));
    if (!saving && parser.isSet(allowPadding))
        return misuse(QStringLiteral("--allow-padding goes with --skin or --skin-file."));
    if (parser.isSet(listSkins)) {
        if (!files.isEmpty())
            return misuse(QStringLiteral("--list-skins takes no file."));
        command.mode = TCommandLine::Mode::ListSkins;
    } else if (parser.isSet(info)) {
        if (files.isEmpty())
            return misuse(QStringLiteral("--info needs at least one image."));
        command.mode = TCommandLine::Mode::Info;
        command.images = files;
    } else if (writing) {
        const QString mode = parser.isSet(skin) ? QStringLiteral("--skin")
            : parser.isSet(skinFile)            ? QStringLiteral("--skin-file")
                                                : QStringLiteral("--extract-skin");
        std::optional<TSkin> chosen = TSkin::PELUXA;
        if (parser.isSet(skin)) {
            chosen = SkinNamed(parser.value(skin));
            if (!chosen)
                return misuse(QStringLiteral("Unknown skin '%1': the skins are MOLVEN, QIRN, PELUXA and TESSARINE.")
                                  .arg(parser.value(skin)));
        }
        if (parser.isSet(output) == parser.isSet(outputDir))
            return misuse(QStringLiteral("%1 needs either --output or --output-dir.").arg(mode));
        if (files.isEmpty())
            return misuse(QStringLiteral("%1 needs at least one image.").arg(mode));
        if (parser.isSet(output) && files.size() > 1)
            return misuse(QStringLiteral("--output names one copy; give --output-dir for several images."));
        command.mode = TCommandLine::Mode::Save;
        command.save.skin = *chosen;
        command.save.output = parser.value(output);
        command.save.outputDir = parser.value(outputDir);
        command.save.allowPadding = parser.isSet(allowPadding);
        command.save.images = files;
        command.save.extractSkin = parser.isSet(extractSkin);
        if (parser.isSet(skinFile))
            command.skinFile = QDir::current().absoluteFilePath(parser.value(skinFile));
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
    case TCommandLine::Mode::Save:
        return command.skinFile.isEmpty() ? RunBatchSave(command.save, stdout, stderr)
                                          : RunSkinFileSave(command.save, command.skinFile, stdout, stderr);
    case TCommandLine::Mode::Info: return RunInfo(command.images, stdout, stderr);
    case TCommandLine::Mode::ListSkins: return RunListSkins(stdout);
    case TCommandLine::Mode::Window: break;
    }
    return 2;
}
