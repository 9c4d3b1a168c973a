#pragma once
// Which file a save replaces when the user names `outputPath`.

#include <QString>

// The output itself or, when it is a symbolic link (or a chain of them), the file the last
// link points to: the links stay links. A link is followed only where the kernel's
// fs.protected_symlinks rule would follow it: in a sticky folder that anyone may write
// to, only a link that belongs to this user or to the folder's owner. Any other link there
// may have been planted by another user and is refused, naming it. Also refuses an output
// that is the staging file, directly or through links, or any other file in the program's
// folder (its lock, its record of temporaries), each told by device and inode, whatever
// path reaches it. Raises TReskinError.
QString ResolveOutputTarget(const QString &outputPath);

