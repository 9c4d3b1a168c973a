#pragma once

#include "ConfirmedSave.h"
#include "SkinPayload.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// What a save wrote, as read back from the disk before the copy replaced the output.
struct TSaveResult
{
    QString outputPath;
    QString writtenPath; // the file replaced: the output itself, or the file its link leads to
    std::int64_t size = 0;
    TSkinHeader skin;  // the payload written into the skin region
    QByteArray sha256; // of the whole file, from the bytes read back
    bool replacedImage = false; // the image's own name now holds the copy
};

// Writes a copy of the confirmed image to `outputPath` whose skin region is cleared to zero
// bytes and then receives the staged payload from its first byte.
//
// Only what the user confirmed is written: the image must read exactly as it did when it
// was accepted, and the staging file must come from the program's data folder, hold a skin
// payload and be the skin the confirmation described (ConfirmedSave.h). The copy is built beside the output and moved over it only when
// every byte is written and flushed, so a failure leaves the output name as it was. Links
// at the output name are handled as ResolveOutputTarget() says, and the output is never the
// staging file. Before the copy replaces the output it is read back from the disk and
// compared with what was meant to be written. Raises TReskinError for the step that fails;
// refuses an image larger than ImageBuffer and a staged payload larger than the skin region.
// A copy is never written over the skin file the skin came from (TConfirmedSave::skinFile).
TSaveResult WritePatchedImage(const TConfirmedSave &confirmed, const QString &outputPath);

// The refusal of an output that is the skin file given.
QString OutputIsTheSkinFileMessage(const QString &output);

// The record of the image after a save that replaced it (TSaveResult::replacedImage): the
// bytes just written and read back are now what was checked.
TImageFacts ImageAfterSavingOverIt(const TImageFacts &image, const TSaveResult &saved);

// What "Success!!" adds below its text: where the copy went, its size, the skin written and
// the SHA-256 to compare after the file was copied elsewhere.
QString DescribeSaved(const TSaveResult &saved);

