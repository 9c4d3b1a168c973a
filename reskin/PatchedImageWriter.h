#pragma once

#include <QString>

// Writes a copy of the image at `imagePath` to `outputPath` whose skin region is cleared to
// zero bytes and then receives the staged payload from its first byte. The copy is built
// beside the output and moved over it only when every byte is written and flushed, so a
// failure leaves the output name as it was. A name that is a symbolic link keeps being one:
// the file it points to is replaced. Raises TReskinError for the step that fails; refuses an
// image larger than ImageBuffer and a staged payload larger than the skin region.
void WritePatchedImage(const QString &imagePath, const QString &outputPath);
