#pragma once
// The one rule that says whether bytes are a skin: a payload in the form the receiver
// takes. Every skin that comes from outside the program is held to it before anything is
// staged or written (a skin file given on the command line or opened in the window, one
// taken out of an image, one built into the program from a folder of real skins), and the
// writer holds the staged bytes to it. It looks at the header and the size only; the body
// is copied as it is, never read.
//
// The form: at least the 128-byte header and at most the skin region's 786,432 bytes;
// bytes 0-3 are 0E F1 01 00; the big-endian count at 4 is the size less 16; the big-endian
// value at 8 is 0x000C0000, the skin region's length; the name, version and date texts at
// 16, 32 and 48 each end with a NUL within their 16 bytes and are printable ASCII before it.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

inline constexpr std::int64_t SkinHeaderSize = 128;
inline constexpr std::array<std::uint8_t, 4> SkinMagic{0x0E, 0xF1, 0x01, 0x00};

// Why a skin of `size` bytes whose first min(size, 128) bytes are at `head` is not one, in
// words that follow "is not a skin file: " ("the length in its header, 300,000 bytes, does
// not match its size, 299,984"); nothing when it is one. Needs no file and no Qt but
// QString, so that the build can run it on the skins it is given.
std::optional<QString> SkinFileFault(const std::uint8_t *head, std::int64_t size);

// The whole skin's length as the header at `head` says it: the big-endian count at 4 of the
// bytes after the first 16, plus those 16. Needs the first 8 bytes.
std::int64_t SkinLengthInHeader(const std::uint8_t *head);

// Whether the `available` bytes at `data` begin with the skin magic: how a file is known
// for a skin file by what it holds, whatever its name.
bool BeginsWithSkinMagic(const std::uint8_t *data, std::int64_t available);
