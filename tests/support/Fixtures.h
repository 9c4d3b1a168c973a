#pragma once
// Small fixtures the tests share: image files, embedded payloads, the output a save must
// produce (built here independently of the writer), and a child process for the faults
// that need another user or a file-size limit.

#include "FileName.h"
#include "PatchedImageWriter.h"
#include "SkinCatalogue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcessEnvironment;
class QTemporaryDir;

#include <cstdint>
#include <functional>
#include <optional>

const char *TestHomeFolder();

bool RunningAsRoot();

// This process's environment without any display: a program started with it that tried to
// open a window would fail at once.
QProcessEnvironment EnvironmentWithoutDisplay();

// Runs a tool quietly; returns its exit status, or -1 when it did not run to its end.
int RunQuietly(const QString &program, const QStringList &arguments);

// `size` bytes of a recognisable pattern; with `signed_` true, "SMT07" at offset 32.
QByteArray MakeImage(qint64 size, bool signed_ = true);

void WriteFileOrFail(const QString &path, const QByteArray &bytes);
// The file's bytes, or nothing when it cannot be read.
std::optional<QByteArray> ReadFileBytes(const QString &path);

QByteArray EmbeddedPayload(TSkin skin);

// A skin of `size` bytes (at least 128) as a receiver's maker would ship one: the header with
// these texts and a count that tells its size, then a body of a pattern of its own.
QByteArray MakeSkin(qint64 size, const QByteArray &name = "MySkin", const QByteArray &version = "2.0.1",
                    const QByteArray &date = "2024-05-01");

// Opens `path` as the window does: reads its head and keeps the record of the image. A
// file that cannot be read is kept as one that could not be opened.
void AcceptImage(const QString &path);
// As after start-up: no image was opened.
void ForgetOpenedImage();

// Before each save test: no staged skin, and `folder` empty.
void ClearForASave(const QString &folder);
// Removes everything in `folder`, by the names' bytes.
void EmptyFolder(const QString &folder);

// Writes `bytes` as "image.bin" in `folder` and returns its path.
QString WriteTestImage(const QTemporaryDir &folder, const QByteArray &bytes);

// WriteAcceptedImage, giving the failure's words, or empty when it succeeded; the same after
// accepting `image` as it is now.
QString WriteOrFailure(const QString &image, const QString &output);
QString SaveOrFailure(const QString &image, const QString &output);

// Saves as the window does once the user confirmed the image opened last (AcceptImage) with
// the skin staged now; an `imagePath` that was not opened last is saved as a failed open.
TSaveResult WriteAcceptedImage(const QString &imagePath, const QString &outputPath);

// FirstDifference between the file at `path` and `expected`, or why the file cannot be read.
QString FileDifference(const QString &path, const QByteArray &expected);

// The first offset at which two byte strings differ, with both bytes, or empty when they
// are equal: "first difference at 2293760: 0x0e != 0x00" or "lengths 10 and 12".
QString FirstDifference(const QByteArray &actual, const QByteArray &expected);

// What a patched copy of `image` holds once `payload` went into its skin region.
QByteArray ExpectedPatchedImage(const QByteArray &image, const QByteArray &payload);

// The names in `folder`, hidden ones included, "." and ".." left out, sorted.
QStringList FolderEntries(const QString &folder);

// How a body run in a child process ended: the failure's words, or empty when it succeeded.
struct TChildOutcome
{
    bool finished = false; // the child ran to its end and reported
    bool timedOut = false; // the child was still at work when its time limit ran out
    QString failure;       // TReskinError's message; empty on success
    QString details;       // TReskinError's details
};

struct TChildLimits
{
    bool unprivileged = false;  // drop to the "nobody" user when running as root
    qint64 fileSizeLimit = -1;  // RLIMIT_FSIZE for the child, -1 for none
    unsigned timeLimitSeconds = 0; // alarm() for the child, 0 for none: a call that would
                                   // wait for ever fails the test instead of hanging it
};

TChildOutcome RunInChild(const TChildLimits &limits, const std::function<void()> &body);

// In a child of RunInChild: a mount namespace of its own, inside a user namespace of its own
// when not root (the user stays who they are there, so the program's data folder is still
// theirs), whose mounts nobody outside sees and which end with the child. False when this
// system allows neither.
bool EnterOwnMountNamespace();

// Runs `body` in this process under a file-size limit, then lifts the limit again.
// Returns the failure's words, or empty when the body succeeded.
QString RunUnderFileSizeLimit(qint64 limit, const std::function<void()> &body);

// How many of the whole pages within `size` bytes at `bytes` take memory; -1 when the system
// cannot tell.
qsizetype ResidentPages(const std::uint8_t *bytes, std::int64_t size);
