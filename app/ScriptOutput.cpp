#include "ScriptOutput.h"

#include "ByteCount.h"
#include "ReskinError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

namespace {

QJsonValue SkinValue(const std::optional<TSkinHeader> &skin)
{
    if (!skin || !skin->hasMagic)
        return QJsonValue::Null;
    return DescribeSkin(*skin);
}

QByteArray JsonLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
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
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) != std::size_t(bytes.size())
        || std::fflush(stream) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

QByteArray Sha256sumLine(const QByteArray &sha256, const QString &name)
{
    QByteArray bytes = QFile::encodeName(name);
    const bool escaped = bytes.contains('\\') || bytes.contains('\n') || bytes.contains('\r');
    if (escaped)
        bytes.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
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
    if (!m_quiet && !broken())
        m_writeError = Write(m_out, bytes);
}

void TScriptOutput::block(const QString &text)
{
    write(((m_first ? QString() : QStringLiteral("\n")) + text + QLatin1Char('\n')).toLocal8Bit());
    m_first = false;
}

void TScriptOutput::failure(const QString &words)
{
    Print(m_err, words + QLatin1Char('\n'));
}

void TScriptOutput::copy(const TCopyReport &report)
{
    if (!report.saved)
        failure(report.error);
    switch (m_format) {
    case TOutputFormat::Text:
        if (report.saved)
            block(QStringLiteral("Image: %1\n").arg(DisplayPath(report.image)) + DescribeSaved(*report.saved));
        break;
    case TOutputFormat::Json: {
        QJsonObject object{{"image", report.image}, {"output", report.output}, {"ok", bool(report.saved)}};
        if (report.saved) {
            object.insert("size", qint64(report.saved->size));
            object.insert("skin", DescribeSkin(report.saved->skin));
            object.insert("sha256", Hex(report.saved->sha256));
        } else {
            object.insert("error", report.error);
        }
        write(JsonLine(object));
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
        QJsonObject object{{"path", report.path}};
        if (!report.error.isEmpty()) {
            object.insert("error", report.error);
        } else {
            object.insert("size", qint64(report.size));
            object.insert("firmware", report.firmware);
            object.insert("saveable", report.saveable);
            object.insert("padding", report.padding);
            object.insert("skin", SkinValue(report.skin));
            object.insert("sha256", Hex(report.sha256));
            if (!report.saveable)
                object.insert("reason", report.reason);
        }
        write(JsonLine(object));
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
        for (const TSkinListing &skin : skins)
            write(JsonLine({{"name", skin.name}, {"size", qint64(skin.size)}, {"text", skin.header.name},
                            {"version", skin.header.version}, {"date", skin.header.date}}));
        return;
    }
    QString text;
    for (const TSkinListing &skin : skins)
        text += QStringLiteral("%1 %2 bytes %3 %4 (%5)\n")
                    .arg(skin.name, -9)
                    .arg(ByteCount(skin.size), 7)
                    .arg(skin.header.name, skin.header.version, skin.header.date);
    write((text + QLatin1Char('\n') + origin + QLatin1Char('\n')).toLocal8Bit());
}

int TScriptOutput::finish(int status)
{
    if (!broken())
        return status;
    return WriteErrorStatus(m_err, m_writeError);
}

int WriteErrorStatus(std::FILE *err, int systemError)
{
    Print(err, QStringLiteral("write error: %1\n").arg(SystemReason(systemError)));
    return 1;
}
