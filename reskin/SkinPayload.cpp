#include "SkinPayload.h"

#include <algorithm>

namespace {

constexpr std::int64_t TextSize = 16;

// A 16-byte text field: up to its NUL, as far as the bytes reach.
QString TextField(const std::uint8_t *data, std::int64_t available, std::int64_t offset)
{
    QString text;
    for (std::int64_t i = offset; i < std::min(offset + TextSize, available) && data[i] != 0; ++i) {
        if (data[i] >= 0x20 && data[i] < 0x7F)
            text += QChar(data[i]);
        else
            text += QStringLiteral("\\x") + QString::number(data[i], 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return text;
}

// The built-in skin whose payload is the `length` bytes at `data`, whole: a header alike
// is not enough, as a skin taken from a receiver may carry a built-in's header.
std::optional<TSkin> BuiltInSkinOf(const std::uint8_t *data, std::int64_t length)
{
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QByteArray bytes = PayloadBytes(entry.skin);
        if (bytes.size() == length
            && std::equal(data, data + length, reinterpret_cast<const std::uint8_t *>(bytes.constData())))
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
    if (header.complete) {
        // The payload as long as its header says, or as far as the bytes reach.
        const std::int64_t whole = std::min(available, header.payloadLength);
        header.fault = SkinFileFault(data, whole);
        if (!header.fault)
            header.builtIn = BuiltInSkinOf(data, whole);
    }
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
    else if (header.fault)
        words += QStringLiteral(", not a whole skin: %1").arg(*header.fault);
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
