/*
 * Turns the arguments into a TCommandLine with QCommandLineParser, then either ends early (help,
 * the version, or a misuse with status 2), runs a scripted mode while stop signals are caught, or
 * hands control back for the window. ReadCommandLine checks the options' combinations in a fixed
 * order, so the first rule broken is the one reported. Run sends each mode to its batch function
 * after one check of the output folder. RunWithoutWindow wraps Run with the chosen output format,
 * a catch for exceptions and the re-raising of a caught signal. StartWithoutWindow joins these
 * and, for the window only, checks for a display last.
 */
#include "CommandLine.h"

#include "FileName.h"
#include "NoWindow.h"
#include "ReskinError.h"
#include "StopSignals.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>

#include <sys/stat.h>

QString ProgramVersion()
{
    return QStringLiteral(TRAVENOR_VERSION);
}

QStringList ProgramArguments(int argc, char **argv)
{
    // Each entry, the program's name at index 0 included, goes through NameFromNative rather than
    // a plain UTF-8 decode, as file names do elsewhere here.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << NameFromNative(argv[i]);
    return arguments;
}

namespace {

// The options Qt's application object reads and removes itself (a style, the platform,
// the X display...): accepted here so that they reach it, never taken for a misuse.
void AcceptQtOptions(QCommandLineParser &parser)
{
    // Declared with a value so that the parser takes the next argument as theirs: "-style fusion"
    // does not leave "fusion" behind as a file to open.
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

// Written by hand rather than by the parser: its lines run past 80 columns, and it has no
// place for the exit statuses.
const char HelpText[] =
    "Usage: Travenor_GUI [FILE]\n"
    "       Travenor_GUI (--skin SKIN | --skin-file FILE | --extract-skin)\n"
    "                    (--output OUT IMAGE | --output-dir DIR IMAGE...)\n"
    "       Travenor_GUI --info IMAGE...\n"
    "       Travenor_GUI --list-skins\n"
    "Puts a menu skin into a copy of a satellite receiver's firmware image: one of\n"
    "the four built in (samples, unless the program was built with real ones: see\n"
    "--list-skins) or a skin file of your own. Without options it opens its window,\n"
    "and FILE in it, be it an image or a skin file. The other modes need no window.\n"
    "\n"
    "Options:\n"
    "  --skin SKIN       write a copy of each IMAGE with SKIN: MOLVEN, QIRN, PELUXA\n"
    "                    or TESSARINE, in any letter case\n"
    "  --skin-file FILE  write a copy of each IMAGE with the skin in FILE\n"
    "  --extract-skin    write the skin each IMAGE carries to a skin file\n"
    "  --output OUT      the copy's name (one IMAGE)\n"
    "  --output-dir DIR  write each copy to DIR, an existing folder, under its\n"
    "                    image's file name\n"
    "  --allow-padding   also write an image that ends before the skin region (its\n"
    "                    copy is padded with zero bytes to 3,080,192 bytes)\n"
    "  --no-clobber      leave an output that exists as it is, and refuse its image\n"
    "  --info            tell each IMAGE's size, whether it is a firmware image or a\n"
    "                    skin file, whether it can be saved, its skin and SHA-256\n"
    "  --list-skins      list the built-in skins\n"
    "  --format FORMAT   what standard output says: text (the default), json (JSON\n"
    "                    Lines, one object per image or skin) or sha256sum (a line\n"
    "                    per copy written or image read, for sha256sum -c)\n"
    "  -q, --quiet       nothing on standard output; refusals still on standard error\n"
    "  -h, --help        show this help and exit\n"
    "  -v, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 all done, 1 something refused or failed, 2 a misuse, 128 + the\n"
    "signal's number after SIGINT (130), SIGTERM (143) or SIGHUP (129): the image\n"
    "being written is finished first.\n"
    "\n"
    "Examples:\n"
    "  Travenor_GUI --skin QIRN --output-dir /media/stick --format sha256sum \\\n"
    "      images/*.bin >SHA256SUMS && sha256sum -c SHA256SUMS\n"
    "  Travenor_GUI --extract-skin --output skin.bin old.bin\n"
    "  Travenor_GUI --skin-file skin.bin --output new-skinned.bin new.bin\n";

// The unknown option `name` as it was typed: "--frobnicate", "-x".
QString AsTyped(const QStringList &arguments, const QString &name)
{
    // mid(1) skips the program's name, and section() cuts off any "=value" before the comparison.
    for (const QString &argument : arguments.mid(1)) {
        const QString option = argument.section(QLatin1Char('='), 0, 0);
        // For example "--frobnicate=1" gives option "--frobnicate" with two dashes, so
        // "frobnicate" is compared with `name`.
        const qsizetype dashes = option.startsWith(QLatin1String("--")) ? 2
            : option.startsWith(QLatin1Char('-'))                        ? 1
                                                                         : 0;
        if (dashes > 0 && QStringView(option).mid(dashes) == name)
            return option;
    }
    // When no argument matches, the name is shown with two dashes.
    return QStringLiteral("--") + name;
}

} // namespace

TCommandLine ReadCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's own options have one dash and whole words ("-style fusion").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Registered on the same parser, so their values are consumed and never counted as files, but
    // nothing here reads them.
    AcceptQtOptions(parser);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const auto withValue = [](const char *name) {
        return QCommandLineOption(QLatin1String(name), {}, QStringLiteral("value"));
    };
    const QCommandLineOption skin = withValue("skin");
    const QCommandLineOption skinFile = withValue("skin-file");
    const QCommandLineOption extractSkin(QStringLiteral("extract-skin"));
    const QCommandLineOption output = withValue("output");
    const QCommandLineOption outputDir = withValue("output-dir");
    const QCommandLineOption allowPadding(QStringLiteral("allow-padding"));
    const QCommandLineOption noClobber(QStringLiteral("no-clobber"));
    const QCommandLineOption info(QStringLiteral("info"));
    const QCommandLineOption listSkins(QStringLiteral("list-skins"));
    const QCommandLineOption format = withValue("format");
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    parser.addOptions({help, version, skin, skinFile, extractSkin, output, outputDir, allowPadding, noClobber, info,
                       listSkins, format, quiet});

