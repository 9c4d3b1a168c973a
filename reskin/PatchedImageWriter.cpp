#include "PatchedImageWriter.h"

#include "CheckedImage.h"
#include "FileAccess.h"
#include "OutputTarget.h"
#include "ProgramFolder.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "SkinPayload.h"
#include "WorkingBuffers.h"

#include <QLocale>

namespace {

QString Bytes(std::int64_t count)
{
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count));
}

// Reads the whole of an open regular file into `buffer`, refusing one longer than `limit`
// rather than cutting it short. Returns its length.
std::int64_t ReadWhole(const TFileHandle &file, const QString &path, std::uint8_t *buffer,
                       std::int64_t limit, const char *tooLong)
{
    const std::int64_t size = FileSize(file, path);
    if (size > limit)
        throw TReskinError(QString::fromLatin1(tooLong).arg(DisplayPath(path), Bytes(size), Bytes(limit)));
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

} // namespace

QString NotASkinPayloadMessage(const QString &stagingPath)
{
    return QStringLiteral("The staged skin \"%1\" is not a skin payload.").arg(DisplayPath(stagingPath));
}

void WritePatchedImage(const QString &imagePath, const QString &outputPath)
{
    // The image is read whole before the output is touched, so saving over it works.
    ReadCheckedImage(imagePath);

    TReplacementFile output(ResolveOutputTarget(outputPath), outputPath, TReplacementFile::ExistingMode::Keep);
    output.WriteAt(0, ImageBuffer, TransferCount);

    ReadStagedPayload();

    output.WriteAt(SkinRegionOffset, BlankBlock, SkinRegionLength);
    output.WriteAt(SkinRegionOffset, SkinBuffer, TransferCount);
    output.Commit();
}
