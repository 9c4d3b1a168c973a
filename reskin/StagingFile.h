#pragma once
// The staging file, "Script_GUI.BIN" in the program's data folder: it holds the chosen
// skin's payload, whole, until a save writes it into an image, or does not exist.

#include "FileAccess.h"
#include "SkinCatalogue.h"

#include <QString>

inline constexpr const char *StagingFileName = "Script_GUI.BIN";

// The program's data folder followed by "Script_GUI.BIN", or the bare name when that folder
// cannot be named. Computed afresh at each call.
QString StagingFilePath();

// Replaces the staging file's content with the payload of `skin`. The file is replaced in
// one step once the whole payload is on disk, so it always holds one whole payload or is
// absent: when staging fails it is removed, and the failure is raised. The data folder
// is created when missing and must pass the check of DataFolder.h.
void StageSkin(TSkin skin);

// The same for a skin of the user's own, `payload`, staged byte for byte as it is given: it
// was read from a skin file and checked there (SkinFileReader.h).
// When the data folder cannot be written (a read-only or full home), the failure's details
// say where the program tried and how to go on.
void StageSkinPayload(const QByteArray &payload);

// The words of the last staging that failed, or empty when the last one succeeded (or none
// was tried): a save that finds nothing staged tells why.
QString LastStagingFailure();

// Removes the staging file if there is one; never fails. Nothing is removed from a staging
// folder that does not pass the check of DataFolder.h.
void DeleteStagingFile();

// Opens the staging file for reading once the data folder and the file itself pass the
// check of DataFolder.h. Raises "Cannot open file" naming the staging path when it is
// missing or unreadable.
TFileHandle OpenStagingFileForReading();

// At start-up: removes the temporaries that the record of TemporaryRecord.h names (a save
// or staging cut short by a crash or a kill left them), then the temporary files that a
// staging cut short left in the data folder; nothing else is touched. Does nothing when the
// folder cannot be trusted.
void RemoveStagingLeftovers();