    TCommandLine command;
    // Prints the error and the hint line to standard error, sets status 2 and returns the partly
    // filled command; StartWithoutWindow stops on that status.
    const auto misuse = [&](const QString &error) {
        Print(stderr,
              error + QStringLiteral("\nTry '%1 --help' for more information.\n").arg(QLatin1String(ProgramName)));
        command.exitStatus = 2;
        return command;
    };
    // Parsing fails on an unknown option or a missing value: an unknown option is quoted as it was
    // typed, and any other failure uses the parser's own text.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return misuse(unknown.isEmpty() ? parser.errorText()
                                        : QStringLiteral("Unknown option '%1'.").arg(AsTyped(arguments, unknown.first())));
    }
    // Help and the version come before every other check, so "--help --skin X --info" prints help
    // and ends with status 0; only a parse error is reported ahead of them.
    if (parser.isSet(help)) {
        const int failed = Print(stdout, QString::fromLatin1(HelpText));
        // A nonzero result from Print means standard output could not be written; WriteErrorStatus
        // then reports on standard error and gives the status.
        command.exitStatus = failed != 0 ? WriteErrorStatus(stderr, failed) : 0;
        return command;
    }
    if (parser.isSet(version)) {
        const int failed = Print(stdout, QStringLiteral("%1 %2\n").arg(QLatin1String(ProgramName), ProgramVersion()));
        command.exitStatus = failed != 0 ? WriteErrorStatus(stderr, failed) : 0;
        return command;
    }
    // values() counts repeats, so "--skin A --skin B" has two values and is refused rather than
    // one of them taking effect.
    for (const QCommandLineOption &once : {skin, skinFile, output, outputDir, format}) {
        if (parser.values(once).size() > 1)
            return misuse(QStringLiteral("--%1 can be given once only.").arg(once.names().first()));
    }
    const QStringList files = parser.positionalArguments();
    // saving means a skin goes into a copy; writing adds --extract-skin, which also writes a file
    // but puts no skin in.
    const bool saving = parser.isSet(skin) || parser.isSet(skinFile);
    const bool writing = saving || parser.isSet(extractSkin);
    // Counts the five modes that exclude each other; --skin together with --info gives 2 and is
    // refused.
    const int modes = int(parser.isSet(skin)) + int(parser.isSet(skinFile)) + int(parser.isSet(extractSkin))
        + int(parser.isSet(info)) + int(parser.isSet(listSkins));
    if (modes > 1)
        return misuse(QStringLiteral("Only one of --skin, --skin-file, --extract-skin, --info and --list-skins can be given."));
    // Options that only serve a writing mode are refused when no such mode is given, each with its
    // own sentence.
    if (!writing && (parser.isSet(output) || parser.isSet(outputDir)))
        return misuse(QStringLiteral("--output and --output-dir go with --skin, --skin-file or --extract-skin."));
    if (!saving && parser.isSet(allowPadding))
        return misuse(QStringLiteral("--allow-padding goes with --skin or --skin-file."));
    if (!writing && parser.isSet(noClobber))
        return misuse(QStringLiteral("--no-clobber goes with --skin, --skin-file or --extract-skin."));
    // True for every mode that runs without the window; --format and --quiet are refused for the
    // window start.
    const bool scripted = writing || parser.isSet(info) || parser.isSet(listSkins);
    // names().last() is the long name, so "-q" is reported as --quiet.
    for (const QCommandLineOption &option : {format, quiet}) {
        if (!scripted && parser.isSet(option))
            return misuse(QStringLiteral("--%1 goes with --skin, --skin-file, --extract-skin, --info or --list-skins.")
                              .arg(option.names().last()));
    }
    if (parser.isSet(format)) {
        const std::optional<TOutputFormat> named = OutputFormatNamed(parser.value(format));
        if (!named)
            return misuse(QStringLiteral("Unknown format '%1': the formats are text, json and sha256sum.")
                              .arg(parser.value(format)));
        // A sha256sum line is per copy written or image read, and listing the skins has neither.
        if (*named == TOutputFormat::Sha256sum && parser.isSet(listSkins))
            return misuse(QStringLiteral("--format sha256sum goes with --skin, --skin-file, --extract-skin or --info."));
        command.format = *named;
    }
    command.quiet = parser.isSet(quiet);
    // The branches run from the most specific mode down to the window start, which may take at
    // most one file.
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
        // Without --skin, save.skin keeps PELUXA; --skin-file and --extract-skin are carried by
        // skinFile and save.extractSkin instead.
        std::optional<TSkin> chosen = TSkin::PELUXA;
        if (parser.isSet(skin)) {
            chosen = SkinNamed(parser.value(skin));
            if (!chosen)
                return misuse(QStringLiteral("Unknown skin '%1': the skins are MOLVEN, QIRN, PELUXA and TESSARINE.")
                                  .arg(parser.value(skin)));
        }
        // Exactly one of the two is required: equal isSet results mean both were given or neither.
        if (parser.isSet(output) == parser.isSet(outputDir))
            return misuse(QStringLiteral("%1 needs either --output or --output-dir.").arg(mode));
        if (files.isEmpty())
            return misuse(QStringLiteral("%1 needs at least one image.").arg(mode));
        // One output name cannot hold the copies of two images.
        if (parser.isSet(output) && files.size() > 1)
            return misuse(QStringLiteral("--output names one copy; give --output-dir for several images."));
        command.mode = TCommandLine::Mode::Save;
        command.save.skin = *chosen;
        command.save.output = parser.value(output);
        command.save.outputDir = parser.value(outputDir);
        command.save.allowPadding = parser.isSet(allowPadding);
        command.save.images = files;
        command.save.extractSkin = parser.isSet(extractSkin);
        command.save.noClobber = parser.isSet(noClobber);
        // Only the skin file and the window's file go through AbsoluteName; the images and output
        // names are passed on as typed.
        if (parser.isSet(skinFile))
            command.skinFile = AbsoluteName(parser.value(skinFile));
    } else if (files.size() > 1) {
        // With no mode, the window opens a single file.
        return misuse(QStringLiteral("Only one file can be opened."));
    } else if (!files.isEmpty()) {
        command.file = AbsoluteName(files.first());
    }
    // With no file and no mode, the command stays Mode::Window with an empty file.
    return command;
}

