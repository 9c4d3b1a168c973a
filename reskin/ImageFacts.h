#pragma once
// The record of the image the user opened last: the path a save reads, what the file is in
// words a person checks before flashing (its size and the skin its skin region carries now,
// or why it is not a firmware image), and for an accepted image a digest of the bytes the
// signature test saw. A save writes an image only while it still reads exactly as checked.

#include "ByteCount.h"
#include "SkinPayload.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TImageFacts
{
    QString path;             // the file chosen last; a save reads it
    bool opened = false;      // false when it could not be opened
    std::int64_t size = -1;   // bytes, as the file system says; -1 when unknown
    bool accepted = false;
    QString rejection;        // why the file is not a firmware image, in words
    TSkinHeader skin;         // what the skin region holds (accepted images)
    std::int64_t checkedCount = -1; // bytes the signature test saw (accepted images)
    QByteArray checkedDigest;       // their SHA-256
};

// The record of a file that could not be opened: a save of it fails or is refused.
TImageFacts UnopenedImage(const QString &path);

// The file at `path`, whose first `count` bytes ReadImageHead has just put in ImageBuffer.
TImageFacts InspectImage(const QString &path, std::int64_t count);

// The same, with the SHA-256 of those bytes taken as they were read (CheckImageHead).
TImageFacts InspectImage(const QString &path, std::int64_t count, const QByteArray &sha256);

// The same without the digest of the bytes checked, which only a save needs: for telling
// what a file is.
TImageFacts InspectImageHead(const QString &path, std::int64_t count);

// Raises "The image "<path>" has changed since it was checked. Open it again." unless
// `image` was accepted and the first `count` bytes of ImageBuffer are the bytes checked then.
void VerifyCheckedImage(const TImageFacts &image, std::int64_t count);

// Why the first `count` bytes of ImageBuffer, of a file of `size` bytes, are not a firmware
// image, in the File button's words: "no "SMT07" at offset 32".
QString ImageRejection(std::int64_t count, std::int64_t size);

// The lines the File button's tooltip shows.
QString DescribeImage(const TImageFacts &facts);

QString ImageChangedMessage(const QString &path);

// ""<path>" is not a firmware image: <rejection>.", when the command line is given one.
QString NotAnImageMessage(const QString &path, const QString &rejection);
