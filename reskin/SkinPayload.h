#pragma once
// The form every skin payload has: a 128-byte header whose first 16 bytes are the magic
// 0E F1 01 00, the big-endian count of the bytes after those 16, and the big-endian skin
// region length 0x000C0000. Only bytes of that form are ever written into a skin region.

#include <cstdint>

inline constexpr std::int64_t SkinHeaderSize = 128;

// True when the `size` bytes at `data` have the payload form and fit the skin region.
bool IsSkinPayload(const std::uint8_t *data, std::int64_t size);
