#pragma once
// Which file a name leads to, told by device and inode rather than by the text of a path:
// a bind mount, a link or a second name of a folder reaches the same file under another
// path, and on a file system that ignores letter case (a FAT or exFAT stick) "FW.bin"
// opens "fw.bin". A name that does not exist yet is told by the folder it would be made
// in, known by device and inode too, and its name there.

#include <QString>

#include <optional>
#include <sys/types.h>

struct TInode
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TInode &) const = default;
};

struct TFileIdentity
{
    std::optional<TInode> file;   // the file, links followed, when there is one
    std::optional<TInode> folder; // the folder of the entry that the last link names
    QString folderPath;           // that folder, as named
    QString name;                 // that entry's name
};

// The file at `path` (stat, links followed), or nothing when there is none.
std::optional<TInode> InodeOf(const QString &path);

// Where the symbolic link `link` points, made absolute; nothing when it cannot be read,
// with errno saying why.
std::optional<QString> LinkTarget(const QString &link);

TFileIdentity IdentifyFile(const QString &path);

// Whether both lead to one file: the same inode, or the same name in the same folder, or
// names that differ only in letter case in a folder that ignores case.
bool SameFile(const TFileIdentity &one, const TFileIdentity &other);

// Whether a name looked up in `folder` finds an entry whose name differs in letter case.
// Asked of the folder itself (some file systems ignore case in chosen folders only) by
// making a file there for a moment; false when none can be made, as no copy can be then.
bool FolderIgnoresCase(const QString &folder);
