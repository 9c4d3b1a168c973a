#include "SkinPayload.h"

#include <algorithm>

namespace {

constexpr std::int64_t TextSize = 16;

// A 16-byte text field: up to its NUL, as far as the bytes reach.
QString TextField(const std::uint8_t *data, std::int64_t available, std::int64_t offset)
{
    QString text;
    for (std::int64_t i = offset; i < std::min(offset + TextSize, available) && data[i] != 0; ++i)
        text += QChar(data[i]);
    return text;
}

std::optional<TSkin> BuiltInSkinWithHeader(const std::uint8_t *header)
{
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QByteArray bytes = PayloadBytes(entry.skin);
        if (bytes.size() >= SkinHeaderSize
            && std::equal(header, header + SkinHeaderSize, reinterpret_cast<const std::uint8_t *>(bytes.constData())))
            return entry.skin;
    }
    return std::nullopt;
}

} // namespace

TSkinHeader ReadSkinHeader(const std::uint8_t *data, std::int64_t available)
{
    TSkinHeader header;
    available = std::max<std::int64_t>(available, 0);
    header.hasMagic = BeginsWithSkinMagic(data, available);
    if (!header.hasMagic)
        return header;
    header.complete = available >= SkinHeaderSize;
    if (available >= 8)
        header.payloadLength = SkinLengthInHeader(data);
    header.name = TextField(data, available, 16);
    header.version = TextField(data, available, 32);
    header.date = TextField(data, available, 48);
    if (header.complete)
        header.builtIn = BuiltInSkinWithHeader(data);
    return header;
}

QString DescribeSkin(const TSkinHeader &header)
{
    if (header.builtIn)
        return QLatin1String(SkinEntry(*header.builtIn).name);
    if (!header.hasMagic)
        return QStringLiteral("no skin found in the skin region");
    QString words = QStringLiteral("%1 %2 (%3)").arg(header.name, header.version, header.date);
    if (!header.complete)
        words += QStringLiteral(", its header cut short");
    return words;
}

QString DescribeSkinTexts(const TSkinHeader &header)
{
    TSkinHeader texts = header;
    texts.builtIn.reset();
    return DescribeSkin(texts);
}

bool IsSkinPayload(const std::uint8_t *data, std::int64_t size)
{
    return !SkinFileFault(data, size);
}
