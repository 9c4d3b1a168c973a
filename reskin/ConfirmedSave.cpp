#include "ConfirmedSave.h"

#include "DataFolder.h"
#include "Digest.h"
#include "FileAccess.h"
#include "FileName.h"
#include "ImageLayout.h"
#include "PatchedLayout.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "SkinFile.h"
#include "StagingFile.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <vector>

namespace {

struct TStagedSkin
{
    QString description;
    QByteArray digest;
};

// The staged skin's header in words and the digest of the whole file, or the reason it
// cannot be read. One byte more than the region is read, so that an oversized file does
// not pass for the payload it starts with; the writer refuses such a file anyway.
TStagedSkin LookAtStagedSkin()
{
    try {
        const TFileHandle file = OpenStagingFileForReading();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(SkinRegionLength + 1));
        const std::int64_t got = ReadUpTo(file, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        if (got < 0)
            throw TReskinError::StreamRead(StagingFilePath(), errno);
        // What the writer would refuse is not described as the skin to be written.
        if (const std::optional<QString> fault = SkinFileFault(bytes.data(), got))
            return {QStringLiteral("it is not a skin payload (%1)").arg(*fault), {}};
        return {DescribeSkin(ReadSkinHeader(bytes.data(), got)), Sha256(bytes.data(), got)};
    } catch (const TReskinError &error) {
        return {QStringLiteral("it cannot be read (%1)").arg(error.message()), {}};
    }
}

} // namespace

TConfirmedSave TConfirmedSave::OfStagedSkin(const TImageFacts &image, const QByteArray &stagedDigest)
{
    TConfirmedSave save;
    save.image = image;
    save.stagedDigest = stagedDigest;
    return save;
}

TConfirmedSave TConfirmedSave::FromCommandLine(const QString &imagePath, const QByteArray &payload, bool allowPadding)
{
    TConfirmedSave save;
    save.image = UnopenedImage(imagePath);
    save.payload = payload;
    save.checkWhenRead = true;
    save.allowPadding = allowPadding;
    return save;
}

TSaveConfirmation ConfirmSave(const TImageFacts &image)
{
    const TStagedSkin staged = LookAtStagedSkin();
    TSaveConfirmation confirmation;
    confirmation.confirmed = TConfirmedSave::OfStagedSkin(image, staged.digest);
    const QString name = ShownName(QFileInfo(image.path).fileName());
    QStringList lines;
    if (!image.opened) {
        confirmation.imageUnreadable = true;
        lines << QStringLiteral("Image: %1, it could not be read").arg(name);
    } else {
        lines << QStringLiteral("Image: %1, %2 bytes").arg(name, ByteCount(image.size))
              << QStringLiteral("Its skin now: %1").arg(DescribeSkin(image.skin));
    }
    lines << QStringLiteral("Skin to be written: %1").arg(staged.description);
    if (staged.digest.isEmpty()) {
        confirmation.skinUnreadable = true;
        lines << ChooseSkinAgainAdvice();
    }
    if (image.opened && image.size >= 0 && DescribePatchedImage(image.size, 0).padded) {
        confirmation.padded = true;
        lines << PaddingWarning();
    }
    if (image.opened && image.size > ImageBufferSize) {
        confirmation.tooLarge = true;
        lines << QStringLiteral("Warning: this image is %1 bytes long; at most %2 bytes can be saved, so the save "
                                "will be refused.")
                     .arg(ByteCount(image.size), ByteCount(ImageBufferSize));
    }
    confirmation.details = lines.join(QLatin1Char('\n'));
    return confirmation;
}

QString ChooseSkinAgainAdvice()
{
    // When staging failed, choosing again fails the same way: the reason is what helps.
    if (const QString failure = LastStagingFailure(); !failure.isEmpty())
        return QStringLiteral("No skin could be staged: %1").arg(failure);
    return QStringLiteral("Choose the skin again (another one first if it is still checked), then Save.");
}

QString PaddingWarning()
{
    return QStringLiteral("Warning: this image ends before the end of the skin region. The copy will be padded "
                          "with zero bytes to %1 bytes.")
        .arg(ByteCount(SkinRegionEnd));
}
