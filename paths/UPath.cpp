#include "UPath.h"

#include "FileName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TBrowseRunner &browseRunner()
{
    static TBrowseRunner runner;
    return runner;
}

// The special-folder identifiers this program knows, with their freedesktop counterparts.
std::optional<QStandardPaths::StandardLocation> StandardLocationFor(int identifier)
{
    switch (identifier) {
    case 0:  // the desktop
    case 16: // the desktop folder
        return QStandardPaths::DesktopLocation;
    case 5: return QStandardPaths::DocumentsLocation;
    case 13: return QStandardPaths::MusicLocation;
    case 14: return QStandardPaths::MoviesLocation;
    case 39: return QStandardPaths::PicturesLocation;
    case 40: return QStandardPaths::HomeLocation;
    case 26: return QStandardPaths::GenericConfigLocation;
    case 28: return QStandardPaths::GenericDataLocation;
    case 32: return QStandardPaths::GenericCacheLocation;
    default: return std::nullopt;
    }
}

// The user database's entry for `uid`: its name and home, when it has one.
struct TUserEntry
{
    QString name;
    QString home;
};

std::optional<TUserEntry> UserEntry(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return TUserEntry{QFile::decodeName(found->pw_name), found->pw_dir ? NameFromNative(found->pw_dir) : QString()};
}

// `home` when it names a folder other than the root, else empty. Qt would answer "/" for a
// home it cannot name, and the program's data folder would then be made at /.local/share.
QString UsableHome(const QString &home)
{
    if (QDir::isRelativePath(home) || QDir::cleanPath(home) == QStringLiteral("/"))
        return {};
    return home;
}

// HOME, or where the user database puts the user's home when HOME is unset or empty (a
// service or a launcher that clears the environment); empty when neither names a folder
// other than the root.
QString HomeFolder()
{
    QString home = NameFromNative(qgetenv("HOME"));
    if (home.isEmpty()) {
        if (const std::optional<TUserEntry> user = UserEntry(::geteuid()))
            home = user->home;
    }
    return UsableHome(home);
}

// The folder the data folder is made under (XDG_DATA_HOME, or HOME), as named by the
// environment; empty when neither names one.
QString DataHomeFromTheEnvironment()
{
    const QString data = NameFromNative(qgetenv("XDG_DATA_HOME"));
    if (!data.isEmpty() && !QDir::isRelativePath(data))
        return data;
    return HomeFolder();
}

// Run as root, the owner of the nearest existing folder on the way to `folder`, when that
// is another user: whose home root was handed.
std::optional<uid_t> ForeignOwnerForRoot(const QString &folder)
{
    if (::geteuid() != 0 || folder.isEmpty())
        return std::nullopt;
    struct stat info {};
    if (::stat(NativeName(NearestExistingFolder(folder)).constData(), &info) != 0 || info.st_uid == 0)
        return std::nullopt;
    return info.st_uid;
}

// Root's own home from the user database, when it names a folder other than "/".
QString RootsOwnHome()
{
    const std::optional<TUserEntry> root = UserEntry(0);
    return root ? UsableHome(root->home) : QString();
}

} // namespace

QString NearestExistingFolder(const QString &path)
{
    QString folder = QDir::cleanPath(path);
    struct stat info {};
    while (::stat(NativeName(folder).constData(), &info) != 0 && folder != QStringLiteral("/"))
        folder = FolderOf(folder);
    return folder;
}

QString UserName(unsigned uid)
{
    const std::optional<TUserEntry> entry = UserEntry(uid_t(uid));
    return entry && !entry->name.isEmpty() ? entry->name : QStringLiteral("uid %1").arg(uid);
}

QString RootWithAnotherUsersHome()
{
    const QString named = DataHomeFromTheEnvironment();
    const std::optional<uid_t> owner = ForeignOwnerForRoot(named);
    if (!owner)
        return {};
    const QString own = RootsOwnHome();
    return QStringLiteral("Travenor_GUI runs as root with a folder of %1's (%2): it keeps its own files in %3 "
                          "instead, so that nothing in that folder comes to belong to root.")
        .arg(UserName(*owner), named, own.isEmpty() ? QStringLiteral("the current folder") : own);
}

QString AddTrailingSlash(const QString &text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

QString ProgramDataFolder()
{
    // What Qt names AppLocalDataLocation for the application "Travenor_GUI" with no
    // organisation, computed here so that it does not depend on the running program's name.
    // A relative XDG_DATA_HOME is ignored, as the XDG Base Directory rules say: it would put
    // the staging file wherever the program happened to be started.
    QString data = NameFromNative(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty() || QDir::isRelativePath(data)) {
        const QString home = HomeFolder();
        if (home.isEmpty())
            return {};
        data = AddTrailingSlash(home) + QStringLiteral(".local/share");
    }
    if (ForeignOwnerForRoot(DataHomeFromTheEnvironment())) {
        const QString own = RootsOwnHome();
        if (own.isEmpty())
            return {};
        data = AddTrailingSlash(own) + QStringLiteral(".local/share");
    }
    return AddTrailingSlash(AddTrailingSlash(data) + QStringLiteral("Travenor_GUI"));
}

void ResolveLocation(int code, QString &path)
{
    switch (code) {
    case LocationProgramFolder:
        path = AddTrailingSlash(QCoreApplication::applicationDirPath());
        break;
    case LocationProgramName:
        path = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        break;
    case LocationCurrentDirectory:
        path = QDir::currentPath();
        break;
    case LocationBrowseFolder:
        BrowseForFolderPath(BrowseFoldersOnly, path);
        break;
    case LocationBrowseFolderOrFile:
        BrowseForFolderPath(BrowseIncludeFiles, path);
        break;
    default:
        SpecialFolderPath(code, path);
        break;
    }
}

void SpecialFolderPath(int identifier, QString &path)
{
    if (identifier == LocationProgramDataFolder) {
        const QString folder = ProgramDataFolder();
        if (!folder.isEmpty())
            path = folder;
        return;
    }
    const auto location = StandardLocationFor(identifier);
    if (!location)
        return;
    const QString folder = QStandardPaths::writableLocation(*location);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    path = AddTrailingSlash(folder);
}

QString BrowsePrompt(int flags)
{
    // Word for word as the program's first, Windows version asked, French and its "où"
    // included: users who know that dialog recognise it, and the codes that show it are
    // kept unchanged.
    if (flags == BrowseIncludeFiles)
        return QStringLiteral("Veuillez sélectionner un dossier où fichier ci-dessous,\n"
                              "vous pouvez également créer un nouveau dossier.");
    return QStringLiteral("Veuillez sélectionner un dossier ci-dessous,\n"
                          "vous pouvez également en créer un nouveau.");
}

void SetBrowseRunner(TBrowseRunner runner)
{
    browseRunner() = std::move(runner);
}

void BrowseForFolderPath(int flags, QString &path)
{
    TBrowseRequest request;
    request.flags = flags;
    request.prompt = BrowsePrompt(flags);

    // Without a runner (a program with no windows) there is nobody to ask: as cancelled.
    QString picked;
    const bool confirmed = browseRunner() && browseRunner()(request, picked);
    if (!confirmed || picked.isEmpty())
        return;
    path = flags == BrowseIncludeFiles ? picked : AddTrailingSlash(picked);
}
