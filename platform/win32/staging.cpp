#include "platform/win32/staging.h"

#include "platform/runtime/paths.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace win32 {

namespace staging {

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool NotKept(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP; }

int SetModeAndTime(int fd, mode_t mode, const struct timespec* mtime) {
    if (::fchmod(fd, (mode & 0777) & ~CurrentUmask()) != 0 && !NotKept(errno)) return errno;
    if (mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        if (::futimens(fd, times) != 0 && !NotKept(errno)) return errno;
    }
    return 0;
}

int SyncData(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL || errno == EROFS || NotKept(errno) ? 0 : errno;
    }
    return 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

namespace {

// File systems that write every changed block anew, the old one freed only afterwards.
bool CopiesOnWrite(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    constexpr decltype(fs.f_type) kZfs = 0x2fc12fc1, kBcachefs = static_cast<decltype(fs.f_type)>(0xca451a4e);
    if (fs.f_type == kZfs || fs.f_type == kBcachefs) return true;
    if (fs.f_type != static_cast<decltype(fs.f_type)>(BTRFS_SUPER_MAGIC)) return false;
    int flags = 0;
    return !(::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_NOCOW_FL));
}

}  // namespace

int ReserveInPlace(int fd, off_t size) {
    if (size <= 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // Room for every byte, holes of the old file too (its size says nothing of what it
    // holds). The size stays as it is until the bytes go in.
    int reserved = 0;
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno == EINTR) continue;
        reserved = errno;
        break;
    }
    if (reserved == ENOSPC || reserved == EDQUOT) {
        if (::ftruncate(fd, st.st_size) != 0) {}  // gives back what the refused reservation took past the end
        return reserved;
    }
    const bool cow = CopiesOnWrite(fd);
    if (reserved == 0 && !cow) return 0;
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return 0;  // nothing to go by: written as before
    const uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (block == 0) return 0;
    const uint64_t wanted = (static_cast<uint64_t>(size) + block - 1) / block * block;
    const uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512;
    uint64_t need;
    if (cow) {
        // The reservation (where it worked) covered what lay past the old blocks; the
        // bytes that go over old ones take new blocks, and some for the file system's own
        // records of them.
        need = reserved == 0 ? std::min(wanted, held) : wanted;
        need += need / 64;
    } else {
        need = wanted > held ? wanted - held : 0;
    }
    // What an unprivileged writer may use (btrfs counts space for its own records as free
    // in f_bfree, which no file's bytes can take).
    const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * block;
    if (free >= need) return 0;
    if (::ftruncate(fd, st.st_size) != 0) {}
    return ENOSPC;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder) {
        // A link never replaces either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        if (!NotKept(errno) && errno != EMLINK) return errno;
    }
    // Neither (FUSE file systems such as exFAT's): the name is taken exclusively first.
    if (folder) {
        if (::mkdir(to.c_str(), 0700) != 0) return errno;
    } else {
        const int fd = OpenRetrying(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) return errno;
        ::close(fd);
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    if (folder)
        ::rmdir(to.c_str());
    else
        ::unlink(to.c_str());
    return err;
}

int LateWriteError(int fd) {
    const int duplicate = ::dup(fd);
    if (duplicate < 0) return errno;
    if (::close(duplicate) != 0 && errno != EINTR) return errno;
    return 0;
}

}  // namespace staging

namespace {

using namespace win32::staging;

// Named staging files of one destination: so many writers onto it may run at once.
constexpr uint32_t kStagingSlots = 4;

std::atomic<bool> unnamedStaging{true};

// The staging names of one destination: the same for every writer onto it, so that the
// next one finds what a killed one left without reading the whole folder.
std::string SlotPath(const std::string& folder, const std::string& name, uint32_t slot) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", hash + slot);
    return folder + "/.~c" + digits + ".tmp";
}

std::string RandomPath(const std::string& folder) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", QRandomGenerator::global()->generate());
    return folder + "/.~c" + digits + ".tmp";
}

