#include "FileIdentity.h"

#include "FileAccess.h"
#include "FileName.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinkHops = 40;

} // namespace

std::optional<TInode> InodeOf(const QString &path)
{
    struct stat info {};
    if (::stat(NativePath(path).constData(), &info) != 0)
        return std::nullopt;
    return TInode{info.st_dev, info.st_ino};
}

std::optional<QString> LinkTarget(const QString &link)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(NativePath(link).constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return std::nullopt;
    if (length >= target.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    target.truncate(length);
    const QString pointed = NameFromNative(target);
    return pointed.startsWith(QLatin1Char('/')) ? pointed : FolderOf(link) + QLatin1Char('/') + pointed;
}

TFileIdentity IdentifyFile(const QString &path)
{
    TFileIdentity identity;
    identity.file = InodeOf(path);
    // A copy written to a link lands where the last link of the chain points, even when
    // nothing is there yet.
    QString entry = CleanAbsoluteName(path);
    for (int hops = 0; hops < MaxLinkHops; ++hops) {
        struct stat info {};
        if (::lstat(NativePath(entry).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        const std::optional<QString> target = LinkTarget(entry);
        if (!target)
            break;
        entry = *target;
    }
    identity.folderPath = FolderOf(entry);
    identity.folder = InodeOf(identity.folderPath);
    identity.name = QFileInfo(entry).fileName();
    return identity;
}

bool SameFile(const TFileIdentity &one, const TFileIdentity &other)
{
    if (one.file && one.file == other.file)
        return true;
    if (!one.folder || one.folder != other.folder)
        return false;
    if (one.name == other.name)
        return true;
    // Both names may exist and still be one entry: a FAT volume mounted through FUSE gives
    // each name it was asked for an inode of its own.
    return one.name.compare(other.name, Qt::CaseInsensitive) == 0 && FolderIgnoresCase(one.folderPath);
}

bool FolderIgnoresCase(const QString &folder)
{
    // Small letters only, so that the name in capitals differs in every letter.
    const QString probe = QStringLiteral("/.travenor_gui-case-%1.probe")
                              .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QByteArray small = NativePath(folder + probe);
    const int fd = ::open(small.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat info {};
    const bool ignores = ::lstat(NativePath(folder + probe.toUpper()).constData(), &info) == 0;
    ::unlink(small.constData());
    return ignores;
}
