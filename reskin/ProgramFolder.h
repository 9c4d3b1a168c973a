#pragma once
// The folder that keeps the staging file (and the lock of the running copy, and the record
// of pending temporaries). Every copy of
// the program the user starts shares it, and a save writes whatever skin it holds into a
// firmware image, so it is used only while it is the user's own: a real folder, not a
// link, owned by the user, and writable by nobody else. The same goes for the staging file.

#include "FileAccess.h"

#include <QString>

// The folder part of StagingFilePath(), absolute.
QString StagingFolder();

// Creates the staging folder (and any missing folder on the way, each for its owner only)
// when it is missing, then checks that it may be trusted. Raises TReskinError naming the
// folder and what is wrong with it. Returns the folder.
QString PrepareStagingFolder();

// Checks an existing staging folder; raises as PrepareStagingFolder does, and "Cannot open
// file" with the system's reason when the folder cannot be looked at.
void CheckStagingFolder();

// Whether CheckStagingFolder() passes: nothing is ever removed from a folder that fails it.
bool StagingFolderIsTrusted();

// Opens the staging file for reading once its folder and the file itself pass the check.
// Raises "Cannot open file" naming the staging path when it is missing or unreadable.
TFileHandle OpenStagingFileForReading();

// At start-up: removes the temporaries that the record of TemporaryRecord.h names (a save
// or staging cut short by a crash or a kill left them), then the temporary files that a
// staging cut short left in the staging folder; nothing else is touched. Does nothing when
// the folder cannot be trusted.
void RemoveStagingLeftovers();

// The words of a refusal to use `path`, with `reason` saying what is wrong with it. The
// checks above add, where the user can mend it alone (a folder or file of theirs that
// others may write to), "To mend it: chmod 700 "<folder>"" (600 for the staging file).
QString UnsafeLocationMessage(const QString &path, const QString &reason);
