#pragma once

#include <QString>

// Writes a copy of the image at `imagePath` to `outputPath` whose skin region is cleared to
// zero bytes and then receives the staged payload from its first byte.
//
// Only what the user checked is written: the image must read exactly as it did when it was
// accepted (CheckedImage.h), and the staging file must come from the program's own folder
// and hold a skin payload. The copy is built beside the output and moved over it only when
// every byte is written and flushed, so a failure leaves the output name as it was. Links
// at the output name are handled as ResolveOutputTarget() says, and the output is never the
// staging file. Raises TReskinError for the step that fails; refuses an image larger than
// ImageBuffer and a staged payload larger than the skin region.
void WritePatchedImage(const QString &imagePath, const QString &outputPath);

QString NotASkinPayloadMessage(const QString &stagingPath);
