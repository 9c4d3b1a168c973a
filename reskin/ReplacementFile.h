#pragma once
// A file that replaces another only once it is whole. It is built as an unnamed file in the
// target's folder (O_TMPFILE) where the file system offers one, else under a temporary name
// there; Commit() flushes it to disk, gives it a name and renames it over the target. Until
// then the target keeps its earlier content (or stays absent), and a TReplacementFile that
// is destroyed without a commit leaves nothing behind.
//
// A kill of the program can still leave the temporary under its name: between its naming
// and the rename in Commit(), or at any time for the fallback's named file. Given a
// TTemporaryRecord, the temporary's path goes into the record before it gets its name and
// leaves it once it is renamed or removed, so that the next start removes what a kill left.
//
// Why not QSaveFile: in Qt 6.4 its commit() reports success after a short write or a
// failed flush, it writes through a symbolic link at the target instead of following the
// rules of OutputTarget.h, and it cannot refuse a pipe or a device found under the name.

#include "FileAccess.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>

class TTemporaryRecord;

// The temporaries that discarded replacements could not remove since the last call (the
// disk they were on went away, or answered with an error), each as the words that say so,
// naming it. Whoever reports to the user takes them.
QStringList TakeTemporariesLeftBehind();

class TReplacementFile
{
public:
    enum class ExistingMode {
        // A target that is a regular file passes its permission bits on to its replacement;
        // a new file gets 0666 less the umask, as any file the user creates. A target that
        // is not a regular file, or that the user may not write, is refused.
        Keep,
        // Whatever the target is, its replacement is readable and writable by the user only
        // (0600), whatever the umask: for the program's own files.
        OwnerOnly,
    };

    // Creates the temporary file. `shownPath` is the name that failures are reported under.
    // `record`, when not null, keeps the temporary's path while it has a name (it must
    // outlive this object). Raises "Cannot create file" naming `shownPath`, or what
    // TTemporaryRecord::Add raises.
    TReplacementFile(const QString &target, const QString &shownPath, ExistingMode mode, TTemporaryRecord *record);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;

    // Writes exactly `count` bytes at `offset`, or raises "Stream write error" (details:
    // `shownPath` and the system's reason).
    void WriteAt(std::int64_t offset, const std::uint8_t *data, std::int64_t count);

    // Flushes the data to disk and moves the file over the target. Raises "Stream write
    // error" when the data cannot be flushed, "Cannot create file" when the move fails.
    // Once the move is made nothing fails: what is reported is what happened on disk.
    void Commit();

    // Of the `count` bytes read back at `offset`, the offset of the first that is not the
    // one meant to be there, or nothing when all are.
    using TExpectedBytes = std::function<std::optional<std::int64_t>(std::int64_t offset, const std::uint8_t *bytes,
                                                                     std::int64_t count)>;

    // As Commit(), but between the flush and the move drops the file's cached pages and
    // reads it back from the disk: unless it holds `expectedLength` bytes that `expected`
    // accepts, nothing is replaced and ReadBackMessage() is raised, its details saying where
    // the copy first differs. Returns the SHA-256 of the bytes read back.
    QByteArray CommitVerified(std::int64_t expectedLength, const TExpectedBytes &expected);

private:
    void CreateNamed(const QString &folder, unsigned creationMode);
    void Record(const QString &candidate);
    void GiveName();
    // Tries up to `attempts` temporary names in `folder` until `place` (which returns false
    // with errno set when it cannot) has put the file under one; each is recorded before it
    // can exist, and forgotten when another file has it.
    void TakeTemporaryName(const QString &folder, int attempts, const std::function<bool(const QByteArray &)> &place);
    void Discard() noexcept;
    void Flush();
    QByteArray ReadBack(std::int64_t expectedLength, const TExpectedBytes &expected);
    void Replace();

    QString m_target;
    QString m_shownPath;
    TTemporaryRecord *m_record;
    QString m_temporary; // empty while the file has no name
    std::optional<dev_t> m_device; // the file system the file is made on
    TFileHandle m_file;
    bool m_committed = false;
};

