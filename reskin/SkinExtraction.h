#pragma once
// Taking a skin out of a firmware image, and writing a skin file: how a skin of one image is
// put into another, or kept to be shared.

#include "PatchedImageWriter.h"

#include <QByteArray>
#include <QString>

// The skin payload that the skin region of the image at `imagePath` begins with: its
// header's count plus 16 bytes, which must pass the check of SkinFile.h. Raises
// ""<path>" is not a firmware image: ..." for any other file, and "Cannot take a skin out
// of "<path>": <why>." for a region that holds no skin, or one that runs past the region or
// past the image's end.
QByteArray TakeSkinOut(const QString &imagePath);

// Writes `payload` as the file `outputPath`, as a save writes a copy: beside it first, read
// back from the disk and compared, and only then moved over whatever the name held, by the
// rules of OutputTarget.h. The program's data folder is left alone. Raises TReskinError.
TSaveResult WriteSkinFile(const QByteArray &payload, const QString &outputPath);
