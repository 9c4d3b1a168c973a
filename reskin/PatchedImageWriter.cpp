#include "PatchedImageWriter.h"

#include "FileAccess.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "WorkingBuffers.h"

#include <QFileInfo>
#include <QLocale>

namespace {

QString Bytes(std::int64_t count)
{
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count));
}

// Reads the whole of a regular file into `buffer`, refusing one longer than `limit`
// rather than cutting it short, and records its length in TransferCount.
void ReadWhole(const QString &path, std::uint8_t *buffer, std::int64_t limit, const char *tooLong)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    const std::int64_t size = FileSize(file, path);
    if (size > limit)
        throw TReskinError(QString::fromLatin1(tooLong).arg(DisplayPath(path), Bytes(size), Bytes(limit)));
    ReadExactly(file, buffer, size);
    TransferCount = static_cast<std::int32_t>(size);
}

// The file that is to be replaced: the output itself, or, when the output name is a
// symbolic link, the file it points to.
QString ReplacementTarget(const QString &outputPath)
{
    const QFileInfo info(outputPath);
    if (!info.isSymLink())
        return outputPath;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

} // namespace

void WritePatchedImage(const QString &imagePath, const QString &outputPath)
{
    // The image is read whole before the output is touched, so saving over it works.
    ReadWhole(imagePath, ImageBuffer, ImageBufferSize,
              "The image \"%1\" is %2 bytes long; at most %3 bytes can be saved");

    TReplacementFile output(ReplacementTarget(outputPath), outputPath,
                            TReplacementFile::ExistingMode::Keep);
    output.WriteAt(0, ImageBuffer, TransferCount);

    ReadWhole(StagingFilePath(), SkinBuffer, SkinRegionLength,
              "The staged skin \"%1\" is %2 bytes long, more than the %3 bytes of the skin region");

    output.WriteAt(SkinRegionOffset, BlankBlock, SkinRegionLength);
    output.WriteAt(SkinRegionOffset, SkinBuffer, TransferCount);
    output.Commit();
}
