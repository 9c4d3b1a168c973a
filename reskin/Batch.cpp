#include "Batch.h"

#include "ConfirmedSave.h"
#include "FileAccess.h"
#include "FileName.h"
#include "ImageFacts.h"
#include "ImageHead.h"
#include "ImageLayout.h"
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
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <iterator>
#include <vector>

#include <sys/stat.h>

namespace {

QString OutputWrittenAlreadyMessage(const QString &output, const QString &image)
{
    return QStringLiteral("\"%1\" was written from \"%2\" already; it is not written over.")
        .arg(DisplayPath(output), DisplayPath(image));
}

// The failure's words for people, as the error box gives them, without the last line end.
QString FailureText(const TReskinError &error)
{
    QString text = ErrorBoxText(error.message());
    if (!error.details().isEmpty())
        text += QLatin1Char('\n') + ErrorBoxText(error.details());
    return text;
}

QString NoClobberMessage(const QString &output)
{
    return QStringLiteral("\"%1\" exists already; with --no-clobber it is left as it is.").arg(DisplayPath(output));
}

TSaveResult SaveOne(const QString &image, const QString &output, const TBatchSave &request)
{
    if (request.noClobber && SomethingAt(output))
        throw TReskinError(NoClobberMessage(output));
    if (request.extractSkin)
        return WriteSkinFile(TakeSkinOut(image), output);
    // The image is read once, by the save itself, and written only when those bytes are a
    // firmware image; a copy that would be padded, as the window's confirmation defaults
    // to No for it, only with --allow-padding.
    TConfirmedSave confirmed = TConfirmedSave::FromCommandLine(
        image, request.payload ? *request.payload : PayloadBytes(request.skin), request.allowPadding);
    confirmed.skinFile = request.skinFile;
    TSaveResult saved = WritePatchedImage(confirmed, output);
    // A skin from a file is named by its own texts, whichever skin its header resembles.
    if (request.payload)
        saved.skin.builtIn.reset();
    return saved;
}

// What --info tells of a file that begins as a skin does, whose first `count` bytes
// CheckImageHead put in ImageBuffer.
void DescribeSkinFileHead(std::int64_t count, TInfoReport &report)
{
    if (const std::optional<QString> fault = SkinFileFault(ImageBuffer, report.size)) {
        report.reason = *fault;
        report.lines << QStringLiteral("Skin file: no, %1").arg(*fault);
        return;
    }
    report.skinFile = true;
    report.skin = ReadSkinHeader(ImageBuffer, count);
    // A skin from outside the program is named by its own texts.
    report.skin->builtIn.reset();
    report.reason = QStringLiteral("a skin file, not a firmware image");
    report.lines << QStringLiteral("Skin file: yes")
                 << QStringLiteral("Skin: %1").arg(DescribeSkin(*report.skin));
}

// Whether --skin would write a copy of the firmware image `report` tells of, in its
// words: what the save itself would refuse or ask for.
void PredictSave(TInfoReport &report)
{
    if (report.size > ImageBufferSize) {
        report.reason = QStringLiteral("it is longer than %1 bytes").arg(ByteCount(ImageBufferSize));
        report.lines << QStringLiteral("Can be saved: no, %1").arg(report.reason);
        return;
    }
    report.saveable = true;
    report.padding = DescribePatchedImage(report.size, 0).padded;
    report.lines << (report.padding ? QStringLiteral("Can be saved: with --allow-padding; the copy will be padded to "
                                                     "%1 bytes").arg(ByteCount(SkinRegionEnd))
                                    : QStringLiteral("Can be saved: yes"));
}

TInfoReport InspectForInfo(const QString &image)
{
    TInfoReport report;
    report.path = image;
    const std::int64_t count = CheckImageHead(image, report.sha256, THashed::WholeFile);
    const TImageFacts facts = InspectImageHead(image, count);
    report.size = facts.size;
    report.lines << QStringLiteral("Path: %1").arg(DisplayPath(image))
                 << QStringLiteral("Size: %1 bytes").arg(ByteCount(facts.size));
    if (facts.accepted) {
        report.firmware = true;
        report.skin = facts.skin;
        report.lines << QStringLiteral("Firmware image: yes") << QStringLiteral("Skin: %1").arg(DescribeSkin(facts.skin));
        PredictSave(report);
    } else {
        if (IsSkinFileHead(count)) {
            DescribeSkinFileHead(count, report);
        } else {
            report.reason = facts.rejection;
            report.lines << QStringLiteral("Firmware image: no, %1").arg(facts.rejection);
        }
        report.lines << QStringLiteral("Can be saved: no, it is not a firmware image");
    }
    report.lines << QStringLiteral("SHA-256: %1").arg(QString::fromLatin1(report.sha256.toHex()));
    return report;
}

} // namespace

