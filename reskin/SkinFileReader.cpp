#include "SkinFileReader.h"

#include "ByteCount.h"
#include "FileAccess.h"
#include "ImageCheck.h"
#include "ImageLayout.h"
#include "ReskinError.h"
#include "WorkingBuffers.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>

QString NotASkinFileMessage(const QString &path, const QString &fault)
{
    return QStringLiteral("\"%1\" is not a skin file: %2.").arg(DisplayPath(path), fault);
}

TSkinFile ReadSkinFile(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    // One byte more than the region tells a file too large to be a skin without reading it
    // all; what is read is what is checked, and what is checked is what is used.
    QByteArray bytes(qsizetype(SkinRegionLength + 1), Qt::Uninitialized);
    const std::int64_t got = ReadUpTo(file, reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size());
    if (got < 0)
        throw TReskinError::StreamRead(path, errno);
    bytes.truncate(qsizetype(got));
    const std::int64_t size = got > SkinRegionLength ? std::max(got, FileSize(file, path)) : got;
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    if (const std::optional<QString> fault = SkinFileFault(data, size))
        throw TReskinError(NotASkinFileMessage(path, *fault));
    return {path, bytes, ReadSkinHeader(data, got)};
}

bool IsSkinFileHead(std::int64_t count)
{
    return !IsSupportedImage(count) && BeginsWithSkinMagic(ImageBuffer, std::min(count, ImageBufferSize));
}

QString DescribeSkinFile(const TSkinFile &skin)
{
    return QStringList{QStringLiteral("Name: %1").arg(skin.header.name),
                       QStringLiteral("Version: %1").arg(skin.header.version),
                       QStringLiteral("Date: %1").arg(skin.header.date),
                       QStringLiteral("Size: %1 bytes").arg(ByteCount(skin.bytes.size()))}
        .join(QLatin1Char('\n'));
}
