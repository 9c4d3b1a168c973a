#pragma once
// What a chosen file is, in words a person checks before flashing: its path and size, and
// for an accepted image the skin its skin region carries now; for a rejected file, why.

#include "SkinPayload.h"

#include <QString>

#include <cstdint>

struct TImageFacts
{
    QString path;
    std::int64_t size = -1;   // bytes, as the file system says; -1 when unknown
    bool accepted = false;
    QString rejection;        // why the file is not a firmware image, in words
    TSkinHeader skin;         // what the skin region holds (accepted images)
};

// The file at `path`, whose first `count` bytes ReadImageHead has just put in ImageBuffer.
TImageFacts InspectImage(const QString &path, std::int64_t count);

// The lines the File button's tooltip shows.
QString DescribeImage(const TImageFacts &facts);

// The confirmation's informative text before a save of `image` with the staged skin, and
// whether it warns that the copy will be padded (the image ends before the region does).
struct TSaveConfirmation
{
    QString details;
    bool padded = false;
};
TSaveConfirmation DescribeSave(const TImageFacts &image);

// A byte count as people read it: "3,200,000".
QString ByteCount(std::int64_t count);
