#pragma once
// The program without its window, for scripts and the terminal: re-skin images, tell what
// images hold, list the skins. The same checks and the same words as the window, but the
// payload comes straight from the embedded skins, and nothing here touches the program's
// folder (no staging file, no lock, no record), so a window that runs is not disturbed.

#include "SkinCatalogue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

struct TBatchSave
{
    TSkin skin = TSkin::PELUXA;
    QString output;     // one image: the copy's name
    QString outputDir;  // or several: DIR/<image's file name> for each
    bool allowPadding = false;
    QStringList images;
    // A skin of the user's own, read and checked before any image is written, in place of
    // `skin`'s payload (RunSkinFileSave).
    std::optional<QByteArray> payload;
    QString skinFile; // where `payload` came from: no copy is written over it
    // Each image's own skin is written to a skin file, in place of a copy of the image.
    bool extractSkin = false;
};

// Each returns the exit status: 0 when everything went well, 1 when anything failed (the
// other images are still done). Results go to `out`, failures to `err`.
int RunBatchSave(const TBatchSave &request, std::FILE *out, std::FILE *err);
// RunBatchSave with the skin in the file `skinFile`: refused as a whole, with nothing
// written, when the file is not a skin file.
int RunSkinFileSave(TBatchSave request, const QString &skinFile, std::FILE *out, std::FILE *err);
int RunInfo(const QStringList &images, std::FILE *out, std::FILE *err);
int RunListSkins(std::FILE *out);

// Writes `text` to a terminal or a pipe in the local encoding, at once.
void Print(std::FILE *stream, const QString &text);

// A skin named in any letter case, or nothing.
std::optional<TSkin> SkinNamed(const QString &name);

