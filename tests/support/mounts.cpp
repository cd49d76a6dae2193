/*
 * Builds a disk image in a folder, formats it with the kind's mkfs, attaches it to a loop device
 * with losetup, and mounts it either with mount(8) or with a FUSE mounter. ToolsOf maps each kind
 * to its tools and least size. Mount does the whole sequence and MountDevice only the mounting, so
 * CutPowerAndRemount can remount the same device after an XFS shutdown. Unmount reverses every
 * step that got done and clears all the paths, so calling it again, from Mount or from the
 * destructor, does nothing more.
 */
#include "tests/support/mounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

// mkfs and mounter are looked up by name through Find. type is given to mount -t and is only used
// when mounter is null.
struct Tools {
    const char* mkfs;
    QStringList mkfsArgs;
    const char* mounter;  // nullptr: the kernel's file system through mount(8)
    const char* type;
    int leastMegabytes;
};

// Smaller sizes than leastMegabytes are raised to it by Mount, so mkfs gets an image large enough
// for that file system.
Tools ToolsOf(MountedDisk::Kind kind) {
    using K = MountedDisk::Kind;
    switch (kind) {
    case K::Xfs: return {"mkfs.xfs", {"-q", "-f"}, nullptr, "xfs", 300};
    case K::Btrfs: return {"mkfs.btrfs", {"-q", "-f"}, nullptr, "btrfs", 114};
    case K::Ext4: return {"mkfs.ext4", {"-q", "-F"}, nullptr, "ext4", 16};
    case K::ExfatFuse: return {"mkfs.exfat", {}, "mount.exfat-fuse", nullptr, 32};
    case K::FatFuse: return {"mkfs.vfat", {}, "fusefat", nullptr, 32};
    case K::NtfsFuse: return {"mkntfs", {"-F", "-q", "-f"}, "ntfs-3g", nullptr, 32};
    case K::NtfsIgnoreCase: return {"mkntfs", {"-F", "-q", "-f"}, "lowntfs-3g", nullptr, 32};
    }
    return {};
}

// Searches PATH first and then these system folders, where mkfs and mount tools usually live
// outside a normal PATH; empty when not found.
QString Find(const char* tool) {
    return QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                          {"/usr/sbin", "/sbin", "/usr/bin", "/bin", "/usr/local/sbin"});
}

// Runs a tool to its end (at most a minute); false with its output in *why when it failed.
bool Run(const QString& program, const QStringList& args, QString* why = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits 10 s for the start, then a minute for the end. A killed tool gets 5 s more to be
    // reaped.
    if (!p.waitForStarted(10000)) {
        if (why) *why = program + QStringLiteral(" did not start");
        return false;
    }
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        if (why) *why = program + QStringLiteral(" did not finish");
        return false;
    }
    // A crash or a nonzero exit counts as failure; the merged output, trimmed, becomes the reason.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return true;
    if (why) *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed();
    return false;
}

// Different device numbers for the folder and its parent mean a file system is mounted on the
// folder. False when either stat fails.
bool MountedOn(const QString& root, const QString& parent) {
    struct stat a {}, b {};
    return ::stat(QFile::encodeName(root).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(parent).constData(), &b) == 0 && a.st_dev != b.st_dev;
}

}  // namespace

// A label for test output; for FUSE kinds it names the mounter rather than the file system type.
const char* MountedDisk::Name(Kind kind) {
    switch (kind) {
    case Kind::Xfs: return "xfs";
    case Kind::Btrfs: return "btrfs";
    case Kind::Ext4: return "ext4";
    case Kind::ExfatFuse: return "exfat-fuse";
    case Kind::FatFuse: return "fusefat";
    case Kind::NtfsFuse: return "ntfs-3g";
    case Kind::NtfsIgnoreCase: return "lowntfs-3g ignore_case";
    }
    return "?";
}

