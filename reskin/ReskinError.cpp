/*
 * Builds the program's failure values and the strings they carry. Each file failure goes through
 * one formatter that joins fixed words, the displayed path and a reason. The overloads taking an
 * errno turn it into the system's words first and then defer to the QString form. Stream errors
 * keep their fixed words as the message and put the path and reason in the details instead.
 */
#include "ReskinError.h"

#include "FileName.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

// Every file failure message is built here, so that all of them name the file and the
// reason the same way.
QString FileFailureMessage(const char *words, const QString &path, const QString &reason)
{
    // For example: Cannot open file "/home/u/a.bin". No such file or directory
    return QStringLiteral("%1 \"%2\". %3").arg(QLatin1String(words), DisplayPath(path), reason);
}

} // namespace

TReskinError::TReskinError(QString message, QString details)
    : m_message(std::move(message)), m_details(std::move(details)), m_utf8(m_message.toUtf8())
{
}

TReskinError TReskinError::CannotOpen(const QString &path, const QString &reason)
{
    return TReskinError(FileFailureMessage("Cannot open file", path, reason));
}

TReskinError TReskinError::CannotOpen(const QString &path, int systemError)
{
    return CannotOpen(path, SystemReason(systemError));
}

TReskinError TReskinError::CannotCreate(const QString &path, const QString &reason)
{
    return TReskinError(FileFailureMessage("Cannot create file", path, reason));
}

TReskinError TReskinError::CannotCreate(const QString &path, int systemError)
{
    return CannotCreate(path, SystemReason(systemError));
}

TReskinError TReskinError::StreamRead(const QString &path, const QString &reason)
{
    return TReskinError(QStringLiteral("Stream read error"), FileDetails(path, reason));
}

TReskinError TReskinError::StreamRead(const QString &path, int systemError)
{
    return StreamRead(path, SystemReason(systemError));
}

TReskinError TReskinError::StreamWrite(const QString &path, int systemError)
{
    return TReskinError(QStringLiteral("Stream write error"), FileDetails(path, SystemReason(systemError)));
}

TReskinError TReskinError::ResourceNotFound(const QString &name)
{
    return TReskinError(QStringLiteral("Resource %1 not found").arg(name));
}

QString FileDetails(const QString &path, const QString &reason)
{
    return QStringLiteral("\"%1\": %2").arg(DisplayPath(path), reason);
}

QString SystemReason(int systemError)
{
    // strerror's words carry no final full stop, so the error box adds exactly one.
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QString DisplayPath(const QString &path)
{
    return ShownName(CleanAbsoluteName(path));
}

QString ErrorBoxText(const QString &failure)
{
    // "No such file or directory" ends in 'y', which comes after '.', so it gains a full stop. A
    // text ending in a quote, a bracket or '!' comes before '.' and stays as it is, while one
    // ending in a digit gains a full stop.
    if (!failure.isEmpty() && failure.back() > QLatin1Char('.'))
        return failure + QLatin1Char('.');
    return failure;
}
