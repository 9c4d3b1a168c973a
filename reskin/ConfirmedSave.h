#pragma once
// What the user agreed to when answering "Do You Want To Change?": the image the
// confirmation named, with the bytes that were checked, and the staged skin it described.
// The writer is handed exactly this and refuses when the image or the staged skin no
// longer match it, so nothing that happens while a dialog is open (another start of the
// program handing over a file, a drop, another program) changes what a Yes writes.

#include "ImageFacts.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct TConfirmedSave
{
    // What the window's user confirmed: `image` as it was checked, with the staged skin
    // whose SHA-256 was `stagedDigest` when the confirmation described it.
    static TConfirmedSave OfStagedSkin(const TImageFacts &image, const QByteArray &stagedDigest);
    // A save from the command line: `payload` into the image at `imagePath`, which nobody
    // saw, so the save checks the bytes it reads; padded only when `allowPadding`.
    static TConfirmedSave FromCommandLine(const QString &imagePath, const QByteArray &payload, bool allowPadding);

    TImageFacts image;
    QByteArray stagedDigest; // SHA-256 of the staged skin shown; empty when it could not be read
    // The payload itself, in place of the staging file: a save from the command line takes
    // it straight from the program's embedded skins and leaves the program's data folder alone.
    std::optional<QByteArray> payload;
    // A save from the command line: nobody saw the image, so the bytes the save reads must
    // themselves pass the signature test, and a copy that would be padded is written only
    // when that was allowed.
    bool checkWhenRead = false;
    bool allowPadding = true;
    // The skin file the staged skin was read from, if any: an original of the user's, which
    // the copy never replaces.
    QString skinFile;
};

// The confirmation's informative text, whether it warns that the copy will be padded (the
// image ends before the skin region does) or that the image is too large to be saved, and
// what a Yes confirms.
struct TSaveConfirmation
{
    QString details;
    bool padded = false;
    bool tooLarge = false;
    bool skinUnreadable = false; // the staged skin could not be read: a Yes would be refused
    bool imageUnreadable = false; // the image could not be read when it was opened

    TConfirmedSave confirmed;
};

// Reads the staged skin now and describes a save of `image` with it.
TSaveConfirmation ConfirmSave(const TImageFacts &image);

// What the user can do when the staged skin cannot be read: stage it again; or, when the
// last staging failed, why no skin could be staged.
QString ChooseSkinAgainAdvice();

// The words that warn of a copy that will be padded.
QString PaddingWarning();

