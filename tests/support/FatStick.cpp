#include "FatStick.h"

#include "Fixtures.h"

#include <QDir>
#include <QStringList>
#include <QStandardPaths>

#include <sys/vfs.h>

namespace {

constexpr decltype(statfs::f_type) FuseMagic = 0x65735546;

} // namespace

TFatStick::TFatStick()
{
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/sbin", "/usr/sbin"});
    QStringList missing;
    if (mkfs.isEmpty())
        missing << QStringLiteral("mkfs.vfat (package dosfstools)");
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty())
        missing << QStringLiteral("fusefat (package fusefat)");
    if (!missing.isEmpty()) {
        unavailable = missing.join(QStringLiteral(" and ")) + QStringLiteral(" not installed: no FAT image to mount");
        return;
    }
    const QString volume = m_folder.filePath(QStringLiteral("stick.img"));
    m_mount = m_folder.filePath(QStringLiteral("mnt"));
    // Clusters of 4 KiB, as on a stick of a few gigabytes, and so the fewest FAT32 allows: a
    // file of a few megabytes is a short chain to write and to follow. The volume is sparse.
    if (!QDir().mkpath(m_mount) || RunQuietly(mkfs, {"-F", "32", "-s", "8", "-C", volume, "300000"}) != 0) {
        unavailable = QStringLiteral("cannot make a FAT image");
        return;
    }
    // fusefat ends with 0 even when it could not mount: what is there tells. Writes reach it
    // in pieces of up to 128 KiB rather than a page each.
    RunQuietly(QStringLiteral("fusefat"), {"-o", "rw+,big_writes", volume, m_mount});
    struct statfs mounted {};
    if (::statfs(NativeName(m_mount).constData(), &mounted) != 0 || mounted.f_type != FuseMagic) {
        unavailable = QStringLiteral("this machine cannot mount a FUSE file system (no /dev/fuse?)");
        return;
    }
    m_mounted = true;
}

TFatStick::~TFatStick()
{
    if (m_mounted)
        RunQuietly(QStringLiteral("fusermount"), {"-u", m_mount});
}