std::optional<TSkin> SkinNamed(const QString &name)
{
    for (const TSkinEntry &entry : SkinCatalogue()) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.skin;
    }
    return std::nullopt;
}

int RunBatchSave(const TBatchSave &request, const TBatchListener &listener)
{
    int status = 0;
    QStringList outputs;
    for (const QString &image : request.images)
        outputs << (request.outputDir.isEmpty() ? request.output
                                                : QDir(request.outputDir).filePath(QFileInfo(image).fileName()));
    // Decided before anything is written, while every image is still as the user kept it.
    const std::vector<TPlannedCopy> plan = PlanCopies(request.images, outputs);
    QHash<qsizetype, QString> written; // a copy's place (TPlannedCopy) -> the image written there
    for (qsizetype i = 0; i < request.images.size(); ++i) {
        TCopyReport report{request.images[i], outputs[i], std::nullopt, {}};
        const TPlannedCopy &copy = plan[std::size_t(i)];
        if (listener.stopAsked && listener.stopAsked()) {
            listener.failure(QStringLiteral("Stopped: %1 of the images were not written.").arg(request.images.size() - i));
            return 1;
        }
        try {
            if (!copy.refusal.isEmpty())
                throw TReskinError(copy.refusal);
            // Nor a copy this call wrote: two images of one name, or outputs that are one file.
            if (written.contains(copy.place))
                throw TReskinError(OutputWrittenAlreadyMessage(report.output, written.value(copy.place)));
            report.saved = SaveOne(report.image, report.output, request);
            written.insert(copy.place, report.image);
        } catch (const TReskinError &error) {
            report.error = FailureText(error);
            status = 1;
        }
        listener.copy(report);
        // A temporary the failed save could not remove (its stick pulled out) is named.
        for (const QString &left : TakeTemporariesLeftBehind()) {
            listener.failure(left);
            status = 1;
        }
    }
    return status;
}

int RunSkinFileSave(TBatchSave request, const QString &skinFile, const TBatchListener &listener)
{
    try {
        request.payload = ReadSkinFile(skinFile).bytes;
        request.skinFile = skinFile;
    } catch (const TReskinError &error) {
        listener.failure(FailureText(error));
        return 1;
    }
    return RunBatchSave(request, listener);
}

int RunInfo(const QStringList &images, const TBatchListener &listener)
{
    int status = 0;
    for (const QString &image : images) {
        if (listener.stopAsked && listener.stopAsked())
            return 1;
        TInfoReport report;
        try {
            report = InspectForInfo(image);
        } catch (const TReskinError &error) {
            report = TInfoReport{};
            report.path = image;
            report.error = FailureText(error);
        }
        if (!report.ok())
            status = 1;
        listener.info(report);
    }
    return status;
}

QList<TSkinListing> ListSkins()
{
    QList<TSkinListing> skins;
    for (const TSkinEntry &entry : SkinCatalogue()) {
        const QByteArray payload = PayloadBytes(entry.skin);
        skins.append({QLatin1String(entry.name), payload.size(),
                      ReadSkinHeader(reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size())});
    }
    return skins;
}

QString SkinsOrigin()
{
    return BuiltInSkinsAreSamples()
        ? QStringLiteral("These are samples made for this program, not skins of a real receiver. Build the "
                         "program with\n-DTRAVENOR_SKINS_DIR=DIR to carry the receiver maker's skins, or take a real "
                         "skin out of an\nimage with --extract-skin and put it into others with --skin-file FILE.")
        : QStringLiteral("These are the skins the program was built with, from TRAVENOR_SKINS_DIR.");
}
