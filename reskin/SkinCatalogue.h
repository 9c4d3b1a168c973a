#pragma once
// The four skins the program carries, each a payload embedded in the program, and the
// staging file that holds the chosen one until a save writes it into an image.

#include <QString>

#include <array>
#include <cstdint>

enum class TSkin { MOLVEN, QIRN, PELUXA, TESSARINE };

struct TSkinEntry
{
    TSkin skin;
    const char *name;          // the payload's resource name
    const char *previewFile;   // resource path of the preview picture
};

const std::array<TSkinEntry, 4> &SkinCatalogue();
const TSkinEntry &SkinEntry(TSkin skin);

// Where the embedded payload of `skin` is found: ":/EXEFILE/<name>".
QString PayloadResourcePath(TSkin skin);

// The payload of `skin` where the program carries it; stored uncompressed, it is used in
// place rather than copied. Raises "Resource <name> not found" when it is missing.
QByteArray PayloadBytes(TSkin skin);

inline constexpr const char *StagingFileName = "Script_GUI.BIN";

// The program's own folder followed by "Script_GUI.BIN", or the bare name when that folder
// cannot be named. Computed afresh at each call.
QString StagingFilePath();

// Replaces the staging file's content with the payload of `skin`. The file is replaced in
// one step once the whole payload is on disk, so it always holds one whole payload or is
// absent: when staging fails it is removed, and the failure is raised. The staging folder
// is created when missing and must pass the check of ProgramFolder.h.
void StageSkin(TSkin skin);

// Removes the staging file if there is one; never fails. Nothing is removed from a staging
// folder that does not pass the check of ProgramFolder.h.
void DeleteStagingFile();
