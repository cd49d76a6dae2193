#pragma once
// File systems of their own for the file tests: a small sparse image in the test's
// folder, made and mounted there (loop devices and FUSE, as root), unmounted and
// detached when the fixture goes, also after a failed test.
#include <QString>
#include <QStringList>

namespace testing_support {

class MountedDisk {
public:
    enum class Kind {
        Xfs,
        Btrfs,
        Ext4,
        ExfatFuse,       // exfat-fuse
        FatFuse,         // fusefat
        NtfsFuse,        // ntfs-3g
        NtfsIgnoreCase,  // lowntfs-3g -o ignore_case
    };

    MountedDisk() = default;
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;
    ~MountedDisk() { Unmount(); }

    // Makes the file system in `folder`/disk.img (`megabytes`, sparse; 0: the least the
    // kind needs) and mounts it on `folder`/mnt with the mount `options` ("umask=0"...).
    // An empty text when it is mounted, else why it is not (for GTEST_SKIP).
    QString Mount(Kind kind, const QString& folder, int megabytes = 0, const QString& options = QString());
    // The mount point, or empty.
    QString Root() const { return root_; }
    // Everything written so far to the disk (syncfs).
    void Sync() const;
    // A power cut (xfs): the journal is written, what is still cached is lost; then the
    // disk is unmounted and mounted again, which replays the journal. False when it
    // could not be done.
    bool CutPowerAndRemount();
    void Unmount();

    static const char* Name(Kind kind);

private:
    bool MountDevice(QString* why);

    Kind kind_ = Kind::Ext4;
    QString root_, image_, device_, options_;
};

}  // namespace testing_support