namespace {

// Why the output folder cannot take the copies, or nothing: one refusal for the whole run,
// before any image is read.
QString OutputFolderFault(const QString &folder)
{
    // Checked once for the whole run, so a bad folder refuses every image before any is read.
    struct stat status {};
    QString why;
    // errno is read right after the failing stat, before any other call can change it; stat
    // follows links, so a link to a folder passes.
    if (::stat(NativeName(folder).constData(), &status) != 0)
        why = SystemReason(errno);
    else if (!S_ISDIR(status.st_mode))
        why = QStringLiteral("it is not a folder");
    else
        return {};
    return QStringLiteral("The output folder \"%1\" cannot be used: %2").arg(DisplayPath(folder), why);
}

// Gets the status of one scripted mode; `output` reports the folder refusal and the skin list, and
// `listener` goes to the batch functions.
int Run(const TCommandLine &command, TScriptOutput &output, const TBatchListener &listener)
{
    switch (command.mode) {
    case TCommandLine::Mode::Save:
        if (!command.save.outputDir.isEmpty()) {
            if (const QString fault = OutputFolderFault(command.save.outputDir); !fault.isEmpty()) {
                output.failure(ErrorBoxText(fault));
                return 1;
            }
        }
        // Whether a skin file was given picks the function: RunSkinFileSave reads the skin from
        // it, and RunBatchSave handles --skin and --extract-skin.
        return command.skinFile.isEmpty() ? RunBatchSave(command.save, listener)
                                          : RunSkinFileSave(command.save, command.skinFile, listener);
    case TCommandLine::Mode::Info: return RunInfo(command.images, listener);
    // Listing the skins returns 0 in every case.
    case TCommandLine::Mode::ListSkins: output.skins(ListSkins(), SkinsOrigin()); return 0;
    case TCommandLine::Mode::Window: break;
    }
    // Window mode falls out of the switch and gets status 2; StartWithoutWindow never calls this
    // for it.
    return 2;
}

} // namespace

