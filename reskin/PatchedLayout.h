#pragma once
// What a save writes, stated once: the rule of the skin region, as the writes that would
// patch a copy of the image holding the image's own bytes (RegionWrites), and what the copy
// then holds, worked out from those writes (DescribePatchedImage). The writer writes that
// description piece by piece, each byte once; the read-back that checks the copy and the
// confirmation's padding warning go by it too.
//
//   bytes                                         content
//   0 up to 0x230000 (or the image's end)         the image's bytes, unchanged
//   the image's end up to 0x230000                zero bytes (a short image is padded)
//   0x230000 up to 0x230000 + payload             the payload
//   0x230000 + payload up to 0x2F0000             zero bytes
//   0x2F0000 up to the image's end                the image's bytes, unchanged

#include <array>
#include <cstdint>

struct TPatchedPiece
{
    enum class Source { Image, Payload, Zero };
    std::int64_t start = 0;
    std::int64_t end = 0;        // one past the piece's last byte; empty pieces have end == start
    Source source = Source::Zero;
    std::int64_t sourceOffset = 0; // where in the image or payload the piece's first byte is
};

struct TPatchedLayout
{
    std::array<TPatchedPiece, 5> pieces; // in file order, together covering 0 up to length
    std::int64_t length = 0;
    bool padded = false; // the image ends before the skin region does, so the copy grows
};

// One write into the copy: `length` bytes at `offset`, from the start of the zero block or
// of the payload.
struct TRegionWrite
{
    std::int64_t offset = 0;
    std::int64_t length = 0;
    TPatchedPiece::Source source = TPatchedPiece::Source::Zero;
};

// The skin region's rule, in the order it is stated: the whole region cleared to zero
// bytes, then the payload from the region's first byte.
std::array<TRegionWrite, 2> RegionWrites(std::int64_t payloadSize);

TPatchedLayout DescribePatchedImage(std::int64_t imageSize, std::int64_t payloadSize);
