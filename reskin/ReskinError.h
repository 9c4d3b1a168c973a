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
