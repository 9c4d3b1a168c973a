/*
 * Takes a skin out of a firmware image and writes a payload as a skin file. TakeSkinOut reads the
 * image head into the shared ImageBuffer and checks that it is an image. It then checks the bytes
 * at the skin region and copies only the length its header gives. WriteSkinFile writes beside the
 * target, reads the file back, compares it with the payload and commits only then.
 */
#include "SkinExtraction.h"

#include "ByteCount.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "ImageLayout.h"
#include "OutputTarget.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinFile.h"
#include "WorkingBuffers.h"

#include <algorithm>
#include <optional>

namespace {

QString CannotTakeSkinOutMessage(const QString &imagePath, const QString &reason)
{
    return QStringLiteral("Cannot take a skin out of \"%1\": %2.").arg(DisplayPath(imagePath), reason);
}

// Why the `available` bytes of a skin region at `region` hold no skin that can be taken
// out, or nothing; `length` is then the skin's.
std::optional<QString> RegionFault(const std::uint8_t *region, std::int64_t available, std::int64_t &length)
{
    // The checks run in this order, so each message names the first thing that is wrong. A count
    // at or before the region's offset leaves nothing to read.
    if (available <= 0)
        return QStringLiteral("the image ends before its skin region");
    if (!BeginsWithSkinMagic(region, available))
        return QStringLiteral("no skin found in the skin region");
    const auto pastTheEnd = [available] {
        return QStringLiteral("the skin runs past the image's end, which comes %1 bytes into the skin region")
            .arg(ByteCount(available));
    };
    // The length field is bytes 4 to 7, so 8 bytes must exist before SkinLengthInHeader reads it.
    if (available < 8)
        return pastTheEnd();
    length = SkinLengthInHeader(region);
    // Checking against the region before the image's end lays the blame on the header when it
    // claims more than any region holds.
    if (length > SkinRegionLength)
        return QStringLiteral("the length in the skin's header, %1 bytes, runs past the end of the %2-byte skin region")
            .arg(ByteCount(length), ByteCount(SkinRegionLength));
    if (length > available)
        return pastTheEnd();
    return SkinFileFault(region, length);
}

} // namespace

QByteArray TakeSkinOut(const QString &imagePath)
{
    const std::int64_t count = ReadImageHead(imagePath);
    const TImageFacts image = InspectImage(imagePath, count);
    if (!image.accepted)
        throw TReskinError(NotAnImageMessage(imagePath, image.rejection));
    const std::uint8_t *region = ImageBuffer + SkinRegionOffset;
    // Capped at the region's end, so image bytes after the region never count as skin bytes. An
    // image that stops inside the region gives count less the offset.
    const std::int64_t available = std::min(count, SkinRegionEnd) - SkinRegionOffset;
    std::int64_t length = 0;
    if (const std::optional<QString> fault = RegionFault(region, available, length))
        throw TReskinError(CannotTakeSkinOutMessage(imagePath, *fault));
    // Copies `length` bytes, which RegionFault has proved lie within `available`.
    return QByteArray(reinterpret_cast<const char *>(region), qsizetype(length));
}

TSaveResult WriteSkinFile(const QByteArray &payload, const QString &outputPath)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(payload.constData());
    const std::int64_t size = payload.size();
    const QString target = ResolveOutputTarget(outputPath);
    TReplacementFile output(target, outputPath, TReplacementFile::ExistingMode::Keep, nullptr);
    output.WriteAt(0, bytes, size);
    TSaveResult result;
    result.outputPath = outputPath;
    result.writtenPath = target;
    result.size = size;
    result.skin = ReadSkinHeader(bytes, size);
    // A skin file is named by its own texts, whichever skin its header resembles.
    result.skin.builtIn.reset();
    // The callback returns the offset of the first differing byte, or nothing. With a 100-byte
    // payload and 8 bytes read at offset 96, compared is clamp(4, 0, 8) = 4. A mismatch at read+2
    // returns 98.
    result.sha256 = output.CommitVerified(size, [bytes, size](std::int64_t offset, const std::uint8_t *read,
                                                              std::int64_t count) -> std::optional<std::int64_t> {
        // Bytes past the payload's end are the read-back's own to refuse, by its length.
        const std::int64_t compared = std::clamp<std::int64_t>(size - offset, 0, count);
        const std::uint8_t *differs = std::mismatch(read, read + compared, bytes + offset).first;
        if (differs == read + compared)
            return std::nullopt;
        return offset + (differs - read);
    });
    return result;
}
