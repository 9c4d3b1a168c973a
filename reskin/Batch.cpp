#include "Batch.h"

#include "ConfirmedSave.h"
#include "Digest.h"
#include "FileAccess.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "OutputPlan.h"
#include "PatchedImageWriter.h"
#include "PatchedLayout.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "SkinExtraction.h"
#include "SkinFileReader.h"
#include "WorkingBuffers.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <vector>

namespace {

QString OutputWrittenAlreadyMessage(const QString &output, const QString &image)
{
    return QStringLiteral("\"%1\" was written from \"%2\" already; it is not written over.")
        .arg(DisplayPath(output), DisplayPath(image));
}

void PrintFailure(std::FILE *err, const TReskinError &error)
{
    QString text = ErrorBoxText(error.message()) + QLatin1Char('\n');
    if (!error.details().isEmpty())
        text += ErrorBoxText(error.details()) + QLatin1Char('\n');
    Print(err, text);
}

TSaveResult SaveOne(const QString &image, const QString &output, const TBatchSave &request)
{
    if (request.extractSkin)
        return WriteSkinFile(TakeSkinOut(image), output);
    // The image is read once, by the save itself, and written only when those bytes are a
    // firmware image; a copy that would be padded, as the window's confirmation defaults
    // to No for it, only with --allow-padding.
    TSaveResult saved = WritePatchedImage(
        {UnopenedImage(image), {}, request.payload ? *request.payload : PayloadBytes(request.skin), true,
         request.allowPadding, request.skinFile},
        output);
    // A skin from a file is named by its own texts, whichever skin its header resembles.
    if (request.payload)
        saved.skin.builtIn.reset();
    return saved;
}

volatile std::sig_atomic_t g_stopAsked = 0;

void AskToStop(int)
{
    g_stopAsked = 1;
}

// While it lives, Ctrl+C, a hang-up or a polite kill lets the image being written finish:
// on a stick without unnamed files, being killed mid-write would leave its temporary
// ".part" file beside the output for good.
class TStopBetweenImages
{
public:
    TStopBetweenImages()
    {
        g_stopAsked = 0;
        struct sigaction action {};
        action.sa_handler = AskToStop;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &action, &m_earlier[i]);
    }
    ~TStopBetweenImages()
    {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &m_earlier[i], nullptr);
    }
    TStopBetweenImages(const TStopBetweenImages &) = delete;
    TStopBetweenImages &operator=(const TStopBetweenImages &) = delete;

    bool asked() const { return g_stopAsked != 0; }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_earlier[std::size(Signals)] {};
};

// The SHA-256 of the whole file, however long.
QByteArray FileSha256(const QString &path)
{
    const TFileHandle file = OpenRegularFileForReading(path);
    TSha256 hash;
    std::vector<std::uint8_t> chunk(1 << 20);
    for (;;) {
        const std::int64_t got = ReadUpTo(file, chunk.data(), std::int64_t(chunk.size()));
        if (got < 0)
            throw TReskinError::StreamRead(path, errno);
        hash.add(chunk.data(), got);
        if (got < std::int64_t(chunk.size()))
            return hash.result();
    }
}

// The lines --info gives for a file that begins as a skin does, whose first `count` bytes
// ReadImageHead put in ImageBuffer; false when it fails the check.
bool DescribeSkinFileHead(std::int64_t count, std::int64_t size, QStringList &lines)
{
    if (const std::optional<QString> fault = SkinFileFault(ImageBuffer, size)) {
        lines << QStringLiteral("Skin file: no, %1").arg(*fault);
        return false;
    }
    lines << QStringLiteral("Skin file: yes")
          << QStringLiteral("Skin: %1").arg(DescribeSkinTexts(ReadSkinHeader(ImageBuffer, count)));
    return true;
}

} // namespace

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

std::optional<TSkin> SkinNamed(const QString &name)
{
    for (const TSkinEntry &entry : SkinCatalogue()) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.skin;
    }
    return std::nullopt;
}

