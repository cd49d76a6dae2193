#include "platform/win32/disk.h"

#include "platform/win32/localpaths.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace win32 {

namespace {

using namespace win32::local;

QString& LabelFolder() {
    static QString folder;
    return folder;
}

// A drive letter alone ("D:") stands for its root.
QString FolderOf(const QString& directoryName) {
    if (directoryName.size() == 2 && directoryName[1] == QLatin1Char(':')) return ExistingLocalPath(directoryName + u'/');
    return ExistingLocalPath(directoryName);
}

// udev writes characters outside [A-Za-z0-9#+-.:=@_] in link names as "\xHH".
QString DecodeLinkName(const std::string& name) {
    QByteArray bytes;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int value = QByteArray(name.data() + i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(name[i]);
    }
    return rt::FromAnsi(bytes);
}

}  // namespace

BOOL SHGetDiskFreeSpaceA(const QString& directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
    if (directoryName.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct statvfs fs {};
    if (::statvfs(Native(FolderOf(directoryName)).c_str(), &fs) != 0) {
        SetLastError(errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(errno));
        return FALSE;
    }
    const ULARGE_INTEGER unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = ULARGE_INTEGER(fs.f_bavail) * unit;
    if (totalNumberOfBytes) *totalNumberOfBytes = ULARGE_INTEGER(fs.f_blocks) * unit;
    if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = ULARGE_INTEGER(fs.f_bfree) * unit;
    SetLastError(0);
    return TRUE;
}

QString VolumeLabelOf(const QString& path) {
    if (path.isEmpty()) return {};
    struct stat st {};
    if (::stat(Native(FolderOf(path)).c_str(), &st) != 0) return {};
    const QString folder = LabelFolder().isEmpty() ? QStringLiteral("/dev/disk/by-label") : LabelFolder();
    DIR* dir = ::opendir(Native(folder).c_str());
    if (!dir) return {};
    QString label;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Each link leads to a block device; the one whose number is the path's
        // file system's device carries its label.
        struct stat device {};
        // (The name is used as it is: a "\" in it is part of the name, no separator.)
        if (::stat((Native(folder) + '/' + name).c_str(), &device) != 0) continue;
        if (S_ISBLK(device.st_mode) && device.st_rdev == st.st_dev) {
            label = DecodeLinkName(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

void SetLabelFolderForTests(const QString& folder) { LabelFolder() = folder; }

}  // namespace win32