QString MountedDisk::Mount(Kind kind, const QString& folder, int megabytes, const QString& options) {
    // Any disk this object already mounted is released first, so Mount may be called again.
    Unmount();
    const Tools tools = ToolsOf(kind);
    if (::geteuid() != 0) return QStringLiteral("mounting a file system needs root");
    const QString mkfs = Find(tools.mkfs), losetup = Find("losetup");
    if (mkfs.isEmpty()) return QStringLiteral("no ") + tools.mkfs + QStringLiteral(" (scripts/setup --tests)");
    if (losetup.isEmpty() || Find("mount").isEmpty()) return QStringLiteral("no losetup or mount");
    if (tools.mounter) {
        if (Find(tools.mounter).isEmpty())
            return QStringLiteral("no ") + tools.mounter + QStringLiteral(" (scripts/setup --tests)");
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return QStringLiteral("no /dev/fuse");
    }
    kind_ = kind;
    options_ = options;
    image_ = folder + QStringLiteral("/disk.img");
    const QString root = folder + QStringLiteral("/mnt");
    if (!QDir().mkpath(root)) return QStringLiteral("cannot make ") + root;
    {
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !image.resize(qint64(std::max(megabytes, tools.leastMegabytes)) << 20))
            return QStringLiteral("cannot make the image ") + image_;
    }
    QString why;
    if (!Run(mkfs, tools.mkfsArgs + QStringList{image_}, &why)) return why;
    QProcess p;
    // --find takes a free loop device and --show prints its path, which becomes device_.
    p.start(losetup, {"--find", "--show", image_});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("no free loop device: ") + QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    device_ = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    root_ = root;
    // Unmount here detaches the loop device and removes the image, so a failed mount leaves
    // nothing behind.
    if (!MountDevice(&why)) {
        Unmount();
        return why;
    }
    return QString();
}

bool MountedDisk::MountDevice(QString* why) {
    const Tools tools = ToolsOf(kind_);
    QStringList args;
    if (!options_.isEmpty()) args << "-o" << options_;
    // These options come after the caller's, as a second -o.
    if (kind_ == Kind::NtfsIgnoreCase) args << "-o" << "ignore_case";
    if (kind_ == Kind::FatFuse) args << "-o" << "rw+";
    bool ran;
    if (tools.mounter)
        ran = Run(Find(tools.mounter), args + QStringList{device_, root_}, why);
    else
        ran = Run(Find("mount"), QStringList{"-t", tools.type} + args + QStringList{device_, root_}, why);
    // Drops the last path part: "/tmp/t/mnt" gives "/tmp/t".
    const QString parent = root_.section('/', 0, -2);
    // A mounter can exit 0 while the mount never shows up, so the device numbers are checked as
    // well.
    if (ran && !MountedOn(root_, parent)) {
        if (why) *why = QStringLiteral("the disk did not appear on ") + root_;
        return false;
    }
    return ran;
}

void MountedDisk::Sync() const {
    if (root_.isEmpty()) return;
    const int fd = ::open(QFile::encodeName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

bool MountedDisk::CutPowerAndRemount() {
    // Only XFS supports this: xfs_io's "shutdown -f" flushes the log and then stops the file
    // system, dropping what is still cached. Remounting replays the log.
    if (root_.isEmpty() || kind_ != Kind::Xfs) return false;
    const QString xfsIo = Find("xfs_io");
    if (xfsIo.isEmpty() || !Run(xfsIo, {"-x", "-c", "shutdown -f", root_})) return false;
    if (!Run(Find("umount"), {root_})) return false;
    return MountDevice(nullptr);
}

void MountedDisk::Unmount() {
    if (!root_.isEmpty()) {
        const QString parent = root_.section('/', 0, -2);
        const QString umount = Find("umount");
        // A FUSE daemon or a file still open may hold it for a moment.
        for (int attempt = 0; attempt < 50 && MountedOn(root_, parent); ++attempt) {
            if (Run(umount, {root_})) break;
            ::usleep(100 * 1000);
        }
        if (MountedOn(root_, parent)) Run(umount, {"-l", root_});
    }
    // A device still held (by a FUSE daemon on its way out) goes when it is let go.
    if (!device_.isEmpty()) Run(Find("losetup"), {"-d", device_});
    if (!image_.isEmpty()) QFile::remove(image_);
    // Clearing the paths makes a later Unmount, Sync or CutPowerAndRemount a no-op.
    root_.clear();
    device_.clear();
    image_.clear();
}

}  // namespace testing_support
