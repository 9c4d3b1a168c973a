/*
 * Turns batch reports into output for people, JSON Lines or sha256sum lines, each written as soon
 * as it arrives. TScriptOutput keeps the format, the quiet flag and the two streams. copy, info
 * and skins send their results through write, which skips everything once a write has failed,
 * while failure puts refusals on the error stream whatever the format or quiet flag. The listener
 * wraps these as callbacks and asks the batch to stop once standard output is broken, and finish
 * turns the remembered errno into exit status 1.
 */
#include "ScriptOutput.h"

#include "ByteCount.h"
#include "FileName.h"
#include "JsonLine.h"
#include "ReskinError.h"

#include <cerrno>

namespace {

TJsonLine &AddSkin(TJsonLine &line, const std::optional<TSkinHeader> &skin)
{
    // An image with no skin header, or one without the magic, gets a JSON null instead of a
    // description.
    if (!skin || !skin->hasMagic)
        return line.addNull("skin");
    return line.add("skin", DescribeSkin(*skin));
}

QString Hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

} // namespace

std::optional<TOutputFormat> OutputFormatNamed(const QString &name)
{
    if (name == QLatin1String("text"))
        return TOutputFormat::Text;
    if (name == QLatin1String("json"))
        return TOutputFormat::Json;
    if (name == QLatin1String("sha256sum"))
        return TOutputFormat::Sha256sum;
    return std::nullopt;
}

int Print(std::FILE *stream, const QString &text)
{
    return Write(stream, text.toLocal8Bit());
}

int Write(std::FILE *stream, const QByteArray &bytes)
{
    // errno is cleared first so that a short write that sets no errno still counts as a failure,
    // reported as EIO.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) != std::size_t(bytes.size())
        || std::fflush(stream) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

QByteArray Sha256sumLine(const QByteArray &sha256, const QString &name)
{
    QByteArray bytes = NativeName(name);
    // Backslashes are doubled before the line breaks are replaced, so the backslashes added for
    // "\n" and "\r" are not doubled again.
    const bool escaped = bytes.contains('\\') || bytes.contains('\n') || bytes.contains('\r');
    if (escaped)
        bytes.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
    // For the name "a\nb" the line is a backslash, the hex digest, two spaces, then "a\\nb" and a
    // line feed.
    return (escaped ? QByteArray("\\") : QByteArray()) + sha256.toHex() + "  " + bytes + '\n';
}

TScriptOutput::TScriptOutput(TOutputFormat format, bool quiet, std::FILE *out, std::FILE *err)
    : m_format(format), m_quiet(quiet), m_out(out), m_err(err)
{
}

TBatchListener TScriptOutput::listener(std::function<bool()> stopAsked)
{
    return {.copy = [this](const TCopyReport &report) { copy(report); },
            .info = [this](const TInfoReport &report) { info(report); },
            .failure = [this](const QString &words) { failure(words); },
            // Nothing more is done for an output that no longer takes what is done.
            .stopAsked = [this, stopAsked] { return broken() || (stopAsked && stopAsked()); }};
}

void TScriptOutput::write(const QByteArray &bytes)
{
    // Once m_writeError holds an errno, every later write is skipped, so a single failure is all
    // that gets remembered.
    if (!m_quiet && !broken())
        m_writeError = Write(m_out, bytes);
}

void TScriptOutput::block(const QString &text)
{
    // The first block is written without a leading line feed; each later one starts with one,
    // which leaves a blank line after the previous block.
    write(((m_first ? QString() : QStringLiteral("\n")) + text + QLatin1Char('\n')).toLocal8Bit());
    m_first = false;
}

void TScriptOutput::failure(const QString &words)
{
    Print(m_err, words + QLatin1Char('\n'));
}

void TScriptOutput::copy(const TCopyReport &report)
{
    // A failed copy is told on standard error in every format. On standard output, only JSON
    // writes a line for it, with "ok" false and the error.
    if (!report.saved)
        failure(report.error);
    switch (m_format) {
    case TOutputFormat::Text:
        if (report.saved)
            block(QStringLiteral("Image: %1\n").arg(DisplayPath(report.image)) + DescribeSaved(*report.saved));
        break;
    case TOutputFormat::Json: {
        TJsonLine line;
        line.add("image", report.image).add("output", report.output).add("ok", bool(report.saved));
        if (report.saved) {
            line.add("size", std::int64_t(report.saved->size))
                .add("skin", DescribeSkin(report.saved->skin))
                .add("sha256", Hex(report.saved->sha256));
        } else {
            line.add("error", report.error);
        }
        write(line.line());
        break;
    }
    case TOutputFormat::Sha256sum:
        if (report.saved)
            write(Sha256sumLine(report.saved->sha256, report.output));
        break;
    }
}

void TScriptOutput::info(const TInfoReport &report)
{
    if (!report.error.isEmpty())
        failure(report.error);
    switch (m_format) {
    case TOutputFormat::Text:
        if (report.error.isEmpty())
            block(report.lines.join(QLatin1Char('\n')));
        break;
    case TOutputFormat::Json: {
        TJsonLine line;
        line.add("path", report.path);
        if (!report.error.isEmpty()) {
            line.add("error", report.error);
        } else {
            line.add("size", std::int64_t(report.size))
                .add("firmware", report.firmware)
                .add("saveable", report.saveable)
                .add("padding", report.padding);
            // AddSkin returns the line, so the digest is chained after the skin field.
            AddSkin(line, report.skin).add("sha256", Hex(report.sha256));
            if (!report.saveable)
                line.add("reason", report.reason);
        }
        write(line.line());
        break;
    }
    case TOutputFormat::Sha256sum:
        if (report.error.isEmpty())
            write(Sha256sumLine(report.sha256, report.path));
        break;
    }
}

void TScriptOutput::skins(const QList<TSkinListing> &skins, const QString &origin)
{
    if (m_format == TOutputFormat::Json) {
        // JSON gets one line per skin and no origin line.
        for (const TSkinListing &skin : skins)
            write(TJsonLine()
                      .add("name", skin.name)
                      .add("size", std::int64_t(skin.size))
                      .add("text", skin.header.name)
                      .add("version", skin.header.version)
                      .add("date", skin.header.date)
                      .line());
        return;
    }
    QString text;
    // The negative width left-aligns the name in 9 columns, and the size is right-aligned in 7.
    // The origin follows after a blank line.
    for (const TSkinListing &skin : skins)
        text += QStringLiteral("%1 %2 bytes %3 %4 (%5)\n")
                    .arg(skin.name, -9)
                    .arg(ByteCount(skin.size), 7)
                    .arg(skin.header.name, skin.header.version, skin.header.date);
    write((text + QLatin1Char('\n') + origin + QLatin1Char('\n')).toLocal8Bit());
}

int TScriptOutput::finish(int status)
{
    // With nothing written yet or every write done, `status` is returned unchanged.
    if (!broken())
        return status;
    return WriteErrorStatus(m_err, m_writeError);
}

int WriteErrorStatus(std::FILE *err, int systemError)
{
    Print(err, QStringLiteral("write error: %1\n").arg(SystemReason(systemError)));
    return 1;
}
