#include "OutputTarget.h"

#include "DataFolder.h"
#include "FileAccess.h"
#include "FileIdentity.h"
#include "FileName.h"
#include "ReskinError.h"
#include "SkinCatalogue.h"
#include "StagingFile.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString OutputInProgramFolderMessage(const QString &outputPath)
{
    return QStringLiteral("\"%1\" is in the folder where the program keeps its own files. Choose another place.")
        .arg(DisplayPath(outputPath));
}

QString OutputIsStagingFileMessage(const QString &outputPath)
{
    return QStringLiteral("\"%1\" is where the program keeps the chosen skin. Choose another name.")
        .arg(DisplayPath(outputPath));
}

QString PlantedLinkMessage(const QString &link)
{
    return QStringLiteral("\"%1\" is a link that another user left in a folder anyone can write to; it was "
                          "not followed and the file it points to was left alone. Choose another name.")
        .arg(DisplayPath(link));
}

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;

// Follows one link at `link` (found by lstat as `info`) unless the protected-links rule
// forbids it; returns where it points.
QString FollowLink(const QString &link, const struct stat &info)
{
    const QString folder = FolderOf(link);
    struct stat parent {};
    if (::stat(NativePath(folder).constData(), &parent) != 0)
        throw TReskinError::CannotCreate(link, errno);
    const bool sharedSticky = (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH);
    if (sharedSticky && info.st_uid != ::geteuid() && info.st_uid != parent.st_uid)
        throw TReskinError(PlantedLinkMessage(link));

    const std::optional<QString> pointed = LinkTarget(link);
    if (!pointed)
        throw TReskinError::CannotCreate(link, errno);
    return *pointed;
}

} // namespace

QString ResolveOutputTarget(const QString &outputPath)
{
    QString current = CleanAbsoluteName(outputPath);
    int hops = 0;
    for (;;) {
        struct stat info {};
        if (::lstat(NativePath(current).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        if (++hops > MaxLinkHops)
            throw TReskinError::CannotCreate(outputPath, ELOOP);
        current = FollowLink(current, info);
    }
    if (SameFile(current, StagingFilePath()))
        throw TReskinError(OutputIsStagingFileMessage(outputPath));
    // Nor any other file the program keeps there: its lock, its record of temporaries, a
    // temporary, or one it may keep there later. The folder is told by its inode, as a bind
    // mount shows it under another path.
    const std::optional<TInode> folder = InodeOf(FolderOf(current));
    if (folder && folder == InodeOf(DataFolder()))
        throw TReskinError(OutputInProgramFolderMessage(outputPath));
    return current;
}
