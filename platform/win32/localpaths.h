#pragma once
// Small helpers shared by the file, handle, copy and disk calls: the local form of a path
// the library passes, and the Windows error numbers of a failed system call.
#include "platform/runtime/ansi.h"
#include "platform/runtime/paths.h"
#include "platform/win32/drives.h"
#include "platform/win32/types.h"

#include <QString>
#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace win32::local {

constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_LOCK_FAILED = 167;

// A drive path or one with "\" turned into the local form.
inline QString LocalPath(const QString& path) { return rt::NormalizeSeparators(MapDrivePath(path)); }

// The local path of something that should exist: the exact name, else the one match
// found without regard to case; the exact name when there is none.
inline QString ExistingLocalPath(const QString& path) {
    const QString exact = LocalPath(path);
    struct stat st {};
    if (exact.isEmpty() || ::lstat(rt::NativePath(exact).c_str(), &st) == 0) return exact;
    const QString resolved = rt::ResolveExistingPath(exact);
    return resolved.isEmpty() ? exact : resolved;
}

inline std::string Native(const QString& localPath) { return rt::NativePath(localPath); }

inline DWORD ErrorFromErrno(int err) {
    switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOLCK: return ERROR_LOCK_FAILED;  // a file system without locks (NFS without its lock service)
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

// A file nobody may write to counts as read-only (never access(): root may write anything).
inline bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

}  // namespace win32::local
