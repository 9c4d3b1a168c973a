#include "PatchedImageWriter.h"

#include "DataFolder.h"
#include "Digest.h"
#include "FileAccess.h"
#include "ImageCheck.h"
#include "ImageFacts.h"
#include "OutputTarget.h"
#include "PatchedLayout.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "SkinPayload.h"
#include "StagingFile.h"
#include "TemporaryRecord.h"
#include "WorkingBuffers.h"

#include <algorithm>
#include <optional>
#include <cstring>

namespace {

QString NotASkinPayloadMessage(const QString &stagingPath)
{
    return QStringLiteral("The staged skin \"%1\" is not a skin payload.").arg(DisplayPath(stagingPath));
}

QString StagedSkinChangedMessage(const QString &stagingPath)
{
    return QStringLiteral("The staged skin \"%1\" has changed since the save was confirmed. Save again.")
        .arg(DisplayPath(stagingPath));
}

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

QString PaddingRefusedMessage(const QString &path)
{
    return QStringLiteral("\"%1\": %2 Give --allow-padding to write it all the same.")
        .arg(DisplayPath(path), PaddingWarning());
}

// Step 3: the image, read again whole, and only when it is the one that was checked, or
// from the command line, only a firmware image.
void ReadCheckedImage(const TConfirmedSave &confirmed)
{
    const TImageFacts &image = confirmed.image;
    const QString &imagePath = image.path;
    const TFileHandle file = OpenRegularFileForReading(imagePath);
    TransferCount = static_cast<std::int32_t>(
        ReadWhole(file, imagePath, ImageBuffer, ImageBufferSize,
                  "The image \"%1\" is %2 bytes long; at most %3 bytes can be saved"));
    // A file still being written to has grown since its length was taken.
    if (FileSize(file, imagePath) != TransferCount)
        throw TReskinError(ImageChangedMessage(imagePath));
    if (!confirmed.checkWhenRead)
        return VerifyCheckedImage(image, TransferCount);
    if (!IsSupportedImage(TransferCount))
        throw TReskinError(NotAnImageMessage(imagePath, ImageRejection(TransferCount, TransferCount)));
    if (DescribePatchedImage(TransferCount, 0).padded && !confirmed.allowPadding)
        throw TReskinError(PaddingRefusedMessage(imagePath));
}

// Step 5 for a payload handed over whole: into SkinBuffer, as the staged one would be read.
void TakePayload(const QByteArray &payload)
{
    if (payload.size() > SkinRegionLength || !IsSkinPayload(reinterpret_cast<const std::uint8_t *>(payload.constData()),
                                                             payload.size()))
        throw TReskinError(QStringLiteral("The skin given is not a skin payload."));
    std::memcpy(SkinBuffer, payload.constData(), std::size_t(payload.size()));
    TransferCount = static_cast<std::int32_t>(payload.size());
}

// The staged skin, open for reading. When the file itself is gone or cannot be read (another
// program removed it, say), the failure also says how to go on: staging the skin again.
TFileHandle OpenStagedSkinOrSayHowToGoOn(const QString &path)
{
    try {
        return OpenStagingFileForReading();
    } catch (const TReskinError &error) {
        const QString aboutTheFile = TReskinError::CannotOpen(path, QString()).message();
        if (error.details().isEmpty() && error.message().startsWith(aboutTheFile.trimmed()))
            throw TReskinError(error.message(), ChooseSkinAgainAdvice());
        throw;
    }
}

// Step 5: the staged payload, from the program's data folder, only a skin payload, and only
// the one the confirmation described.
void ReadStagedPayload(const QByteArray &confirmedDigest)
{
    const QString path = StagingFilePath();
    const TFileHandle file = OpenStagedSkinOrSayHowToGoOn(path);
    TransferCount = static_cast<std::int32_t>(
        ReadWhole(file, path, SkinBuffer, SkinRegionLength,
                  "The staged skin \"%1\" is %2 bytes long, more than the %3 bytes of the skin region"));
    if (!IsSkinPayload(SkinBuffer, TransferCount))
        throw TReskinError(NotASkinPayloadMessage(path));
    if (Sha256(SkinBuffer, TransferCount) != confirmedDigest)
        throw TReskinError(StagedSkinChangedMessage(path));
}

// Writes the copy that `layout` describes, each byte once and in the order of the file, so
// that it grows without gaps: the image's bytes from ImageBuffer, the payload from
// SkinBuffer, zero bytes from BlankBlock.
void WriteLayout(TReplacementFile &output, const TPatchedLayout &layout)
{
    for (const TPatchedPiece &piece : layout.pieces) {
        switch (piece.source) {
        case TPatchedPiece::Source::Image:
        case TPatchedPiece::Source::Payload:
            output.WriteAt(piece.start,
                           (piece.source == TPatchedPiece::Source::Image ? ImageBuffer : SkinBuffer) + piece.sourceOffset,
                           piece.end - piece.start);
            break;
        case TPatchedPiece::Source::Zero:
            // A short image's padding is longer than the zero block.
            for (std::int64_t at = piece.start; at < piece.end; at += SkinRegionLength)
                output.WriteAt(at, BlankBlock, std::min(SkinRegionLength, piece.end - at));
            break;
        }
    }
}

// The offset of the first of `count` bytes at `offset` that is not what `layout` says the
// copy holds there, with the image in ImageBuffer and the payload in SkinBuffer; nothing
// when all are.
std::optional<std::int64_t> FirstDifferenceFromLayout(const TPatchedLayout &layout, std::int64_t offset,
                                                      const std::uint8_t *bytes, std::int64_t count)
{
    for (const TPatchedPiece &piece : layout.pieces) {
        const std::int64_t from = std::max(offset, piece.start);
        const std::int64_t to = std::min(offset + count, piece.end);
        if (from >= to)
            continue;
        const std::uint8_t *actual = bytes + (from - offset);
        const auto length = std::size_t(to - from);
        const std::uint8_t *mismatch = actual + length;
        switch (piece.source) {
        case TPatchedPiece::Source::Image:
        case TPatchedPiece::Source::Payload: {
            const std::uint8_t *source = piece.source == TPatchedPiece::Source::Image ? ImageBuffer : SkinBuffer;
            source += piece.sourceOffset + (from - piece.start);
            if (std::memcmp(actual, source, length) != 0)
                mismatch = std::mismatch(actual, actual + length, source).first;
            break;
        }
        case TPatchedPiece::Source::Zero:
            mismatch = std::find_if(actual, actual + length, [](std::uint8_t byte) { return byte != 0; });
            break;
        }
        if (mismatch != actual + length)
            return offset + (mismatch - bytes);
    }
    return std::nullopt;
}

} // namespace

