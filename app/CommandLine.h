#pragma once
// The program's command line: Travenor_GUI [FILE], --help, --version, and the modes without
// a window (--skin, --skin-file, --extract-skin, --info, --list-skins).

#include "Batch.h"
#include "ScriptOutput.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TCommandLine
{
    enum class Mode { Window, Save, Info, ListSkins };
    std::optional<int> exitStatus; // set when the program ends here (help, version, a misuse)
    Mode mode = Mode::Window;
    QString file;                  // the image to open, absolute; empty for none
    TBatchSave save;               // Mode::Save
    QString skinFile;              // Mode::Save with --skin-file: the skin file given
    QStringList images;            // Mode::Info
    TOutputFormat format = TOutputFormat::Text;
    bool quiet = false;
};

// Runs a mode without the window (save, info, list of skins); returns the exit status: 0,
// 1 when anything was refused or failed, 128 + the signal's number after SIGINT, SIGTERM
// or SIGHUP.
int RunWithoutWindow(const TCommandLine &command);

inline constexpr const char *ProgramName = "Travenor_GUI";

// Reads `arguments` (the program's name first) before any application object exists, so
// that help, the version and a misuse need no display: prints help or the version to
// standard output, or a misuse in two lines to standard error (then the status is 2).
// Qt's own options (-style, -platform...) pass and are left to Qt.
TCommandLine ReadCommandLine(const QStringList &arguments);

// The start up to the window: reads the command line of `argc` and `argv`, and does what
// needs no window (help, the version, a misuse, the modes of scripts), or finds that there
// is no display to show one on (said in one line). Returns the exit status when the program
// ends there, or nothing when the window is to be shown as `command` says.
std::optional<int> StartWithoutWindow(int argc, char **argv, TCommandLine &command);

// argv as text.
QStringList ProgramArguments(int argc, char **argv);

// "1.0", the project's version.
QString ProgramVersion();
