#pragma once
// Drive letters on this platform: C: is "/", further letters are the mounted volumes
// under /media, /run/media and /mnt in mount order.
#include "platform/win32/types.h"

#include <QByteArray>
#include <QString>

#include <functional>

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

// While one of these lives, the drive calls of this thread read the mount table once,
// at their first need, and answer every later question from that copy: a refresh that
// asks about every letter reads /proc/self/mounts once instead of once per letter.
// Snapshots nest; the outermost one's copy counts. A drive mounted meanwhile shows at
// the next snapshot.
class DriveTableSnapshot {
public:
    DriveTableSnapshot();
    ~DriveTableSnapshot();
    DriveTableSnapshot(const DriveTableSnapshot&) = delete;
    DriveTableSnapshot& operator=(const DriveTableSnapshot&) = delete;
};

// For tests: read the mount table from this file instead of /proc/self/mounts ("" for
// the real one).
void SetMountTableForTests(const QString& path);
// For tests: take the mount table's text from this source, called once per reading of
// the table (so a test can count the readings); an empty function restores the file.
void SetMountSourceForTests(std::function<QByteArray()> source);

}  // namespace win32
