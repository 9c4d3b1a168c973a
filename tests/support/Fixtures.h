#pragma once
// Small fixtures the tests share: image files, embedded payloads, the output a save must
// produce (built here independently of the writer), and a child process for the faults
// that need another user or a file-size limit.

#include "SkinCatalogue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

const char *TestHomeFolder();

// `size` bytes of a recognisable pattern; with `signed_` true, "SMT07" at offset 32.
QByteArray MakeImage(qint64 size, bool signed_ = true);

void WriteFileOrFail(const QString &path, const QByteArray &bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<QByteArray> ReadFileBytes(const QString &path);

QByteArray EmbeddedPayload(TSkin skin);

// What a patched copy of `image` holds once `payload` went into its skin region.
QByteArray ExpectedPatchedImage(const QByteArray &image, const QByteArray &payload);

// The names in `folder`, hidden ones included, "." and ".." left out, sorted.
QStringList FolderEntries(const QString &folder);

// How a body run in a child process ended: the failure's words, or empty when it succeeded.
struct TChildOutcome
{
    bool finished = false; // the child ran to its end and reported
    QString failure;       // TReskinError's message; empty on success
};

struct TChildLimits
{
    bool unprivileged = false;  // drop to the "nobody" user when running as root
    qint64 fileSizeLimit = -1;  // RLIMIT_FSIZE for the child, -1 for none
};

TChildOutcome RunInChild(const TChildLimits &limits, const std::function<void()> &body);

// Runs `body` in this process under a file-size limit, then lifts the limit again.
// Returns the failure's words, or empty when the body succeeded.
QString RunUnderFileSizeLimit(qint64 limit, const std::function<void()> &body);
