#pragma once
// The program's command line: Travenor_GUI [FILE], --help, --version.

#include <QString>
#include <QStringList>

#include <optional>

struct TCommandLine
{
    std::optional<int> exitStatus; // set when the program ends here (help, version, a misuse)
    QString file;                  // the image to open, absolute; empty for none
};

// Reads `arguments` (the program's name first, Qt's own options already taken out),
// printing help or the version to standard output, or a misuse and the usage to standard
// error (then the status is 2).
TCommandLine ReadCommandLine(const QStringList &arguments);

// Whether the raw arguments ask only for help or the version, which need no display.
bool AsksForHelpOrVersion(int argc, char **argv);

// "1.0", the project's version.
QString ProgramVersion();
