#include "SkinPayload.h"

#include "ImageLayout.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::uint8_t, 4> Magic{0x0E, 0xF1, 0x01, 0x00};

std::uint32_t BigEndian32(const std::uint8_t *bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

} // namespace

bool IsSkinPayload(const std::uint8_t *data, std::int64_t size)
{
    if (size < SkinHeaderSize || size > SkinRegionLength)
        return false;
    return std::equal(Magic.begin(), Magic.end(), data)
        && BigEndian32(data + 4) == static_cast<std::uint32_t>(size - 16)
        && BigEndian32(data + 8) == static_cast<std::uint32_t>(SkinRegionLength);
}
