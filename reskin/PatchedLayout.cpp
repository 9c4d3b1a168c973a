/*
 * Derives the bytes a save's copy holds from two sizes alone. RegionWrites states the skin
 * region's rule as two writes, and DescribePatchedImage replays them over a single piece holding
 * the image's bytes to get the copy's layout. Each write cuts the pieces it covers. It keeps what
 * lies before and after the write, shifting sourceOffset for a piece whose front was cut off, and
 * fills any gap between the old end and the write with zero bytes.
 */
#include "PatchedLayout.h"

#include "ImageLayout.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

std::array<TRegionWrite, 2> RegionWrites(std::int64_t payloadSize)
{
    using Source = TPatchedPiece::Source;
    // The zero write comes first so that the payload write, applied later, overrides the region's
    // leading bytes.
    return {{{SkinRegionOffset, SkinRegionLength, Source::Zero}, {SkinRegionOffset, payloadSize, Source::Payload}}};
}

TPatchedLayout DescribePatchedImage(std::int64_t imageSize, std::int64_t payloadSize)
{
    using Source = TPatchedPiece::Source;
    // The copy as the image's bytes leave it, then as each write leaves it: a write past the
    // end makes the file grow, with zero bytes up to where it starts.
    std::vector<TPatchedPiece> pieces;
    if (imageSize > 0)
        pieces.push_back({0, imageSize, Source::Image, 0});
    for (const TRegionWrite &write : RegionWrites(payloadSize)) {
        if (write.length <= 0)
            continue;
        const std::int64_t from = write.offset;
        const std::int64_t to = write.offset + write.length;
        std::vector<TPatchedPiece> after;
        // The pieces stay in file order, so the last one's end is the copy's length so far.
        const std::int64_t end = pieces.empty() ? 0 : pieces.back().end;
        for (const TPatchedPiece &piece : pieces) {
            if (piece.start < from) // what stays before the write
                after.push_back({piece.start, std::min(piece.end, from), piece.source, piece.sourceOffset});
        }
        // With the header's offsets, an image of 0x100000 bytes gets zero bytes from 0x100000 up
        // to 0x230000 before the region's zero write.
        if (end < from)
            after.push_back({end, from, Source::Zero, 0});
        after.push_back({from, to, write.source, 0});
        for (const TPatchedPiece &piece : pieces) {
            if (piece.end > to) { // what stays after it
                const std::int64_t start = std::max(piece.start, to);
                after.push_back({start, piece.end, piece.source, piece.sourceOffset + (start - piece.start)});
            }
        }
        pieces = std::move(after);
    }
    TPatchedLayout layout;
    // Five is the most the rule's two writes can leave, which happens when the image runs past the
    // region: image, payload, zero bytes and image again, plus nothing more.
    if (pieces.size() > layout.pieces.size())
        throw std::logic_error("the skin region's writes leave more pieces than a layout holds");
    layout.length = pieces.empty() ? 0 : pieces.back().end;
    // Unused slots become empty pieces at the copy's end, so a reader walking all five slots
    // writes nothing extra.
    std::fill(layout.pieces.begin(), layout.pieces.end(), TPatchedPiece{layout.length, layout.length, Source::Zero, 0});
    std::copy(pieces.begin(), pieces.end(), layout.pieces.begin());
    layout.padded = imageSize < SkinRegionEnd;
    return layout;
}
