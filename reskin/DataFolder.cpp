#include "DataFolder.h"

#include "FileName.h"
#include "ReskinError.h"
#include "UPath.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr const char *WritableByOthers = "other users can write to it";
constexpr const char *IsASymbolicLink = "it is a symbolic link";
constexpr const char *BelongsToAnotherUser = "it belongs to another user";

QString ForeignOwnerReason(uid_t owner)
{
    return QStringLiteral("%1, %2").arg(QLatin1String(BelongsToAnotherUser), UserName(owner));
}

// What makes a folder or file found by lstat unfit to hold the chosen skin, in words, or
// nothing when it is fit.
QString TrustProblem(const struct stat &info, bool folder)
{
    if (S_ISLNK(info.st_mode))
        return QLatin1String(IsASymbolicLink);
    if (folder && !S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (!folder && !S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    if (info.st_uid != ::geteuid())
        return ForeignOwnerReason(info.st_uid);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QLatin1String(WritableByOthers);
    return {};
}

// `path` as one word of a shell command line: in double quotes when that keeps every byte
// as it is, else in single quotes.
QString ShellWord(const QString &path)
{
    static const QString special = QStringLiteral("\"\\$`!");
    if (std::none_of(path.begin(), path.end(), [](QChar c) { return special.contains(c); }))
        return QLatin1Char('"') + path + QLatin1Char('"');
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// How the user takes back a folder (with all it holds) or file that another user (root,
// run with the user's home) made in their place: only that user, or root, can give it back.
QString ChownMend(const QString &path, bool folder)
{
    return QStringLiteral(" To mend it: sudo chown %1%2: %3")
        .arg(QLatin1String(folder ? "-R " : ""), UserName(::geteuid()), ShellWord(DisplayPath(path)));
}

// The refusal of `path`, which has `problem`. A folder or file of the user's own that others
// may write to is the one the user can mend alone, and the words say how.
QString TrustRefusal(const QString &path, const QString &problem, bool folder)
{
    QString refusal = UnsafeLocationMessage(path, problem);
    if (problem == QLatin1String(WritableByOthers))
        refusal += QStringLiteral(" To mend it: chmod %1 %2")
                       .arg(QLatin1String(folder ? "700" : "600"), ShellWord(DisplayPath(path)));
    else if (problem.startsWith(QLatin1String(BelongsToAnotherUser)))
        refusal += ChownMend(path, folder);
    return refusal;
}

// Looks at `path` without following a link there, and raises when it cannot be trusted.
struct stat LookAtTrusted(const QString &path, bool folder)
{
    struct stat info {};
    if (::lstat(NativePath(path).constData(), &info) != 0)
        throw TReskinError::CannotOpen(path, errno);
    const QString problem = TrustProblem(info, folder);
    if (!problem.isEmpty())
        throw TReskinError(TrustRefusal(path, problem, folder));
    return info;
}

// What to do when `existing`, a folder on the way to the data folder, cannot take what the
// program keeps there, for `reason`: a live system's read-only home, a full one.
QString UnwritableFolderWords(const QString &existing, const QString &reason)
{
    return QStringLiteral("The program keeps the chosen skin in \"%1\", and \"%2\" cannot take it (%3). To go "
                          "on, start the program with XDG_DATA_HOME set to a folder you can write to, for example: "
                          "XDG_DATA_HOME=/tmp/travenor-data Travenor_GUI")
        .arg(DisplayPath(DataFolder()), DisplayPath(existing), reason);
}

// Creates the missing folders on the way to `folder`, each readable and writable by its
// owner only: the staging file is nobody else's business. A folder that cannot be made is
// told with the way on.
void MakeOwnerOnlyFolder(const QString &folder, const QString &shownPath)
{
    const QString clean = QDir::cleanPath(folder);
    struct stat info {};
    if (::lstat(NativePath(clean).constData(), &info) == 0)
        return; // whatever is there is judged by the check that follows
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString partial;
    for (const QString &part : parts) {
        partial += QLatin1Char('/') + part;
        if (::mkdir(NativePath(partial).constData(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            throw TReskinError(TReskinError::CannotCreate(shownPath, error).message(),
                               UnwritableFolderWords(FolderOf(partial), SystemReason(error)));
        }
    }
    if (::stat(NativePath(clean).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw TReskinError::CannotCreate(shownPath, ENOTDIR);
}

} // namespace

QString ForeignOwnerRefusal(const QString &path, unsigned owner, bool folder)
{
    return UnsafeLocationMessage(path, ForeignOwnerReason(uid_t(owner))) + ChownMend(path, folder);
}

QString UnsafeLocationMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Bad owner or permissions on \"%1\": %2. The chosen skin is kept only in a "
                          "folder and a file of your own that nobody else can write to.")
        .arg(DisplayPath(path), reason);
}

QString DataFolderLinkMessage(const QString &path)
{
    return UnsafeLocationMessage(path, QLatin1String(IsASymbolicLink));
}

QString DataFolderFile(const char *name)
{
    QString folder;
    ResolveLocation(LocationProgramDataFolder, folder);
    return folder + QLatin1String(name);
}

QString DataFolder()
{
    return FolderOf(DataFolderFile("x"));
}

void CheckDataFolder()
{
    LookAtTrusted(DataFolder(), true);
}

bool DataFolderIsTrusted()
{
    try {
        CheckDataFolder();
        return true;
    } catch (const TReskinError &) {
        return false;
    }
}

TReskinError WithUnwritableFolderAdvice(const TReskinError &error, qint64 needed)
{
    const QString existing = NearestExistingFolder(DataFolder());
    QString reason;
    struct statvfs space {};
    if (::access(NativePath(existing).constData(), W_OK | X_OK) != 0)
        reason = SystemReason(errno);
    else if (::statvfs(NativePath(existing).constData(), &space) == 0
             && qint64(space.f_bavail) * qint64(space.f_frsize) < needed)
        reason = SystemReason(ENOSPC);
    if (reason.isEmpty())
        return error;
    const QString advice = UnwritableFolderWords(existing, reason);
    return TReskinError(error.message(),
                        error.details().isEmpty() ? advice : ErrorBoxText(error.details()) + QLatin1Char('\n') + advice);
}

QString PrepareDataFolder(const QString &forFile)
{
    const QString folder = DataFolder();
    MakeOwnerOnlyFolder(folder, forFile);
    CheckDataFolder();
    return folder;
}

TFileHandle OpenTrustedFileForReading(const QString &path)
{
    // No folder, no file: the failure names the file that was asked for.
    if (struct stat folder {}; ::lstat(NativePath(DataFolder()).constData(), &folder) != 0 && errno == ENOENT)
        throw TReskinError::CannotOpen(path, ENOENT);
    CheckDataFolder();
    const struct stat info = LookAtTrusted(path, false);
    // O_NOFOLLOW: a link put there since the look above is refused, not followed.
    TFileHandle file = OpenRegularFileForReading(path, O_NOFOLLOW);
    struct stat opened {};
    if (::fstat(file.fd(), &opened) != 0)
        throw TReskinError::CannotOpen(path, errno);
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        const QString now = TrustProblem(opened, false);
        const QString problem = now.isEmpty() ? QStringLiteral("it was replaced while being opened") : now;
        throw TReskinError(TrustRefusal(path, problem, false));
    }
    return file;
}
