#include "PatchedImageWriter.h"

#include "CheckedImage.h"
#include "FileAccess.h"
#include "ImageFacts.h"
#include "OutputTarget.h"
#include "ProgramFolder.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "SkinPayload.h"
#include "TemporaryRecord.h"
#include "WorkingBuffers.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads the whole of an open regular file into `buffer`, refusing one longer than `limit`
// rather than cutting it short. Returns its length.
std::int64_t ReadWhole(const TFileHandle &file, const QString &path, std::uint8_t *buffer,
                       std::int64_t limit, const char *tooLong)
{
    const std::int64_t size = FileSize(file, path);
    if (size > limit)
        throw TReskinError(QString::fromLatin1(tooLong).arg(DisplayPath(path), ByteCount(size), ByteCount(limit)));
    ReadExactly(file, path, buffer, size);
    return size;
}

// Step 3: the image, read again whole, and only when it is the one that was checked.
void ReadCheckedImage(const QString &imagePath)
{
    const TFileHandle file = OpenRegularFileForReading(imagePath);
    TransferCount = static_cast<std::int32_t>(
        ReadWhole(file, imagePath, ImageBuffer, ImageBufferSize,
                  "The image \"%1\" is %2 bytes long; at most %3 bytes can be saved"));
    // A file still being written to has grown since its length was taken.
    if (FileSize(file, imagePath) != TransferCount)
        throw TReskinError(ImageChangedMessage(imagePath));
    VerifyCheckedImage(imagePath, TransferCount);
}

// Step 5: the staged payload, from the program's own folder, and only a skin payload.
void ReadStagedPayload()
{
    const QString path = StagingFilePath();
    const TFileHandle file = OpenStagingFileForReading();
    TransferCount = static_cast<std::int32_t>(
        ReadWhole(file, path, SkinBuffer, SkinRegionLength,
                  "The staged skin \"%1\" is %2 bytes long, more than the %3 bytes of the skin region"));
    if (!IsSkinPayload(SkinBuffer, TransferCount))
        throw TReskinError(NotASkinPayloadMessage(path));
}

// Whether `count` bytes at `offset` are what the save means the file to hold there: the
// image of `imageSize` bytes (in ImageBuffer) with its skin region cleared and then given
// the `payloadSize` bytes in SkinBuffer, grown with zero bytes to the region's end.
bool MatchesPatchedImage(std::int64_t imageSize, std::int64_t payloadSize, std::int64_t offset,
                         const std::uint8_t *bytes, std::int64_t count)
{
    struct TPiece
    {
        std::int64_t start, end;
        const std::uint8_t *source; // the byte at `start`; nullptr for zero bytes
    };
    const TPiece pieces[] = {
        {0, std::min(imageSize, SkinRegionOffset), ImageBuffer},
        {std::min(imageSize, SkinRegionOffset), SkinRegionOffset, nullptr},
        {SkinRegionOffset, SkinRegionOffset + payloadSize, SkinBuffer},
        {SkinRegionOffset + payloadSize, SkinRegionEnd, nullptr},
        {SkinRegionEnd, std::max(imageSize, SkinRegionEnd), ImageBuffer + SkinRegionEnd},
    };
    for (const TPiece &piece : pieces) {
        const std::int64_t from = std::max(offset, piece.start);
        const std::int64_t to = std::min(offset + count, piece.end);
        if (from >= to)
            continue;
        const std::uint8_t *actual = bytes + (from - offset);
        if (piece.source) {
            if (std::memcmp(actual, piece.source + (from - piece.start), std::size_t(to - from)) != 0)
                return false;
        } else if (std::any_of(actual, actual + (to - from), [](std::uint8_t byte) { return byte != 0; })) {
            return false;
        }
    }
    return true;
}

} // namespace

QString DescribeSaved(const TSaveResult &saved)
{
    return QStringLiteral("Saved to: %1\nSize: %2 bytes\nSkin written: %3\nSHA-256: %4")
        .arg(DisplayPath(saved.outputPath), ByteCount(saved.size), DescribeSkin(saved.skin),
             QString::fromLatin1(saved.sha256.toHex()));
}

QString NotASkinPayloadMessage(const QString &stagingPath)
{
    return QStringLiteral("The staged skin \"%1\" is not a skin payload.").arg(DisplayPath(stagingPath));
}

TSaveResult WritePatchedImage(const QString &imagePath, const QString &outputPath)
{
    // The image is read whole before the output is touched, so saving over it works.
    ReadCheckedImage(imagePath);

    const std::int64_t imageSize = TransferCount;
    // The window's saves record their temporary in the program's folder, whose staged skin
    // they read anyway.
    TTemporaryRecord record;
    TReplacementFile output(ResolveOutputTarget(outputPath), outputPath, TReplacementFile::ExistingMode::Keep, &record);
    output.WriteAt(0, ImageBuffer, TransferCount);

    ReadStagedPayload();

    output.WriteAt(SkinRegionOffset, BlankBlock, SkinRegionLength);
    output.WriteAt(SkinRegionOffset, SkinBuffer, TransferCount);

    TSaveResult result;
    result.outputPath = outputPath;
    result.size = std::max(imageSize, SkinRegionEnd);
    result.skin = ReadSkinHeader(SkinBuffer, TransferCount);
    const std::int64_t payloadSize = TransferCount;
    result.sha256 = output.CommitVerified(result.size, [=](std::int64_t offset, const std::uint8_t *bytes,
                                                           std::int64_t count) {
        return MatchesPatchedImage(imageSize, payloadSize, offset, bytes, count);
    });
    return result;
}
