/*
 * Builds and describes the record of an opened image from the bytes already in ImageBuffer and the
 * file's size from stat. InspectImageHead sets the size, the acceptance, and either the rejection
 * or the skin header. The digest forms add the count and SHA-256 that VerifyCheckedImage compares
 * before a save.
 */
#include "ImageFacts.h"

#include "Digest.h"
#include "FileAccess.h"
#include "ImageCheck.h"
#include "ImageLayout.h"
#include "ReskinError.h"
#include "WorkingBuffers.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {


} // namespace

QString ImageRejection(std::int64_t count, std::int64_t size)
{
    const auto signatureEnd = SignatureOffset + static_cast<std::int64_t>(Signature.size());
    // The signature ends at 37. A 100-byte file of which 20 bytes were read gives "only 20 bytes
    // could be read", while a 30-byte file, or an unknown size of -1, gives "fewer than 37 bytes".
    if (count < signatureEnd)
        return size >= signatureEnd ? QStringLiteral("only %1 bytes could be read").arg(count)
                                    : QStringLiteral("fewer than %1 bytes").arg(signatureEnd);
    return QStringLiteral("no \"%1\" at offset %2")
        .arg(QLatin1String(Signature.data(), qsizetype(Signature.size())))
        .arg(SignatureOffset);
}

QString ImageChangedMessage(const QString &path)
{
    return QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(DisplayPath(path));
}

QString NotAnImageMessage(const QString &path, const QString &rejection)
{
    return QStringLiteral("\"%1\" is not a firmware image: %2.").arg(DisplayPath(path), rejection);
}

TImageFacts UnopenedImage(const QString &path)
{
    TImageFacts facts;
    facts.path = path;
    return facts;
}

TImageFacts InspectImageHead(const QString &path, std::int64_t count)
{
    TImageFacts facts = UnopenedImage(path);
    facts.opened = true;
    struct stat info {};
    // If stat fails, size stays -1, and DescribeImage then leaves the size line out.
    if (::stat(NativePath(path).constData(), &info) == 0)
        facts.size = static_cast<std::int64_t>(info.st_size);
    facts.accepted = IsSupportedImage(count);
    if (!facts.accepted) {
        facts.rejection = ImageRejection(count, facts.size);
        return facts;
    }
    facts.skin = ReadSkinHeader(ImageBuffer + SkinRegionOffset, count - SkinRegionOffset);
    return facts;
}

TImageFacts InspectImage(const QString &path, std::int64_t count)
{
    // Hashed only when a save may come of it.
    return IsSupportedImage(count) ? InspectImage(path, count, Sha256(ImageBuffer, count))
                                   : InspectImageHead(path, count);
}

TImageFacts InspectImage(const QString &path, std::int64_t count, const QByteArray &sha256)
{
    TImageFacts facts = InspectImageHead(path, count);
    if (facts.accepted) {
        facts.checkedCount = count;
        facts.checkedDigest = sha256;
    }
    return facts;
}

void VerifyCheckedImage(const TImageFacts &image, std::int64_t count)
{
    // A change in length or in any single byte since the check refuses the save, as does an image
    // that was never accepted.
    if (!image.accepted || count != image.checkedCount || Sha256(ImageBuffer, count) != image.checkedDigest)
        throw TReskinError(ImageChangedMessage(image.path));
}

QString DescribeImage(const TImageFacts &facts)
{
    QStringList lines{DisplayPath(facts.path)};
    if (!facts.opened) {
        lines << QStringLiteral("It could not be opened.");
        return lines.join(QLatin1Char('\n'));
    }
    if (facts.size >= 0)
        lines << QStringLiteral("%1 bytes").arg(ByteCount(facts.size));
    if (!facts.accepted) {
        lines << QStringLiteral("Not a firmware image: %1").arg(facts.rejection);
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("Skin: %1").arg(DescribeSkin(facts.skin));
    // A file like this passes the check on its head alone. A save reads it whole and refuses it
    // because it is longer than the buffer.
    if (facts.size > ImageBufferSize)
        lines << QStringLiteral("Larger than %1 bytes: it cannot be saved").arg(ByteCount(ImageBufferSize));
    return lines.join(QLatin1Char('\n'));
}
