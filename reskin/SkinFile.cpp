/*
 * Implements the one check of skin bytes. It first requires the magic, and it names a firmware
 * image when the image signature is seen instead. It then checks the size against the header and
 * the region, the header's length against the size, the value at offset 8, and the three texts.
 * The first fault found is returned in words.
 */
#include "SkinFile.h"

#include "ByteCount.h"
#include "ImageLayout.h"

#include <algorithm>

namespace {

constexpr std::int64_t TextSize = 16;

std::uint32_t BigEndian32(const std::uint8_t *bytes)
{
    // Bytes 00 0C 00 00 give 0x000C0000.
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

// "0x000C0000", as the receiver's documents write its values.
QString Hex(std::uint32_t value, int digits)
{
    // Hex(0x1F, 2) gives "0x1F". rightJustified only pads, so a value with more digits than
    // `digits` is shown whole.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

bool HoldsImageSignature(const std::uint8_t *head, std::int64_t available)
{
    // The whole signature must lie within `available`. SkinFileFault passes at most SkinHeaderSize
    // bytes, so a signature that ends past them is not seen.
    const auto end = SignatureOffset + static_cast<std::int64_t>(Signature.size());
    return available >= end
        && std::equal(Signature.begin(), Signature.end(), head + SignatureOffset,
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

// What is wrong with the text field `what` at `offset`, or nothing.
std::optional<QString> TextFault(const std::uint8_t *head, std::int64_t offset, const char *what)
{
    // Only bytes up to the first NUL are checked, so the padding after it may hold anything.
    // Sixteen printable bytes with no NUL fail.
    for (std::int64_t i = offset; i < offset + TextSize; ++i) {
        if (head[i] == 0)
            return std::nullopt;
        if (head[i] < 0x20 || head[i] > 0x7E)
            return QStringLiteral("its %1 text at offset %2 holds the byte %3 at offset %4, which is not printable ASCII")
                .arg(QLatin1String(what))
                .arg(offset)
                .arg(Hex(head[i], 2))
                .arg(i);
    }
    return QStringLiteral("its %1 text at offset %2 does not end with a NUL within its 16 bytes")
        .arg(QLatin1String(what))
        .arg(offset);
}

} // namespace

std::int64_t SkinLengthInHeader(const std::uint8_t *head)
{
    // Widened to 64 bits before adding, so a count of 0xFFFFFFFF gives 4,294,967,311, not a
    // wrapped value. A count of 299,984 gives 300,000.
    return std::int64_t(BigEndian32(head + 4)) + 16;
}

bool BeginsWithSkinMagic(const std::uint8_t *data, std::int64_t available)
{
    return available >= std::int64_t(SkinMagic.size()) && std::equal(SkinMagic.begin(), SkinMagic.end(), data);
}

std::optional<QString> SkinFileFault(const std::uint8_t *head, std::int64_t size)
{
    // A negative size clamps to 0 and fails the magic check. The clamp also keeps the magic and
    // signature checks within the header's bytes.
    const std::int64_t available = std::clamp<std::int64_t>(size, 0, SkinHeaderSize);
    if (!BeginsWithSkinMagic(head, available)) {
        // The likeliest mistake of all: the image itself given for its skin.
        if (HoldsImageSignature(head, available))
            return QStringLiteral("it is a firmware image (\"%1\" at offset %2), not a skin")
                .arg(QLatin1String(Signature.data(), qsizetype(Signature.size())))
                .arg(SignatureOffset);
        return QStringLiteral("it does not begin with the bytes 0E F1 01 00 that begin a skin");
    }
    // Comes after the magic check, so a short file of other bytes gets the magic message instead.
    if (size < SkinHeaderSize)
        return QStringLiteral("it is only %1 bytes long, less than a skin's %2-byte header")
            .arg(ByteCount(size), ByteCount(SkinHeaderSize));
    if (size > SkinRegionLength)
        return QStringLiteral("it is %1 bytes long, more than the %2 bytes of the skin region")
            .arg(ByteCount(size), ByteCount(SkinRegionLength));
    const std::int64_t length = SkinLengthInHeader(head);
    if (length != size)
        return QStringLiteral("the length in its header, %1 bytes, does not match its size, %2")
            .arg(ByteCount(length), ByteCount(size));
    if (const std::uint32_t region = BigEndian32(head + 8); region != std::uint32_t(SkinRegionLength))
        return QStringLiteral("the value at offset 8 is %1, not the skin region's length %2")
            .arg(Hex(region, 8), Hex(std::uint32_t(SkinRegionLength), 8));
    // Reached only with size at least SkinHeaderSize, so the texts at 16 to 63 are within the
    // header's bytes.
    for (const auto &[offset, what] : {std::pair{16, "name"}, std::pair{32, "version"}, std::pair{48, "date"}}) {
        if (std::optional<QString> fault = TextFault(head, offset, what))
            return fault;
    }
    return std::nullopt;
}