// Removes the staging file at `path` when no running writer holds it (a killed one
// left it): a regular file, not locked, the user's own or one that everybody may
// write by its mode (file systems that keep no owner show every file as one user's;
// another user's staging file is readable by its owner alone). True when the name is
// free. Opened for writing: NFS and SMB lock only files open for writing.
bool Reclaim(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0))
        return false;
    int fd = OpenRetrying(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // One that Finish made read-only before the writer was killed, where locks need no writing.
    if (fd < 0 && errno == EACCES) fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    bool freed = false;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && SameInode(held, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (::lstat(path.c_str(), &now) != 0)
            freed = errno == ENOENT;
        else if (SameInode(now, held))
            freed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);  // releases the lock
    return freed;
}

// A killed writer's staging file on a file system without unnamed files stays under
// its name. Every named staging looks for such files in its whole folder, but only
// when the folder changed since this process last found it without them (its
// modification time, kept up to date across this process's own changes there, tells):
// so a folder that only this process writes is read once, not at every copy into it,
// and one where another writer is running is looked at again until that one is gone.
struct FolderKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FolderKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
std::mutex sweptMutex;
std::map<FolderKey, struct timespec> swept;  // folders without others' staging files, as of this time
constexpr size_t kSweptFolders = 1024;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// ".~c", eight hex digits, ".tmp": the names staging files have.
bool IsStagingName(const char* name) {
    if (std::strlen(name) != 15 || std::strncmp(name, ".~c", 3) != 0 || std::strcmp(name + 11, ".tmp") != 0)
        return false;
    for (int i = 3; i < 11; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void Sweep(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    const FolderKey key{st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> lock(sweptMutex);
    if (const auto it = swept.find(key); it != swept.end() && SameTime(it->second, st.st_mtim)) return;
    swept.erase(key);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    bool running = false;
    while (const dirent* e = ::readdir(dir)) {
        if (IsStagingName(e->d_name) && !Reclaim(folder + "/" + e->d_name)) running = true;
    }
    ::closedir(dir);
    if (running || ::stat(folder.c_str(), &st) != 0) return;
    if (swept.size() >= kSweptFolders) swept.clear();
    swept[key] = st.st_mtim;
}

// Runs `change`, this process's own change of `folder`, and keeps the folder known as
// swept when nobody else changed it meanwhile.
template <typename Change>
int OwnChange(const std::string& folder, Change change) {
    struct stat st {};
    const bool before = ::stat(folder.c_str(), &st) == 0;
    const int result = change();
    if (!before) return result;
    std::lock_guard<std::mutex> lock(sweptMutex);
    const auto it = swept.find(FolderKey{st.st_dev, st.st_ino});
    if (it == swept.end()) return result;
    if (!SameTime(it->second, st.st_mtim) || ::stat(folder.c_str(), &st) != 0)
        swept.erase(it);
    else
        it->second = st.st_mtim;
    return result;
}

// Gives an unnamed file a name; never replaces. 0 or an errno.
int LinkUnnamed(int fd, const std::string& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // Without /proc, the descriptor itself (needs privilege).
    return ::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

mode_t CurrentUmask() {
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (!line.startsWith("Umask:")) continue;
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return static_cast<mode_t>(value & 0777);
            }
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

int StagedFile::Open(const std::string& destination, bool replace, bool durable) {
    Abandon();
    destination_ = destination;
    folder_ = rt::FolderOf(destination);
    name_ = rt::NameOf(destination);
    replace_ = replace;
    durable_ = durable;
    if (name_.empty()) return ENOENT;
    // What killed writers onto this file left goes first.
    for (uint32_t slot = 0; slot < kStagingSlots; ++slot) Reclaim(SlotPath(folder_, name_, slot));
    if (unnamedStaging) {
        fd_ = OpenRetrying(folder_, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            (void)::flock(fd_, LOCK_EX);  // holds it once it has a name (Place)
            kind_ = Kind::Unnamed;
            return 0;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    Sweep(folder_);
    for (uint32_t attempt = 0; attempt < kStagingSlots + 16; ++attempt) {
        const std::string path = attempt < kStagingSlots ? SlotPath(folder_, name_, attempt) : RandomPath(folder_);
        fd_ = OwnChange(folder_, [&] {
            return OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        });
        if (fd_ < 0) {
            if (errno == EEXIST) continue;  // a running writer's
            return errno;
        }
        // Locked, and still under its name: a writer that took the name for stale in
        // the instant between the creation and the lock has removed it. Where the file
        // system refuses the lock (NFS without its lock service), nothing can tell a
        // running writer's file from a killed one's: the file goes and the error says so.
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX) == 0 ? 0 : errno;
        } while (locked == EINTR);
        struct stat mine {}, named {};
        if (locked == 0 && ::fstat(fd_, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            SameInode(mine, named)) {
            kind_ = Kind::Named;
            staged_ = path;
            return 0;
        }
        if (locked != 0) {
            if (::fstat(fd_, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && SameInode(mine, named))
                OwnChange(folder_, [&] { return ::unlink(path.c_str()); });
            ::close(fd_);
            fd_ = -1;
            return locked;
        }
        ::close(fd_);
        fd_ = -1;
    }
    return EEXIST;
}

int StagedFile::Finish(mode_t mode, const struct timespec* mtime) {
    if (fd_ < 0) return EBADF;
    if (mode != kModeAsSet) {
        if (const int err = SetModeAndTime(fd_, mode, mtime)) return err;
    } else if (mtime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        if (::futimens(fd_, times) != 0 && !NotKept(errno)) return errno;
    }
    if (const int err = LateWriteError(fd_)) return err;
    // A name on bytes still in the cache could survive a power cut without them: where
    // it replaces a file or must last, the bytes go to the disk first.
    struct stat existing {};
    const bool durable = durable_ || (replace_ && ::lstat(destination_.c_str(), &existing) == 0);
    if (durable) {
        if (const int err = SyncData(fd_)) return err;
    }
    if (const int err = Place()) return err;
    if (durable) SyncFolder(folder_);
    ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
    return 0;
}

int StagedFile::Place() {
    switch (kind_) {
    case Kind::Named: {
        const int err = OwnChange(folder_, [&] {
            return replace_ ? (::rename(staged_.c_str(), destination_.c_str()) == 0 ? 0 : errno)
                            : RenameNoReplace(staged_, destination_);
        });
        if (err == 0) staged_.clear();
        return err;
    }
    case Kind::Unnamed: {
        const int err = LinkUnnamed(fd_, destination_);
        if (err == 0 || err != EEXIST || !replace_) return err;
        // There is a file to replace: a name of its own first, then the rename.
        for (uint32_t attempt = 0; attempt < kStagingSlots + 16 && staged_.empty(); ++attempt) {
            const std::string path =
                attempt < kStagingSlots ? SlotPath(folder_, name_, attempt) : RandomPath(folder_);
            const int linked = LinkUnnamed(fd_, path);
            if (linked == 0) {
                staged_ = path;
                kind_ = Kind::Named;
            } else if (linked != EEXIST) {
                return linked;
            }
        }
        if (staged_.empty()) return EEXIST;
        if (::rename(staged_.c_str(), destination_.c_str()) != 0) return errno;
        staged_.clear();
        return 0;
    }
    case Kind::None: break;
    }
    return EBADF;
}

void StagedFile::Abandon() {
    if (fd_ < 0) return;
    // A name that the folder keeps (append-only) at least keeps no data.
    if (!staged_.empty() && OwnChange(folder_, [&] { return ::unlink(staged_.c_str()); }) != 0 &&
        ::ftruncate(fd_, 0) != 0) {
        // Nothing more to do: the name stays, and so may its data.
    }
    staged_.clear();
    ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
}

void SetUnnamedStagingForTests(bool available) { unnamedStaging = available; }

}  // namespace win32
