#pragma once
// A FAT volume mounted through FUSE while the object lives: a file system without unnamed
// files, as a USB stick is. Made with mkfs.vfat and mounted with fusefat, without the
// kernel's vfat.

#include <QString>
#include <QTemporaryDir>

class TFatStick
{
public:
    TFatStick();
    ~TFatStick();
    TFatStick(const TFatStick &) = delete;
    TFatStick &operator=(const TFatStick &) = delete;

    QString mount() const { return m_mount; }
    QString unavailable; // why there is no volume; empty when it is mounted

private:
    QTemporaryDir m_folder;
    QString m_mount;
    bool m_mounted = false;
};
