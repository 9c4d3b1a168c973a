#pragma once
// Skin files: a skin payload in a file of its own, as owners of a receiver share them or as
// --extract-skin writes them. Known by what the file holds, never by its name, and read
// only once it passes the check of SkinFile.h.

#include "SkinPayload.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TSkinFile
{
    QString path;
    QByteArray bytes;   // the whole file, as it was read and checked
    TSkinHeader header;
};

// Reads the regular file at `path` whole and checks it. Raises "Cannot open file" for a
// file that cannot be opened or is a folder, pipe or device, and ""<path>" is not a skin
// file: <what is wrong>." for any other file that fails the check.
TSkinFile ReadSkinFile(const QString &path);

// Whether the first `count` bytes of ImageBuffer, a file's head as ReadImageHead read it,
// are those of a skin file: not a firmware image, and beginning as a skin does. Such a file
// is taken for a skin file, and refused as one when it fails the check.
bool IsSkinFileHead(std::int64_t count);

// The lines the window shows in place of a preview picture: the skin's name, version, date
// and size.
QString DescribeSkinFile(const TSkinFile &skin);

QString NotASkinFileMessage(const QString &path, const QString &fault);
