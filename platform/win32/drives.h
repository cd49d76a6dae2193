#pragma once
// Drive letters on this platform: C: is "/", further letters are the mounted volumes
// under /media, /run/media and /mnt in mount order.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

UINT GetDriveTypeA(const QString& rootPath);  // "C:\", "D:", ...

// The folder a drive letter stands for ("" when the letter is not mapped).
QString DriveRoot(QChar letter);
// A path that begins with a drive ("C:\x", "D:/y") turned into the local path; other
// paths come back unchanged.
QString MapDrivePath(const QString& path);

// For tests: read the mount table from this file instead of /proc/self/mounts.
void SetMountTableForTests(const QString& path);

}  // namespace win32
