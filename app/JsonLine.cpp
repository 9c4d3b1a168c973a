/*
 * Builds JSON text by hand: JsonString escapes a QString one UTF-16 unit at a time, and TJsonLine
 * stores each member already encoded, keyed by name in a std::map, so line() writes them in the
 * byte order of their names and a name added twice keeps only its last value.
 */
#include "JsonLine.h"

namespace {

void AppendEscape(QByteArray &out, char16_t unit)
{
    out += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
}

} // namespace

QByteArray JsonString(const QString &text)
{
    QByteArray out = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text.at(i);
        const char16_t unit = character.unicode();
        if (character.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (character.isSurrogate()) {
            AppendEscape(out, unit);
        } else if (unit == '"' || unit == '\\') {
            out += '\\';
            out += char(unit);
        } else if (unit == '\n') {
            out += "\\n";
        } else if (unit == '\r') {
            out += "\\r";
        } else if (unit == '\t') {
            out += "\\t";
        } else if (unit == '\b') {
            out += "\\b";
        } else if (unit == '\f') {
            out += "\\f";
        } else if (unit < 0x20) {
            AppendEscape(out, unit);
        } else {
            out += QStringView(&character, 1).toUtf8();
        }
    }
    return out + '"';
}

TJsonLine &TJsonLine::add(const char *name, const QString &text)
{
    m_members[name] = JsonString(text);
    return *this;
}

TJsonLine &TJsonLine::add(const char *name, std::int64_t number)
{
    m_members[name] = QByteArray::number(qint64(number));
    return *this;
}

TJsonLine &TJsonLine::add(const char *name, bool truth)
{
    m_members[name] = truth ? "true" : "false";
    return *this;
}

TJsonLine &TJsonLine::addNull(const char *name)
{
    m_members[name] = "null";
    return *this;
}

QByteArray TJsonLine::line() const
{
    QByteArray text = "{";
    for (const auto &[name, value] : m_members) {
        // More than the opening brace means a member is already written, so a comma comes first.
        if (text.size() > 1)
            text += ',';
        text += JsonString(QString::fromLatin1(name)) + ':' + value;
    }
    return text + "}\n";
}
