#pragma once
// The program without its window, for scripts and the terminal: re-skin images, tell what
// images hold, list the skins. The same checks and the same words as the window, but the
// payload comes straight from the embedded skins, and nothing here touches the program's
// folder (no staging file, no lock, no record), so a window that runs is not disturbed.
//
// Nothing here prints or catches signals: each result goes to the caller as it is known,
// and the caller words it (for people, as JSON, as sha256sum lines) and decides when to stop.

#include "PatchedImageWriter.h"
#include "SkinCatalogue.h"
#include "SkinPayload.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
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
    // An output that exists already is left as it is, and its image refused.
    bool noClobber = false;
};

// What became of one image of a save.
struct TCopyReport
{
    QString image;  // as given
    QString output; // as given, or DIR/<image's file name>
    std::optional<TSaveResult> saved; // when it was written
    QString error;  // else the words for people, one line or two, without the last line end
};

// What --info found in one file.
struct TInfoReport
{
    QString path;            // as given
    std::int64_t size = -1;
    bool firmware = false;   // a firmware image
    bool skinFile = false;   // a skin file that passes the check
    bool saveable = false;   // --skin would write a copy of it
    bool padding = false;    // only with --allow-padding
    std::optional<TSkinHeader> skin; // what its skin region (or the skin file) holds
    QByteArray sha256;       // of the whole file
    QString reason;          // why it is not saveable, or not a firmware image or a skin file
    QStringList lines;       // the words for people
    QString error;           // when the file could not be read: the words, and nothing else is set
    bool ok() const { return error.isEmpty() && (firmware || skinFile); }
};

struct TBatchListener
{
    std::function<void(const TCopyReport &)> copy;
    std::function<void(const TInfoReport &)> info;
    // A failure that belongs to no one image (a skin file refused, a temporary left behind,
    // a stop), in words for people without the last line end.
    std::function<void(const QString &)> failure;
    // Asked before each image: true ends the run there.
    std::function<bool()> stopAsked;
};

// Each returns the exit status: 0 when everything went well, 1 when anything failed (the
// other images are still done, unless a stop was asked).
int RunBatchSave(const TBatchSave &request, const TBatchListener &listener);
// RunBatchSave with the skin in the file `skinFile`: refused as a whole, with nothing
// written, when the file is not a skin file.
int RunSkinFileSave(TBatchSave request, const QString &skinFile, const TBatchListener &listener);
int RunInfo(const QStringList &images, const TBatchListener &listener);

// One built-in skin as --list-skins tells it.
struct TSkinListing
{
    QString name;
    std::int64_t size = 0;
    TSkinHeader header;
};
QList<TSkinListing> ListSkins();
// What --list-skins says after the skins: whether they are the samples.
QString SkinsOrigin();

// A skin named in any letter case, or nothing.
std::optional<TSkin> SkinNamed(const QString &name);
