#pragma once
// The figures and the label of the file system that holds a path.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

using ULARGE_INTEGER = uint64_t;

// Bytes free to the caller (f_bavail), total bytes (f_blocks) and free bytes
// (f_bfree), each times the fragment size, of the file system holding `directoryName`
// (a folder, a drive root such as "C:\" or a drive letter with ":"). FALSE when there
// is no such folder; the out values are then left as they were.
BOOL SHGetDiskFreeSpaceA(const QString& directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

// The label of the volume that holds the path, as the run time's directory listing
// reports it when asked for the volume label: the block device's name under
// /dev/disk/by-label, "" for file systems without one (tmpfs, network shares) and for
// a path that does not exist.
QString VolumeLabelOf(const QString& path);

// For tests: look for labels in this folder instead of /dev/disk/by-label ("" restores it).
void SetLabelFolderForTests(const QString& folder);

}  // namespace win32