QString DescribeSaved(const TSaveResult &saved)
{
    // A name that is a link says which file it led to: that file is the one replaced.
    QString where = DisplayPath(saved.outputPath);
    if (!saved.writtenPath.isEmpty() && DisplayPath(saved.writtenPath) != where)
        where += QStringLiteral(" (a link to %1)").arg(DisplayPath(saved.writtenPath));
    return QStringLiteral("Saved to: %1\nSize: %2 bytes\nSkin written: %3\nSHA-256: %4")
        .arg(where, ByteCount(saved.size), DescribeSkin(saved.skin), QString::fromLatin1(saved.sha256.toHex()));
}

QString OutputIsTheSkinFileMessage(const QString &output)
{
    return QStringLiteral("\"%1\" is the skin file given; it is not written over.").arg(DisplayPath(output));
}

TSaveResult WritePatchedImage(const TConfirmedSave &confirmed, const QString &outputPath)
{
    if (!confirmed.skinFile.isEmpty() && SameFile(confirmed.skinFile, outputPath))
        throw TReskinError(OutputIsTheSkinFileMessage(outputPath));
    // The image is read whole before the output is touched, so saving over it works.
    ReadCheckedImage(confirmed);

    const std::int64_t imageSize = TransferCount;
    // The window's saves record their temporary in the program's data folder, whose staged skin
    // they read anyway; a save handed its payload whole leaves that folder alone.
    TTemporaryRecord record;
    const QString target = ResolveOutputTarget(outputPath);
    TReplacementFile output(target, outputPath, TReplacementFile::ExistingMode::Keep,
                            confirmed.payload ? nullptr : &record);

    if (confirmed.payload)
        TakePayload(*confirmed.payload);
    else
        ReadStagedPayload(confirmed.stagedDigest);

    // The copy as PatchedLayout states it, written once and checked against what the disk
    // gives back.
    const TPatchedLayout layout = DescribePatchedImage(imageSize, TransferCount);
    WriteLayout(output, layout);
    TSaveResult result;
    result.outputPath = outputPath;
    result.writtenPath = target;
    result.size = layout.length;
    result.skin = ReadSkinHeader(SkinBuffer, TransferCount);
    result.sha256 = output.CommitVerified(layout.length, [&layout](std::int64_t offset, const std::uint8_t *bytes,
                                                                   std::int64_t count) {
        return FirstDifferenceFromLayout(layout, offset, bytes, count);
    });
    result.replacedImage = SameFile(confirmed.image.path, outputPath);
    return result;
}

TImageFacts ImageAfterSavingOverIt(const TImageFacts &image, const TSaveResult &saved)
{
    // The copy keeps the image's bytes before the skin region, signature included, and
    // is never larger than ImageBuffer: it is accepted as the image was.
    TImageFacts facts = image;
    facts.size = saved.size;
    facts.skin = saved.skin;
    facts.checkedCount = saved.size;
    facts.checkedDigest = saved.sha256;
    return facts;
}
