#include "CheckedImage.h"

#include "ReskinError.h"
#include "WorkingBuffers.h"

#include <QCryptographicHash>

namespace {

struct TCheckedImage
{
    QString path;            // as the open dialog gave it
    std::int64_t count = -1; // bytes the signature test saw; -1 when nothing is accepted
    QByteArray digest;       // BLAKE2b-256 of those bytes
};

// Like the working buffers, it lives for the whole run and outlives every handler.
TCheckedImage CheckedImage;

// BLAKE2b: as safe against a chance match as SHA-256, and five times as fast here (Qt's
// SHA-256 takes about 27 ms for a 4 MB image, and every save pays it).
QByteArray DigestOfImageBuffer(std::int64_t count)
{
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(ImageBuffer), static_cast<qsizetype>(count)),
        QCryptographicHash::Blake2b_256);
}

} // namespace

QString ImageChangedMessage(const QString &path)
{
    return QStringLiteral("The image \"%1\" has changed since it was checked. Open it again.").arg(DisplayPath(path));
}

void RememberCheckedImage(const QString &path, std::int64_t count)
{
    CheckedImage = {path, count, DigestOfImageBuffer(count)};
}

void ForgetCheckedImage()
{
    CheckedImage = {};
}

void VerifyCheckedImage(const QString &path, std::int64_t count)
{
    if (CheckedImage.count < 0 || path != CheckedImage.path || count != CheckedImage.count
        || DigestOfImageBuffer(count) != CheckedImage.digest)
        throw TReskinError(ImageChangedMessage(path));
}
