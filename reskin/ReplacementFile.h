#pragma once
// A file that replaces another only once it is whole. It is built as an unnamed file in the
// target's folder (O_TMPFILE) where the file system offers one, else under a temporary name
// there; Commit() flushes it to disk, gives it a name and renames it over the target. Until
// then the target keeps its earlier content (or stays absent), and a TReplacementFile that
// is destroyed without a commit leaves nothing behind. A crash before the commit leaves
// nothing either where the file was unnamed; only the fallback's named file can stay.
// The last two steps, naming and renaming, run in a helper process that a kill of the
// program does not stop.
//
// Why not QSaveFile: in Qt 6.4 its commit() reports success after a short write or a
// failed flush, it writes through a symbolic link at the target instead of following the
// rules of OutputTarget.h, and it cannot refuse a pipe or a device found under the name.

#include "FileAccess.h"

#include <QString>

#include <cstdint>
#include <functional>

// Temporary names are ".<target name>.<tag>.part", cut so that they fit NAME_MAX bytes.
inline constexpr const char *TemporaryNameSuffix = ".part";

class TReplacementFile
{
public:
    enum class ExistingMode { Keep, Reset };

    // Creates the temporary file. `shownPath` is the name that failures are reported under.
    // With ExistingMode::Keep a target that is a regular file passes its permission bits on
    // to its replacement, and a target that is not a regular file, or that the user may not
    // write, is refused. Raises "Cannot create file" naming `shownPath`.
    TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;

    // Writes exactly `count` bytes at `offset`, or raises "Stream write error".
    void WriteAt(std::int64_t offset, const std::uint8_t *data, std::int64_t count);

    // Flushes the data to disk and moves the file over the target. Raises "Stream write
    // error" when the data cannot be flushed, "Cannot create file" when the move fails.
    void Commit();

    // Tells whether the `count` bytes read back at `offset` are the ones meant to be there.
    using TExpectedBytes = std::function<bool(std::int64_t offset, const std::uint8_t *bytes, std::int64_t count)>;

    // As Commit(), but between the flush and the move drops the file's cached pages and
    // reads it back from the disk: unless it holds `expectedLength` bytes that `expected`
    // accepts, nothing is replaced and ReadBackMessage() is raised. Returns the SHA-256 of
    // the bytes read back.
    QByteArray CommitVerified(std::int64_t expectedLength, const TExpectedBytes &expected);

private:
    void CreateNamed(const QString &folder);
    void Flush();
    QByteArray ReadBack(std::int64_t expectedLength, const TExpectedBytes &expected);
    void Replace();

    QString m_target;
    QString m_shownPath;
    QString m_temporary; // empty while the file has no name
    TFileHandle m_file;
    bool m_committed = false;
};

// "The copy written to "<path>" did not read back the same; the disk may be failing.
// Nothing was replaced."
QString ReadBackMessage(const QString &path);

// A temporary name in `folder` for a file that will replace `fileName`: ".<name>.<tag>.part",
// with the name cut (at a character's edge) so that the whole fits NAME_MAX bytes.
QString TemporaryNameIn(const QString &folder, const QString &fileName);
