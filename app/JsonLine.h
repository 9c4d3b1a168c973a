#pragma once
// One JSON object on one line, its members in the order of their names (as QJsonDocument
// writes them, and as the program has always written them). Written here, not
// with QJsonDocument, because QJsonDocument turns the bytes of a file name that are not
// UTF-8 into U+FFFD: here each such byte is written as the escape \udcXX (80 to ff), which
// a JSON reader keeps, and from which Python's os.fsencode() gives the name's bytes back.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>

class TJsonLine
{
public:
    TJsonLine &add(const char *key, const QString &text);
    TJsonLine &add(const char *key, std::int64_t number);
    TJsonLine &add(const char *key, bool truth);
    TJsonLine &addNull(const char *key);

    // The object, "}" and a line end included.
    QByteArray line() const;

private:
    std::map<QByteArray, QByteArray> m_members; // name -> the value as JSON
};

// `text` as a JSON string, quotes included.
QByteArray JsonString(const QString &text);
