#include "StagingFile.h"

#include "DataFolder.h"
#include "FileAccess.h"
#include "ReplacementFile.h"
#include "ReskinError.h"
#include "TemporaryName.h"
#include "TemporaryRecord.h"
#include "UPath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

bool IsStagingLeftover(const char *name)
{
    const QByteArray entry(name);
    const QByteArray prefix = '.' + QByteArray(StagingFileName) + '.';
    return entry.startsWith(prefix) && entry.endsWith(TemporaryNameSuffix)
        && entry.size() > prefix.size() + qsizetype(std::char_traits<char>::length(TemporaryNameSuffix));
}

QString g_lastFailure;

// When the data folder, or the folder it would be made in, cannot be written or has no room
// for `needed` bytes, the words that say so and how to go on; empty otherwise.
QString UnwritableFolderAdvice(qint64 needed)
{
    const QString data = DataFolder();
    const QString existing = NearestExistingFolder(data);
    QString reason;
    struct statvfs space {};
    if (::access(NativePath(existing).constData(), W_OK | X_OK) != 0)
        reason = SystemReason(errno);
    else if (::statvfs(NativePath(existing).constData(), &space) == 0
             && qint64(space.f_bavail) * qint64(space.f_frsize) < needed)
        reason = SystemReason(ENOSPC);
    if (reason.isEmpty())
        return {};
    return QStringLiteral("The program keeps the chosen skin in \"%1\", and \"%2\" cannot take it (%3). To go "
                          "on, start the program with XDG_DATA_HOME set to a folder you can write to, for example: "
                          "XDG_DATA_HOME=/tmp/travenor-data Travenor_GUI")
        .arg(DisplayPath(data), DisplayPath(existing), reason);
}

} // namespace

QString StagingFilePath()
{
    return DataFolderFile(StagingFileName);
}

void StageSkin(TSkin skin)
{
    StageSkinPayload(PayloadBytes(skin));
}

void StageSkinPayload(const QByteArray &payload)
{
    const QString path = StagingFilePath();
    try {
        PrepareDataFolder(path);
        // A link found at the staging name is replaced by the rename, never written through.
        TTemporaryRecord record;
        TReplacementFile staging(path, path, TReplacementFile::ExistingMode::OwnerOnly, &record);
        staging.WriteAt(0, reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
        staging.Commit();
        g_lastFailure.clear();
    } catch (const TReskinError &error) {
        // The earlier skin must not stay behind to be saved in place of the one just chosen.
        DeleteStagingFile();
        g_lastFailure = ErrorBoxText(error.message());
        const QString advice = UnwritableFolderAdvice(payload.size());
        if (advice.isEmpty())
            throw;
        throw TReskinError(error.message(),
                           error.details().isEmpty() ? advice : ErrorBoxText(error.details()) + QLatin1Char('\n') + advice);
    }
}

QString LastStagingFailure()
{
    return g_lastFailure;
}

void DeleteStagingFile()
{
    if (DataFolderIsTrusted())
        ::unlink(NativePath(StagingFilePath()).constData());
}

TFileHandle OpenStagingFileForReading()
{
    return OpenTrustedFileForReading(StagingFilePath());
}

void RemoveStagingLeftovers()
{
    if (!DataFolderIsTrusted())
        return;
    RemoveRecordedTemporaries();
    const QByteArray folder = NativePath(DataFolder());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR *listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(listing)) {
        if (!IsStagingLeftover(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}
