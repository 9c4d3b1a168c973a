/*
 * Keeps the staging file in the data folder. Staging writes the payload to a replacement file and
 * commits it. A failure deletes the old staging file and keeps its words in a file-wide string
 * that LastStagingFailure returns. Deleting and start-up cleanup act only on a folder that
 * DataFolderIsTrusted accepts.
 */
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
#include <unistd.h>

namespace {

bool IsStagingLeftover(const char *name)
{
    const QByteArray entry(name);
    // Matches "." + staging name + "." at the start and the suffix at the end. The size test
    // demands at least one byte between them, so the bare prefix followed by the suffix is not
    // taken.
    const QByteArray prefix = '.' + QByteArray(StagingFileName) + '.';
    return entry.startsWith(prefix) && entry.endsWith(TemporaryNameSuffix)
        && entry.size() > prefix.size() + qsizetype(std::char_traits<char>::length(TemporaryNameSuffix));
}

// Written only by StageSkinPayload, set on failure and cleared on success, and read by
// LastStagingFailure.
QString g_lastFailure;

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
    // Deletes before recording, so a failed staging leaves no payload and always has words for a
    // later save to show.
    const auto failed = [](const TReskinError &error) {
        // The earlier skin must not stay behind to be saved in place of the one just chosen.
        DeleteStagingFile();
        g_lastFailure = ErrorBoxText(error.message());
    };
    try {
        PrepareDataFolder(path); // its refusals say how to go on
    } catch (const TReskinError &error) {
        failed(error);
        // The folder's own refusal is rethrown unchanged. A failure while writing instead gains
        // advice built with the payload's size.
        throw;
    }
    try {
        // A link found at the staging name is replaced by the rename, never written through.
        TTemporaryRecord record;
        TReplacementFile staging(path, path, TReplacementFile::ExistingMode::OwnerOnly, &record);
        staging.WriteAt(0, reinterpret_cast<const std::uint8_t *>(payload.constData()), payload.size());
        staging.Commit();
        g_lastFailure.clear();
    } catch (const TReskinError &error) {
        failed(error);
        throw WithUnwritableFolderAdvice(error, payload.size());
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
    // O_NOFOLLOW refuses a link standing in the folder's place. fdopendir takes over the
    // descriptor, so closedir closes it, and it is closed by hand only when fdopendir fails.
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
        // Looks at the entry itself, not what it links to, so links and non-regular entries that
        // match the name are left alone.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}