int RunWithoutWindow(const TCommandLine &command)
{
    int caught = 0;
    int status = 0;
    try {
        // Made inside the try, so the earlier signal actions are back in place before the signal
        // is raised again below.
        const TStopSignals stop;
        TScriptOutput output(command.format, command.quiet, stdout, stderr);
        // The listener's stop test reports whether a stop signal has been caught; output.finish
        // receives Run's status and returns the status the run ends with.
        status = output.finish(Run(command, output, output.listener([&stop] { return stop.caught() != 0; })));
        // Read after Run returns, so a signal that arrived during the last image still counts.
        caught = stop.caught();
    } catch (const std::exception &error) {
        // Anything the checks above did not foresee (memory running out, say) ends the run
        // with one line that says so, never with an abort; the copies written so far stay.
        std::fprintf(stderr, "Travenor_GUI: %s\n", error.what());
        return 1;
    }
    if (caught == 0)
        return status;
    // Once the image being written is whole, the program ends as the signal would have ended
    // it: a shell then knows the run was stopped (status 128 + the signal's number), and a
    // loop over images in a script stops at Ctrl+C instead of going on with the next one.
    std::fflush(nullptr);
    // Setting the default action first keeps the raise from reaching a handler again or being
    // ignored, so the process ends as the signal would end it.
    std::signal(caught, SIG_DFL);
    std::raise(caught);
    // Reached only if the default action did not end the process; the status follows the same
    // rule, SIGINT (2) giving 130.
    return 128 + caught;
}

std::optional<int> StartWithoutWindow(int argc, char **argv, TCommandLine &command)
{
    // Read before anything of the window: help, the version and a misuse are printed
    // without a display, as a terminal may have none.
    command = ReadCommandLine(ProgramArguments(argc, argv));
    // The test is on presence, not value: help and the version set 0, which must still end the
    // program here.
    if (command.exitStatus)
        return command.exitStatus;
    // Scripts' modes need no window, and leave the running window and its folder alone.
    if (command.mode != TCommandLine::Mode::Window)
        return RunWithoutWindow(command);
    // Only the window start reaches this check, so the scripted modes run without any display.
    if (const QString missing = MissingDisplay(); !missing.isEmpty()) {
        TellNoWindow(missing);
        return 1;
    }
    // Nothing tells the caller to create the application object and show the window for `command`.
    return std::nullopt;
}
