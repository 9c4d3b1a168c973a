#include "PatchedLayout.h"

#include "ImageLayout.h"

#include <algorithm>

TPatchedLayout DescribePatchedImage(std::int64_t imageSize, std::int64_t payloadSize)
{
    using Source = TPatchedPiece::Source;
    const std::int64_t imageBeforeRegion = std::min(imageSize, SkinRegionOffset);
    const std::int64_t payloadEnd = SkinRegionOffset + payloadSize;
    TPatchedLayout layout;
    layout.pieces = {{
        {0, imageBeforeRegion, Source::Image, 0},
        {imageBeforeRegion, SkinRegionOffset, Source::Zero, 0},
        {SkinRegionOffset, payloadEnd, Source::Payload, 0},
        {payloadEnd, SkinRegionEnd, Source::Zero, 0},
        {SkinRegionEnd, std::max(imageSize, SkinRegionEnd), Source::Image, SkinRegionEnd},
    }};
    layout.length = std::max(imageSize, SkinRegionEnd);
    layout.padded = imageSize < SkinRegionEnd;
    return layout;
}
