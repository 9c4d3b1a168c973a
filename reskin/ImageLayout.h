#pragma once
// Where a firmware image keeps the two things this program knows about it: the signature
// that marks a supported image, and the skin region the chosen skin is written into.
// Nothing else in an image is read or changed.

#include <cstdint>
#include <string_view>

inline constexpr std::int64_t SignatureOffset = 32;
inline constexpr std::string_view Signature = "SMT07"; // compared byte for byte, case-sensitive

inline constexpr std::int64_t SkinRegionOffset = 0x230000; // 2,293,760
inline constexpr std::int64_t SkinRegionLength = 0xC0000;  // 786,432
inline constexpr std::int64_t SkinRegionEnd = SkinRegionOffset + SkinRegionLength; // 3,080,192

// The largest image a save can copy: it passes whole through ImageBuffer.
inline constexpr std::int64_t ImageBufferSize = 4'200'000;
inline constexpr std::int64_t SkinBufferSize = 4'200'000;
