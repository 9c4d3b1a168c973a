#include "TemporaryName.h"

#include "FileName.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cstring>

QString TemporaryNameIn(const QString &folder, const QString &fileName)
{
    const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // "." + name + "." + tag + ".part" must fit NAME_MAX bytes wherever the target's name does.
    const qsizetype room = NAME_MAX - 2 - tag.size() - qsizetype(std::strlen(TemporaryNameSuffix));
    QByteArray base = NativeName(fileName);
    if (base.size() > room) {
        qsizetype cut = room;
        // Never split a UTF-8 sequence: back off to the first byte of the cut character.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    const QByteArray name = '.' + base + '.' + tag + TemporaryNameSuffix;
    return folder + QLatin1Char('/') + NameFromNative(name);
}

bool IsTemporaryName(const QByteArray &name)
{
    const qsizetype suffix = qsizetype(std::strlen(TemporaryNameSuffix));
    // At the least "." + one byte of name + "." + one of tag + ".part".
    if (name.size() < 4 + suffix || !name.startsWith('.') || !name.endsWith(TemporaryNameSuffix))
        return false;
    const QByteArray middle = name.mid(1, name.size() - 1 - suffix); // "<name>.<tag>"
    const qsizetype dot = middle.lastIndexOf('.');
    if (dot <= 0)
        return false;
    const QByteArray tag = middle.mid(dot + 1);
    // The tag is a 64-bit number in base 36: 1 to 13 digits and lower-case letters.
    if (tag.isEmpty() || tag.size() > 13)
        return false;
    return std::all_of(tag.begin(), tag.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}
