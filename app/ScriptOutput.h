#pragma once
// How the modes without a window tell their results: in words for people, as JSON Lines,
// or as the lines sha256sum prints, each as soon as it is known. Refusals go to standard
// error in words whatever the format. A write to standard output that fails (a full disk,
// a pipe closed while SIGPIPE is ignored) is remembered, no more is written there, and the
// run ends with "write error" and the system's reason.

#include "Batch.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>

enum class TOutputFormat { Text, Json, Sha256sum };

// "text", "json" or "sha256sum", or nothing.
std::optional<TOutputFormat> OutputFormatNamed(const QString &name);

class TScriptOutput
{
public:
    TScriptOutput(TOutputFormat format, bool quiet, std::FILE *out, std::FILE *err);

    // Reports to this output; `stopAsked` is asked too before each image.
    TBatchListener listener(std::function<bool()> stopAsked);
    void copy(const TCopyReport &report);
    void info(const TInfoReport &report);
    void skins(const QList<TSkinListing> &skins, const QString &origin);
    // A refusal in words for people, without its last line end.
    void failure(const QString &words);

    // Whether a write to standard output failed.
    bool broken() const { return m_writeError != 0; }
    // `status`, or 1 after saying "write error" when standard output failed.
    int finish(int status);

private:
    void write(const QByteArray &bytes);
    // A block for people: a blank line between two.
    void block(const QString &text);

    TOutputFormat m_format;
    bool m_quiet;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_first = true;
    int m_writeError = 0;
};

// Writes `text` to a terminal or a pipe in the local encoding, at once; the errno of a
// failure, else 0.
int Print(std::FILE *stream, const QString &text);
int Write(std::FILE *stream, const QByteArray &bytes);
// Says "write error" and the system's reason for `systemError` on `err`; returns 1.
int WriteErrorStatus(std::FILE *err, int systemError);

// The line sha256sum prints for `name`: a name holding a backslash, a line feed or a carriage
// return is written escaped, and its line begins with a backslash.
QByteArray Sha256sumLine(const QByteArray &sha256, const QString &name);
