#pragma once
// The form every skin payload has, and what its header says. A payload starts with a
// 128-byte header: the magic 0E F1 01 00, the big-endian count of the bytes after the first
// 16, the big-endian skin region length 0x000C0000, four bytes nobody reads, then the name,
// version and date texts (16 bytes each, NUL-terminated, rest 0xFF) and 64 bytes of 0xFF.
// Only bytes of that form are ever written into a skin region.

#include "SkinCatalogue.h"
#include "SkinFile.h"

#include <QString>

#include <cstdint>
#include <optional>

struct TSkinHeader
{
    bool hasMagic = false;      // the first four bytes are the magic
    bool complete = false;      // all 128 header bytes were there
    std::int64_t payloadLength = 0; // the whole payload's length, as its header says
    QString name;
    QString version;
    QString date;
    std::optional<QString> fault; // why the whole payload, as its header gives its length, is no skin
    std::optional<TSkin> builtIn; // the payload is byte for byte a built-in skin
};

// Reads the header at `data`, of which `available` bytes exist (fewer than 128 when the
// header is cut short, as by the end of an image), and judges the payload it begins, as
// long as its header says, by the check of SkinFile.h. Bytes of the texts that are not
// printable ASCII are given as "\xHH": a text is never a terminal's control sequence.
TSkinHeader ReadSkinHeader(const std::uint8_t *data, std::int64_t available);

// In words: the built-in skin's name, else the header's name, version and date (and, for a
// payload that fails the check, why), else "no skin found in the skin region".
QString DescribeSkin(const TSkinHeader &header);

// The header's name, version and date, "ScriptGUI 1.2.4 (2010-11-28)", even when it is a
// built-in skin's: how a skin from outside the program is named.
QString DescribeSkinTexts(const TSkinHeader &header);

// True when the `size` bytes at `data` pass the check of SkinFile.h.
bool IsSkinPayload(const std::uint8_t *data, std::int64_t size);
