/*
 * Converts between file names as bytes and QString through surrogate escapes. NameFromNative holds
 * each byte that is not valid UTF-8 as one unit EscapeBase + byte, and NativeName turns those
 * units back into the same bytes. ShownName writes them as \xHH for display. The path helpers work
 * on these strings as text and hand NativeName's bytes to system calls. NameOnDisk walks a name
 * from a dialog part by part, turning typed \xHH back into bytes or matching U+FFFD parts against
 * the folder's raw entries.
 */
#include "FileName.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A byte b is held as EscapeBase + b, so 0xE9 becomes U+DCE9. Only bytes 0x80..0xFF are ever
// escaped, because every byte below 0x80 is valid on its own.
constexpr char16_t EscapeBase = 0xDC00;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at `at`, or 0. Overlong forms, encoded surrogates
// and code points past U+10FFFF are not valid; their bytes are escaped one by one.
int ValidSequenceLength(const unsigned char *at, qsizetype left)
{
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. Leads 80..BF and
    // F5..FF fall to the last branch and are rejected.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range is narrowed: E0 needs A0..BF (no overlong form), ED allows only
        // 80..9F (no surrogates), F0 needs 90..BF and F4 allows 80..8F (nothing past U+10FFFF).
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the buffer returns 0. Its lead byte is then escaped
    // alone, and the bytes after it are judged afresh. The `left` test comes first, so at[1] is
    // read only when it exists.
    if (left < length || at[1] < low || at[1] > high)
        return 0;
    // The second byte was range-checked above, so later bytes need only be continuation bytes.
    for (int i = 2; i < length; ++i) {
        if (!IsContinuation(at[i]))
            return 0;
    }
    return length;
}

// \xHH, as C and the shells write a byte.
QString ByteEscape(unsigned byte)
{
    // For example, 0x7 gives \x07 and 0xe9 gives \xE9.
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Whether the code unit at `at` stands for a byte: one of U+DC80..U+DCFF on its own, not the
// second half of a letter beyond U+FFFF.
bool IsEscapedByte(const QString &name, qsizetype at)
{
    const char16_t unit = name.at(at).unicode();
    // A low surrogate that follows a high surrogate belongs to a letter beyond U+FFFF, so it is
    // not read as a byte.
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF && (at == 0 || !name.at(at - 1).isHighSurrogate());
}

// The one entry of `folder` whose name, read as Qt's dialogs read it, is `shown`.
QString EntryShownAs(const QString &folder, const QString &shown)
{
    // An empty folder means the root. This is what NameOnDisk passes for a path's first part.
    DIR *listing = ::opendir(NativeName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
    if (!listing)
        return {};
    QString found;
    int matches = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray bytes(entry->d_name);
        if (QFile::decodeName(bytes) == shown) {
            found = NameFromNative(bytes);
            ++matches;
        }
    }
    ::closedir(listing);
    // Two entries that differ only in undecodable bytes can read alike; then no entry is chosen.
    return matches == 1 ? found : QString();
}

// `part` with each \xHH, as ShownName writes a byte, made that byte again.
QString NameFromShown(const QString &part)
{
    // NativeName runs first, so units already escaped become their bytes and only literal ASCII
    // \xHH is left to decode.
    const QByteArray bytes = NativeName(part);
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    QByteArray made;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        // Four bytes must remain. "00" is left as text because a file name cannot hold a NUL byte.
        // For example, lat\xE9 gives the bytes 6C 61 74 E9.
        if (at + 3 < bytes.size() && bytes[at] == '\\' && bytes[at + 1] == 'x' && isHex(bytes[at + 2])
            && isHex(bytes[at + 3]) && bytes.mid(at + 2, 2) != "00") {
            made += char(bytes.mid(at + 2, 2).toInt(nullptr, 16));
            at += 3;
        } else {
            made += bytes[at];
        }
    }
    return NameFromNative(made);
}

} // namespace

