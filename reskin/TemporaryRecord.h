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
// ended by a NUL byte: no byte of a path can end an entry early or start another. A record
// cut short by a crash is no harm: an entry that does not name a temporary of the user's is
// passed over. A record left with no entry is removed, so the folder holds it only while a
// temporary has a name, or after a kill.

#include <QString>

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

    // Drops `temporary` from the record, once it is renamed or removed. Never fails: an
    // entry left behind names a file that is gone, or one that start-up removes anyway.
    void Remove(const QString &temporary) noexcept;
};

// Removes each recorded temporary that is still there, and only when it is a regular file
// (not a link) of the user's whose name is a temporary name (IsTemporaryName), then removes
// the record. Nothing else is touched, and nothing at all when the program's data folder cannot
// be trusted. Never fails.
void RemoveRecordedTemporaries() noexcept;
