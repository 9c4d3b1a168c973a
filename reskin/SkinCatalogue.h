#pragma once
// The four skins the program carries, each a payload embedded in the program.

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

// Whether the payloads built in are the samples made for this program, whose bodies are a
// pattern, rather than a receiver maker's skins given to the build with TRAVENOR_SKINS_DIR.
bool BuiltInSkinsAreSamples();
const TSkinEntry &SkinEntry(TSkin skin);

// Where the embedded payload of `skin` is found: ":/EXEFILE/<name>".
QString PayloadResourcePath(TSkin skin);

// The payload of `skin` where the program carries it; stored uncompressed, it is used in
// place rather than copied. Raises "Resource <name> not found" when it is missing.
QByteArray PayloadBytes(TSkin skin);
