#pragma once
// The one failure type of the file and resource work. It carries the words the user reads
// in the error box; the window catches it at the handler boundary and shows it there.

#include <QString>

#include <exception>

class TReskinError : public std::exception
{
public:
    explicit TReskinError(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // "Cannot open file "<full path>". <reason>"
    static TReskinError CannotOpen(const QString &path, const QString &reason);
    static TReskinError CannotOpen(const QString &path, int systemError);
    // "Cannot create file "<full path>". <reason>"
    static TReskinError CannotCreate(const QString &path, const QString &reason);
    static TReskinError CannotCreate(const QString &path, int systemError);
    static TReskinError StreamRead();
    static TReskinError StreamWrite();
    static TReskinError ResourceNotFound(const QString &name);

private:
    QString m_message;
    QByteArray m_utf8;
};

// The system's own words for an errno value, such as "No such file or directory".
QString SystemReason(int systemError);

// The path as the user should read it in a message: absolute, with the platform's separators.
QString DisplayPath(const QString &path);

// The failure's words as the user reads them, in the error box or on a terminal: a full stop
// is added when the text is not empty and its last character comes after "." in character
// order. That is the rule of the error box this program's users know: the system's reasons
// ("No such file or directory") get their full stop, while a message that already ends in
// "." or in a closing quote or bracket (all before "." in character order) is left as it is.
QString ErrorBoxText(const QString &failure);
