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

bool AsksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all"
            || argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

TCommandLine ReadCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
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
        Print(stderr, error + QLatin1Char('\n') + parser.helpText());
        command.exitStatus = 2;
        return command;
    }
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        command.exitStatus = 0;
    } else if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("Travenor_GUI %1\n").arg(ProgramVersion()));
        command.exitStatus = 0;
    } else if (!parser.positionalArguments().isEmpty()) {
        command.file = QDir::current().absoluteFilePath(parser.positionalArguments().first());
    }
    return command;
}
