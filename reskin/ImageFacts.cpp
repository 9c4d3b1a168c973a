#include "ImageFacts.h"

#include "FileAccess.h"
#include "ImageCheck.h"
#include "ImageLayout.h"
#include "ProgramFolder.h"
#include "ReskinError.h"
#include "WorkingBuffers.h"

#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

namespace {

QString RejectionOf(std::int64_t count, std::int64_t size)
{
    const auto signatureEnd = SignatureOffset + static_cast<std::int64_t>(Signature.size());
    if (count < signatureEnd)
        return size >= signatureEnd ? QStringLiteral("only %1 bytes could be read").arg(count)
                                    : QStringLiteral("fewer than %1 bytes").arg(signatureEnd);
    return QStringLiteral("no \"%1\" at offset %2")
        .arg(QLatin1String(Signature.data(), qsizetype(Signature.size())))
        .arg(SignatureOffset);
}

// The staged skin's header, or the reason it cannot be read.
QString DescribeStagedSkin()
{
    try {
        const TFileHandle file = OpenStagingFileForReading();
        std::uint8_t header[SkinHeaderSize];
        const std::int64_t got = ReadUpTo(file, header, SkinHeaderSize);
        return DescribeSkin(ReadSkinHeader(header, got));
    } catch (const TReskinError &error) {
        return QStringLiteral("it cannot be read (%1)").arg(error.message());
    }
}

} // namespace

QString ByteCount(std::int64_t count)
{
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(count));
}

TImageFacts InspectImage(const QString &path, std::int64_t count)
{
    TImageFacts facts;
    facts.path = path;
    struct stat info {};
    if (::stat(NativePath(path).constData(), &info) == 0)
        facts.size = static_cast<std::int64_t>(info.st_size);
    facts.accepted = IsSupportedImage(count);
    if (!facts.accepted) {
        facts.rejection = RejectionOf(count, facts.size);
        return facts;
    }
    facts.skin = ReadSkinHeader(ImageBuffer + SkinRegionOffset, count - SkinRegionOffset);
    return facts;
}

QString DescribeImage(const TImageFacts &facts)
{
    QStringList lines{DisplayPath(facts.path)};
    if (facts.size >= 0)
        lines << QStringLiteral("%1 bytes").arg(ByteCount(facts.size));
    if (!facts.accepted) {
        lines << QStringLiteral("Not a firmware image: %1").arg(facts.rejection);
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("Skin: %1").arg(DescribeSkin(facts.skin));
    if (facts.size > ImageBufferSize)
        lines << QStringLiteral("Larger than %1 bytes: it cannot be saved").arg(ByteCount(ImageBufferSize));
    return lines.join(QLatin1Char('\n'));
}

TSaveConfirmation DescribeSave(const TImageFacts &image)
{
    TSaveConfirmation confirmation;
    QStringList lines{
        QStringLiteral("Image: %1, %2 bytes").arg(QFileInfo(image.path).fileName(), ByteCount(image.size)),
        QStringLiteral("Its skin now: %1").arg(DescribeSkin(image.skin)),
        QStringLiteral("Skin to be written: %1").arg(DescribeStagedSkin()),
    };
    if (image.size >= 0 && image.size < SkinRegionEnd) {
        confirmation.padded = true;
        lines << QStringLiteral("Warning: this image ends before the end of the skin region. The copy will be "
                                "padded with zero bytes to %1 bytes.")
                     .arg(ByteCount(SkinRegionEnd));
    }
    confirmation.details = lines.join(QLatin1Char('\n'));
    return confirmation;
}
