#pragma once
// The one failure type of the file and resource work. It carries the words the user reads
// in the error box; the window catches it at the handler boundary and shows it there. A
// failure whose words are fixed ("Stream write error") may carry details: which file, and
// the system's reason, for the box's details.

#include <QString>

#include <exception>

class TReskinError : public std::exception
{
public:
    explicit TReskinError(QString message, QString details = {});

    const QString &message() const noexcept { return m_message; }
    // ""<full path>": <the system's reason>", or empty when there is nothing to add.
    const QString &details() const noexcept { return m_details; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // "Cannot open file "<full path>". <reason>"
    static TReskinError CannotOpen(const QString &path, const QString &reason);
    static TReskinError CannotOpen(const QString &path, int systemError);
    // "Cannot create file "<full path>". <reason>"
    static TReskinError CannotCreate(const QString &path, const QString &reason);
    static TReskinError CannotCreate(const QString &path, int systemError);
    // "Stream read error" / "Stream write error", with details naming `path` and giving
    // `reason` (or the system's words for `systemError`).
    static TReskinError StreamRead(const QString &path, const QString &reason);
    static TReskinError StreamRead(const QString &path, int systemError);
    static TReskinError StreamWrite(const QString &path, int systemError);
    static TReskinError ResourceNotFound(const QString &name);

private:
    QString m_message;
    QString m_details;
    QByteArray m_utf8;
};

// ""<full path>": <reason>", the details of a failure whose message names no file.
QString FileDetails(const QString &path, const QString &reason);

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
