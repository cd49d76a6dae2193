/*
 * Maps drive letters to folders on this system: C: is always "/", and D: through Z: are the
 * mounted volumes, in order, found by reading the mount table. The table comes from a test source,
 * a test file or /proc/self/mounts. Only mount points under /media, /run/media or /mnt become
 * volumes, each typed by file system and removability. DriveRoot, GetDriveTypeA and MapDrivePath
 * all go through ReadVolumes. That function rereads the table on every call unless a
 * DriveTableSnapshot lives on the calling thread, which keeps one parsed copy. The test setters
 * share one mutex with the reader.
 */
#include "platform/win32/drives.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/paths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace win32 {

namespace {

// One mounted folder; its index in the volume list is its letter minus 'D'.
struct Volume {
    QString root;
    UINT type = DRIVE_FIXED;
};

// Guards only the two test overrides; the snapshot is thread_local and needs no lock.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

QString& mountTableOverride() {
    static QString path;
    return path;
}

std::function<QByteArray()>& mountSourceOverride() {
    static std::function<QByteArray()> source;
    return source;
}

// Returns -1 for anything but '0'..'7', so one sign test rejects a bad escape.
int octalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// /proc/self/mounts writes blanks, tabs, newlines and backslashes as \ooo.
QString UnescapeMountField(const QByteArray& field) {
    // Fields without a backslash skip the byte copy.
    if (!field.contains('\\')) return rt::FromAnsi(field);
    QByteArray out;
    out.reserve(field.size());
    const qsizetype size = field.size();
    for (qsizetype i = 0; i < size; ++i) {
        // An escape needs three digits after the backslash, e.g. "a\040b" gives 0*64+4*8+0 = 32, a
        // blank.
        if (field[i] == '\\' && i + 3 < size) {
            const int a = octalDigit(field[i + 1]), b = octalDigit(field[i + 2]), c = octalDigit(field[i + 3]);
            const int code = a * 64 + b * 8 + c;
            // A value such as \777 (511) or a non-digit fails this test, and the backslash is
            // copied as a plain character.
            if (a >= 0 && b >= 0 && c >= 0 && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return rt::FromAnsi(out);
}

bool UnderVolumeFolder(const QString& mountPoint) {
    for (const char* base : {"/media", "/run/media", "/mnt"}) {
        const QString b = QString::fromLatin1(base);
        // The prefix must end in '/', so "/mntx" does not count as under "/mnt".
        if (mountPoint == b || mountPoint.startsWith(b + '/')) return true;
    }
    return false;
}

bool UnderRemovableFolder(const QString& mountPoint) {
    // /mnt is left out here, so a volume there is removable only if sysfs says so.
    for (const char* base : {"/media", "/run/media"}) {
        const QString b = QString::fromLatin1(base);
        if (mountPoint == b || mountPoint.startsWith(b + '/')) return true;
    }
    return false;
}

// The kernel marks removable disks in sysfs; a partition inherits its disk's flag.
bool SysfsRemovable(const QString& device) {
    if (!device.startsWith(QLatin1String("/dev/"))) return false;
    // "/dev/sdb1" gives "sdb1"; a name with a further '/' (e.g. under /dev/mapper) is rejected.
    const QString name = device.mid(5);
    if (name.isEmpty() || name.contains('/')) return false;
    const QString node = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (node.isEmpty()) return false;
    // A partition's node has no flag of its own, so its parent folder, the disk, is tried next;
    // the first readable file decides.
    for (const QString& candidate : {node + "/removable", QFileInfo(node).path() + "/removable"}) {
        QFile f(candidate);
        if (f.open(QIODevice::ReadOnly)) return f.readAll().trimmed() == "1";
    }
    return false;
}

UINT TypeOf(const QString& device, const QString& mountPoint, const QString& fsType) {
    static const QStringList remote = {"nfs",   "nfs4",  "cifs",       "smb3",
                                       "smbfs", "sshfs", "fuse.sshfs", "afs"};
    // Checks run in this order and the first match wins, so a tmpfs under /media is a RAM disk,
    // not removable.
    if (remote.contains(fsType)) return DRIVE_REMOTE;
    if (fsType == QLatin1String("iso9660") || fsType == QLatin1String("udf")) return DRIVE_CDROM;
    if (fsType == QLatin1String("tmpfs") || fsType == QLatin1String("ramfs")) return DRIVE_RAMDISK;
    if (UnderRemovableFolder(mountPoint) || SysfsRemovable(device)) return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

// The volumes for D: onwards, in mount order; a folder mounted twice keeps its first
// place and takes the type of the mount on top.
QByteArray ReadMountTable() {
    QString file;
    std::function<QByteArray()> source;
    {
        // Copies the overrides under the lock and calls the source after releasing it, so a source
        // that calls a setter does not block on the same mutex.
        std::lock_guard<std::mutex> lock(tableMutex());
        file = mountTableOverride();
        source = mountSourceOverride();
    }
    if (source) return source();
    if (file.isEmpty()) file = QStringLiteral("/proc/self/mounts");
    QFile f(file);
    // An unreadable table gives no volumes, leaving only C: mapped.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

std::vector<Volume> ParseVolumes(const QByteArray& table) {
    std::vector<Volume> volumes;
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray& line : lines) {
        // simplified() folds runs of blanks and tabs, so fields 0, 1 and 2 are device, mount point
        // and file system type; short lines such as the final empty one are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3) continue;
        const QString device = UnescapeMountField(fields[0]);
        const QString mountPoint = UnescapeMountField(fields[1]);
        if (!UnderVolumeFolder(mountPoint)) continue;
        const UINT type = TypeOf(device, mountPoint, QString::fromLatin1(fields[2]));
        bool seen = false;
        // E.g. /media/usb mounted first as vfat and again as iso9660 keeps its first letter and
        // becomes DRIVE_CDROM.
        for (Volume& v : volumes) {
            if (v.root == mountPoint) {
                v.type = type;
                seen = true;
            }
        }
        if (!seen) volumes.push_back({mountPoint, type});
    }
    // 'Z' - 'D' + 1 = 23 letters; a 24th volume onward gets none.
    constexpr size_t lettersAfterC = 'Z' - 'D' + 1;
    if (volumes.size() > lettersAfterC) volumes.resize(lettersAfterC);
    return volumes;
}

// The snapshot of this thread: how many snapshot objects live, and the table once read.
struct Snapshot {
    // Counts the DriveTableSnapshot objects alive on this thread.
    int depth = 0;
    // Tells whether volumes holds the table already read under the current snapshot.
    bool read = false;
    std::vector<Volume> volumes;
};
thread_local Snapshot snapshot;

std::vector<Volume> ReadVolumes() {
    // Without a snapshot the table is read and parsed on every call.
    if (snapshot.depth == 0) return ParseVolumes(ReadMountTable());
    if (!snapshot.read) {
        snapshot.volumes = ParseVolumes(ReadMountTable());
        snapshot.read = true;
    }
    // Returns a copy, so a snapshot ending later cannot change what a caller holds.
    return snapshot.volumes;
}

bool IsDriveLetter(QChar c) {
    // Upper-casing lets "d" count as 'D'.
    const char16_t u = c.toUpper().unicode();
    return u >= 'A' && u <= 'Z';
}

// "C:", "C:\", "c:/": a letter and a colon, at most one separator after it.
bool IsDriveRootText(const QString& text) {
    // E.g. "d:/" passes, while "D:\x" (four characters) fails.
    if (text.size() < 2 || text.size() > 3 || !IsDriveLetter(text[0]) || text[1] != ':') return false;
    return text.size() == 2 || text[2] == '\\' || text[2] == '/';
}

}  // namespace

// E.g. with volumes [/media/a, /mnt/b], 'E' gives "/mnt/b", 'F' gives "", and 'A' or 'B' gives "".
QString DriveRoot(QChar letter) {
    if (!IsDriveLetter(letter)) return {};
    const char16_t u = letter.toUpper().unicode();
    if (u == 'C') return QStringLiteral("/");
    if (u < 'D') return {};
    const std::vector<Volume> volumes = ReadVolumes();
    const size_t index = u - 'D';
    return index < volumes.size() ? volumes[index].root : QString();
}

UINT GetDriveTypeA(const QString& rootPath) {
    // Only bare roots are accepted; "D:\x" is DRIVE_NO_ROOT_DIR even when D: is mapped.
    if (!IsDriveRootText(rootPath)) return DRIVE_NO_ROOT_DIR;
    const char16_t u = rootPath[0].toUpper().unicode();
    if (u == 'C') return DRIVE_FIXED;
    if (u < 'D') return DRIVE_NO_ROOT_DIR;
    const std::vector<Volume> volumes = ReadVolumes();
    const size_t index = u - 'D';
    return index < volumes.size() ? volumes[index].type : DRIVE_NO_ROOT_DIR;
}

QString MapDrivePath(const QString& path) {
    // Paths without a drive, or with an unmapped letter, come back exactly as given.
    if (path.size() < 2 || !IsDriveLetter(path[0]) || path[1] != ':') return path;
    const QString root = DriveRoot(path[0]);
    if (root.isEmpty()) return path;
    QString rest = rt::NormalizeSeparators(path.mid(2));
    while (rest.startsWith('/')) rest.remove(0, 1);
    if (rest.isEmpty()) return root;
    return root.endsWith('/') ? root + rest : root + '/' + rest;
}

DriveTableSnapshot::DriveTableSnapshot() { ++snapshot.depth; }

DriveTableSnapshot::~DriveTableSnapshot() {
    // Only the outermost snapshot clears the copy, so the next snapshot, or the next call without
    // one, reads the table afresh.
    if (--snapshot.depth > 0) return;
    snapshot.read = false;
    snapshot.volumes.clear();
}

void SetMountSourceForTests(std::function<QByteArray()> source) {
    std::lock_guard<std::mutex> lock(tableMutex());
    mountSourceOverride() = std::move(source);
}

void SetMountTableForTests(const QString& path) {
    std::lock_guard<std::mutex> lock(tableMutex());
    mountTableOverride() = path;
}

}  // namespace win32
