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
#include "WorkingBuffers.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// Reads the whole of an open regular file into `buffer`, refusing one longer than `limit`
// rather than cutting it short. Returns its length.
std::int64_t ReadWhole(const TFileHandle &file, const QString &path, std::uint8_t *buffer,
                       std::int64_t limit, const char *tooLong)
{
    const std::int64_t size = FileSize(file, path);
    if (size > limit)
        throw TReskinError(QString::fromLatin1(tooLong).arg(DisplayPath(path), ByteCount(size), ByteCount(limit)));
    ReadExactly(file, buffer, size);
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

// The SHA-256 of the file a save means to write: the image of `imageSize` bytes (in
// ImageBuffer) with its skin region cleared and then given the `payloadSize` bytes in
// SkinBuffer, grown with zero bytes to the region's end when it is shorter.
QByteArray ExpectedSha256(std::int64_t imageSize, std::int64_t payloadSize)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const std::uint8_t *bytes, std::int64_t count) {
        if (count > 0)
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(count)));
    };
    const auto zeros = [&add](std::int64_t count) {
        for (; count > 0; count -= SkinRegionLength)
            add(BlankBlock, std::min(count, SkinRegionLength));
    };
    add(ImageBuffer, std::min(imageSize, SkinRegionOffset));
    zeros(SkinRegionOffset - imageSize);
    add(SkinBuffer, payloadSize);
    zeros(SkinRegionLength - payloadSize);
    add(ImageBuffer + SkinRegionEnd, imageSize - SkinRegionEnd);
    return hash.result();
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
    TReplacementFile output(ResolveOutputTarget(outputPath), outputPath, TReplacementFile::ExistingMode::Keep);
    output.WriteAt(0, ImageBuffer, TransferCount);

    ReadStagedPayload();

    output.WriteAt(SkinRegionOffset, BlankBlock, SkinRegionLength);
    output.WriteAt(SkinRegionOffset, SkinBuffer, TransferCount);

    TSaveResult result;
    result.outputPath = outputPath;
    result.size = std::max(imageSize, SkinRegionEnd);
    result.skin = ReadSkinHeader(SkinBuffer, TransferCount);
    result.sha256 = output.CommitVerified(result.size, ExpectedSha256(imageSize, TransferCount));
    return result;
}
