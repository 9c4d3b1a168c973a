#pragma once
// The record of temporaries that have a name beside the file they will replace, or are
// about to get one. A kill of the program (kill -9, a session that ends, a crash) between
// naming a temporary and the rename that ends it would leave it behind as a
// ".<name>.<tag>.part" file of up to 4 MB; the next start of the program reads the record
// and removes those that are still there.
//
// The record is one file in the program's data folder, "Travenor_GUI.pending", used only while
// that folder passes the check of DataFolder.h, and readable and writable by the user
// alone whatever the umask. Each entry is a temporary's full path as the system takes it,
// ended by a NUL byte: no byte of a path can end an entry early or start another. Before
// it, an entry "#<device>" ended by a NUL byte names the file system the temporary's folder
// was on when it was recorded (a path always starts with "/", so the two never mix). A
// record cut short by a crash is no harm: an entry that does not name a temporary of the
// user's is passed over. A record left with no entry is removed, so the folder holds it only
// while a temporary has a name, or after a kill.
//
// An entry leaves the record only once its temporary is known to be gone from the file
// system it was made on. A stick pulled out, a network folder that went away, or a read
// error leaves the temporary there, where nobody can remove it now: its entry stays, and a
// later start removes the temporary once the stick is back.

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

inline constexpr const char *TemporaryRecordName = "Travenor_GUI.pending";

// The program's data folder followed by "Travenor_GUI.pending".
QString TemporaryRecordPath();

class TTemporaryRecord
{
public:
    // Adds `temporary` and flushes the record to disk, which must be done before the
    // temporary gets its name. Creates the record when it is missing. Raises the refusal of
    // DataFolder.h when the program's data folder (or a record in the way) cannot be trusted,
    // "Cannot create file" naming the record when it cannot be opened, and "Stream write
    // error" when it cannot be written.
    void Add(const QString &temporary);

    // Drops `temporary` from the record once it is gone from the file system it was made
    // on: renamed or removed. While it may still be there (its folder cannot be reached, or
    // is now another file system, as the empty mount point of a stick pulled out), the entry
    // stays. Never fails: an entry that cannot be dropped names a file that start-up
    // removes anyway, or finds gone.
    void Remove(const QString &temporary) noexcept;

    // Drops `temporary` from the record whether or not a file has its name: for a name that
    // was recorded but never became this program's file (another file had it already).
    void Forget(const QString &temporary) noexcept;
};

// Removes each recorded temporary that is still there, and only when it is a regular file
// (not a link) of the user's whose name is a temporary name (IsTemporaryName), then drops
// the entries of those now gone from their file system; the record goes with its last entry.
// Nothing else is touched, and nothing at all when the program's data folder cannot be
// trusted. Never fails.
void RemoveRecordedTemporaries() noexcept;

// Whether the file at `path` is known to be gone from the file system `device` (st_dev): its
// folder is reachable, is on that file system, and holds nothing of that name. Without a
// device, only whether the folder is reachable and holds nothing of that name.
bool GoneFromItsFileSystem(const QByteArray &path, std::optional<dev_t> device);
