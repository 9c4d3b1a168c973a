#pragma once
// The location resolver: turns a location code into a path.
//
//   100  the running program's folder, ending in "/"
//   101  the running program's file name, without its folder
//   102  the current directory, as the system reports it
//   103  a folder the user picks in a browse dialog, ending in "/"
//   104  a folder or file the user picks in a browse dialog (files shown), as picked
//   any other code: a special folder, ending in "/"; 37 is the program's data folder,
//   the one that holds the staging file
//
// The program itself uses only code 37, for the staging file's folder. The other codes are
// kept so that the resolver stays complete: nothing in the program reaches them.
//
// `path` is in/out: when a lookup fails or the user cancels, it keeps the caller's value.
// Nothing here raises, and nothing here needs a window: the browse dialog is shown through
// a runner that the program installs (SetBrowseRunner).

#include <QString>

#include <functional>

inline constexpr int LocationProgramFolder = 100;
inline constexpr int LocationProgramName = 101;
inline constexpr int LocationCurrentDirectory = 102;
inline constexpr int LocationBrowseFolder = 103;
inline constexpr int LocationBrowseFolderOrFile = 104;
inline constexpr int LocationProgramDataFolder = 37;

inline constexpr int BrowseFoldersOnly = 0;
inline constexpr int BrowseIncludeFiles = 0x4000;

void ResolveLocation(int code, QString &path);
void SpecialFolderPath(int identifier, QString &path);
void BrowseForFolderPath(int flags, QString &path);

// Empty stays empty; a text ending in "/" stays as it is; anything else gets one "/".
QString AddTrailingSlash(const QString &text);

// The folder the program keeps its own files in (code 37): the per-user data folder of
// "Travenor_GUI", ~/.local/share/Travenor_GUI/ unless XDG_DATA_HOME says otherwise. With
// HOME unset the user database says where home is; never "/". It is only named here, not
// created.
//
// Run as root with the home of another user (sudo -E, or sudo told to keep HOME), the folder
// is in root's own home from the user database instead, as plain sudo would have it: files
// root made in that user's home would lock the user out of them for good.
QString ProgramDataFolder();

// When the program runs as root with the home of another user: the words that say whose
// home it is and where the program keeps its files instead; empty otherwise.
QString RootWithAnotherUsersHome();

// The nearest folder on the way to `path` that exists, `path` itself included: where a
// missing folder would be made.
QString NearestExistingFolder(const QString &path);

// The name of the user `uid` in the user database, or "uid <number>" when it has none.
QString UserName(unsigned uid);

// What the browse dialog is asked to show, and the seam through which it is shown: the
// program installs the real dialog, tests answer it themselves. A runner returns true and
// sets `picked` when the user confirms.
struct TBrowseRequest
{
    int flags = BrowseFoldersOnly;
    QString prompt;
};
using TBrowseRunner = std::function<bool(const TBrowseRequest &request, QString &picked)>;

// Sets the browse dialog's runner; with none, a browse is answered as cancelled.
void SetBrowseRunner(TBrowseRunner runner);

// The two-line prompt shown for `flags`.
QString BrowsePrompt(int flags);