QString NameFromNative(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString name;
    // Each byte gives at most one UTF-16 unit, so this reservation is never exceeded.
    name.reserve(size);
    qsizetype at = 0;
    while (at < size) {
        qsizetype valid = at;
        // The longest run of valid sequences is decoded in one call, then at most one byte is
        // escaped. For 6C 61 74 E9, "lat" is decoded and E9 becomes U+DCE9.
        while (valid < size) {
            const int length = ValidSequenceLength(data + valid, size - valid);
            if (length == 0)
                break;
            valid += length;
        }
        if (valid > at)
            name += QString::fromUtf8(bytes.constData() + at, valid - at);
        if (valid < size)
            name += QChar(char16_t(EscapeBase + data[valid++]));
        at = valid;
    }
    return name;
}

QByteArray NativeName(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (!IsEscapedByte(name, i))
            continue;
        // The text between escaped units goes out as UTF-8, and each escaped unit becomes its
        // single byte.
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        bytes += char(unit - EscapeBase);
        start = i + 1;
    }
    bytes += QStringView(name).mid(start).toUtf8();
    return bytes;
}

QString ShownName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar character = name.at(i);
        const char16_t unit = character.unicode();
        if (IsEscapedByte(name, i))
            shown += ByteEscape(unit - EscapeBase);
        else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F))
            shown += ByteEscape(unit);
        else
            shown += character;
    }
    return shown;
}

bool SomethingAt(const QString &name)
{
    struct stat info {};
    // lstat is used so that a link pointing nowhere still counts as something.
    return ::lstat(NativeName(name).constData(), &info) == 0;
}

QString CurrentFolder()
{
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles from 4096
    // until it fits. Any other error gives an empty name.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return NameFromNative(QByteArray(buffer.data()));
}

QString AbsoluteName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    // When the current folder cannot be read, it is empty, gains "/", and the name is joined under
    // the root.
    QString folder = CurrentFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}

QString CleanAbsoluteName(const QString &name)
{
    return QDir::cleanPath(AbsoluteName(name));
}

QString FolderOf(const QString &name)
{
    const QString clean = CleanAbsoluteName(name);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // For "/a" the slash is at 0, which gives "/". The root itself also gives "/".
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

QString NameFromFileUri(const QByteArray &uri)
{
    if (!uri.toLower().startsWith("file:"))
        return {};
    QByteArray rest = uri.mid(5);
    if (rest.startsWith("//")) {
        qsizetype slash = rest.indexOf('/', 2);
        if (slash < 0)
            slash = rest.size();
        const QByteArray host = rest.mid(2, slash - 2).toLower();
        if (!host.isEmpty() && host != "localhost")
            return {};
        rest = rest.mid(slash);
    }
    // The query and fragment are cut off before percent-decoding, so an encoded %3F or %23 stays
    // part of the name.
    const qsizetype end = std::min(rest.indexOf('?') < 0 ? rest.size() : rest.indexOf('?'),
                                   rest.indexOf('#') < 0 ? rest.size() : rest.indexOf('#'));
    const QByteArray name = QByteArray::fromPercentEncoding(rest.left(end));
    // The NUL test comes after decoding because %00 decodes to a NUL byte.
    if (!name.startsWith('/') || name.contains('\0'))
        return {};
    return NameFromNative(name);
}

QString NameOnDisk(const QString &picked)
{
    const bool typedBytes = picked.contains(QLatin1String("\\x"));
    // Names with neither U+FFFD nor \x, relative names, and names that already exist are returned
    // as they came.
    if ((!picked.contains(QChar::ReplacementCharacter) && !typedBytes) || !picked.startsWith(QLatin1Char('/'))
        || SomethingAt(picked))
        return picked;
    QString resolved;
    // Empty parts are skipped, which drops doubled slashes; the trailing slash is put back at the
    // end.
    for (const QString &part : picked.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString next = resolved + QLatin1Char('/') + part;
        if (SomethingAt(next)) {
            resolved = next;
        } else if (const QString typed = resolved + QLatin1Char('/') + NameFromShown(part);
                   typed != next && SomethingAt(typed)) {
            resolved = typed;
        } else if (part.contains(QChar::ReplacementCharacter)) {
            const QString entry = EntryShownAs(resolved, part);
            if (entry.isEmpty())
                return picked;
            resolved += QLatin1Char('/') + entry;
        } else {
            // A part that matches nothing is kept as typed, and later parts are still tried under
            // it.
            resolved = next;
        }
    }
    return picked.endsWith(QLatin1Char('/')) ? resolved + QLatin1Char('/') : resolved;
}
