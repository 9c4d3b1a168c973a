#pragma once
// The program's data folder: it keeps the staging file, the lock of the running copy and
// the record of pending temporaries. Every copy of the program the user starts shares it,
// and a save writes whatever skin it holds into a firmware image, so it is used only while
// it is the user's own: a real folder, not a link, owned by the user, and writable by
// nobody else. The same goes for the files in it.

#include "FileAccess.h"
#include "ReskinError.h"

#include <QString>

// The data folder followed by `name`, or the bare name (in the current folder) when the
// data folder cannot be named. Computed afresh at each call.
QString DataFolderFile(const char *name);

// The data folder, absolute.
QString DataFolder();

// Creates the data folder (and any missing folder on the way, each for its owner only)
// when it is missing, then checks that it may be trusted. Raises TReskinError naming the
// folder and what is wrong with it, or "Cannot create file" naming `forFile`, the file that
// needed it, with the way on in its details. Returns the folder.
QString PrepareDataFolder(const QString &forFile);

// `error`, a failure to write `needed` bytes into the data folder, with the words that say
// how to go on when the folder, or the one it would be made in, cannot be written or has no
// room for them.
TReskinError WithUnwritableFolderAdvice(const TReskinError &error, qint64 needed);

// Checks an existing data folder; raises as PrepareDataFolder does, and "Cannot open file"
// with the system's reason when the folder cannot be looked at.
void CheckDataFolder();

// Whether CheckDataFolder() passes: nothing is ever removed from a folder that fails it.
bool DataFolderIsTrusted();

// Opens `path`, a file in the data folder, for reading once the folder and the file itself
// pass the check. Raises "Cannot open file" naming it when it is missing or unreadable.
TFileHandle OpenTrustedFileForReading(const QString &path);

// The words of a refusal to use `path`, with `reason` saying what is wrong with it. The
// checks above add, where the user can mend it alone (a folder or file of theirs that
// others may write to), "To mend it: chmod 700 "<folder>"" (600 for the staging file).
QString UnsafeLocationMessage(const QString &path, const QString &reason);

// The refusal of `path`, a folder or file of the program's that belongs to the user `owner`:
// it names that user and gives the command that gives it back.
QString ForeignOwnerRefusal(const QString &path, unsigned owner, bool folder);

// The refusal of `path`, a file of the data folder found to be a symbolic link. The program
// never makes one there: it was planted, and is never followed.
QString DataFolderLinkMessage(const QString &path);