int RunBatchSave(const TBatchSave &request, std::FILE *out, std::FILE *err)
{
    int status = 0;
    bool first = true;
    const TStopBetweenImages stop;
    QStringList outputs;
    for (const QString &image : request.images)
        outputs << (request.outputDir.isEmpty() ? request.output
                                                : QDir(request.outputDir).filePath(QFileInfo(image).fileName()));
    // Decided before anything is written, while every image is still as the user kept it.
    const std::vector<TPlannedCopy> plan = PlanCopies(request.images, outputs);
    QHash<qsizetype, QString> written; // a copy's place (TPlannedCopy) -> the image written there
    for (qsizetype i = 0; i < request.images.size(); ++i) {
        const QString &image = request.images[i];
        const QString &output = outputs[i];
        const TPlannedCopy &copy = plan[std::size_t(i)];
        if (stop.asked()) {
            Print(err, QStringLiteral("Stopped: %1 of the images were not written.\n").arg(request.images.size() - i));
            return 1;
        }
        try {
            if (!copy.refusal.isEmpty())
                throw TReskinError(copy.refusal);
            // Nor a copy this call wrote: two images of one name, or outputs that are one file.
            if (written.contains(copy.place))
                throw TReskinError(OutputWrittenAlreadyMessage(output, written.value(copy.place)));
            const TSaveResult saved = SaveOne(image, output, request);
            written.insert(copy.place, image);
            Print(out, (first ? QString() : QStringLiteral("\n")) + DescribeSaved(saved) + QLatin1Char('\n'));
            first = false;
        } catch (const TReskinError &error) {
            PrintFailure(err, error);
            status = 1;
        }
        // A temporary the failed save could not remove (its stick pulled out) is named.
        for (const QString &left : TakeTemporariesLeftBehind()) {
            Print(err, left + QLatin1Char('\n'));
            status = 1;
        }
    }
    return status;
}

int RunSkinFileSave(TBatchSave request, const QString &skinFile, std::FILE *out, std::FILE *err)
{
    try {
        request.payload = ReadSkinFile(skinFile).bytes;
        request.skinFile = skinFile;
    } catch (const TReskinError &error) {
        PrintFailure(err, error);
        return 1;
    }
    return RunBatchSave(request, out, err);
}

int RunInfo(const QStringList &images, std::FILE *out, std::FILE *err)
{
    int status = 0;
    bool first = true;
    for (const QString &image : images) {
        try {
            const std::int64_t count = ReadImageHead(image);
            const TImageFacts facts = InspectImage(image, count);
            QStringList lines{QStringLiteral("Path: %1").arg(DisplayPath(image)),
                              QStringLiteral("Size: %1 bytes").arg(ByteCount(facts.size))};
            if (facts.accepted) {
                lines << QStringLiteral("Firmware image: yes")
                      << QStringLiteral("Skin: %1").arg(DescribeSkin(facts.skin));
            } else if (IsSkinFileHead(count)) {
                if (!DescribeSkinFileHead(count, facts.size, lines))
                    status = 1;
            } else {
                lines << QStringLiteral("Firmware image: no, %1").arg(facts.rejection);
                status = 1;
            }
            lines << QStringLiteral("SHA-256: %1").arg(QString::fromLatin1(FileSha256(image).toHex()));
            Print(out, (first ? QString() : QStringLiteral("\n")) + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
            first = false;
        } catch (const TReskinError &error) {
            PrintFailure(err, error);
            status = 1;
        }
    }
    return status;
}

int RunListSkins(std::FILE *out)
{
    QString text;
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QByteArray payload = PayloadBytes(entry.skin);
        const TSkinHeader header =
            ReadSkinHeader(reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
        text += QStringLiteral("%1 %2 bytes %3 %4 (%5)\n")
                    .arg(QLatin1String(entry.name), -9)
                    .arg(ByteCount(payload.size()), 7)
                    .arg(header.name, header.version, header.date);
    }
    text += BuiltInSkinsAreSamples()
        ? QStringLiteral("\nThese are samples made for this program, not skins of a real receiver. Build the "
                         "program with\n-DTRAVENOR_SKINS_DIR=DIR to carry the receiver maker's skins, or write a "
                         "skin file of your own\nwith --skin-file FILE.\n")
        : QStringLiteral("\nThese are the skins the program was built with, from TRAVENOR_SKINS_DIR.\n");
    Print(out, text);
    return 0;
}
