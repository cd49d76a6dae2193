#include "platform/win32/copy.h"

#include "platform/runtime/shutdownhold.h"
#include "platform/runtime/strings.h"
#include "platform/win32/localpaths.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

using namespace win32::local;
using namespace win32::staging;

// Bytes handed to the kernel per call at most: large enough that a big copy runs at
// the kernel's speed. Each call ends in a progress report and a look at the cancel
// flag, so the size follows the medium: a call should take about kCallTime, whether
// the file comes from a fast disk or a stick or share at 1 MB/s. It starts small,
// so that a slow medium is heard from within the first quarter second.
constexpr int64_t kChunk = int64_t(8) << 20;
constexpr int64_t kFirstChunk = int64_t(64) << 10;
constexpr int64_t kSmallestChunk = int64_t(4) << 10;
constexpr int64_t kCallTimeNs = 100 * 1000 * 1000;
// The plain loop's buffer, where the kernel refuses to copy between the two files.
constexpr size_t kBuffer = size_t(1) << 20;
// The attribute blob that holds the hidden and system bits.
constexpr const char* kDosAttrib = "user.DOSATTRIB";

// A file to read from. Anything but a regular file is refused (EACCES) before it is
// opened (opening a device may do something) and again once it is open, and the open
// never waits for the other end of a pipe or takes a terminal.
int OpenSource(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO || errno == ENODEV) errno = EACCES;  // a socket or device put there meanwhile
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISREG(st.st_mode) ? errno : EACCES;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int InodeFlags(int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

// The inode flags of a folder; 0 when it cannot be opened.
int FolderFlags(const std::string& folder) {
    const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int flags = InodeFlags(fd);
    ::close(fd);
    return flags;
}

// A folder that takes new names but lets none be removed or renamed over.
bool IsAppendOnly(const std::string& folder) { return (FolderFlags(folder) & FS_APPEND_FL) != 0; }

// Gives a file the length `length`. A file that has it already is left alone, and one
// that is shorter grows by a last zero byte where the file system refuses ftruncate
// (FAT through FUSE refuses any but a cut). 0 or an errno.
int SetLength(int fd, int64_t length) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == length) return 0;
    if (::ftruncate(fd, length) == 0) return 0;
    const int err = errno;
    if (!NotKept(err) || st.st_size >= length) return err;
    const char zero = 0;
    ssize_t n;
    do {
        n = ::pwrite(fd, &zero, 1, length - 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? 0 : (n < 0 ? errno : EIO);
}

// Copies the bytes of one open file into another, data extents only: the holes of a
// sparse source stay holes (the end is set by ftruncate) unless `dense` (the
// destination holds old bytes there). `step` hears the position reached after every
// call to the kernel (about every kCallTime) and may stop the copy (returns false). 0
// or an errno; ECANCELED when `step` stopped it. `size` becomes what was copied when
// the source shrank meanwhile or held more than its size said.
class ByteCopier {
public:
    ByteCopier(int in, int out) : in_(in), out_(out) {}

    int Copy(int64_t& size, bool dense, const std::function<bool(int64_t)>& step) {
        int64_t pos = 0;
        bool holesKnown = !dense;
        while (pos < size) {
            int64_t dataStart = pos, dataEnd = size;
            if (holesKnown) {
                const off_t d = ::lseek(in_, pos, SEEK_DATA);
                if (d < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
                if (d < 0) {
                    holesKnown = false;
                } else {
                    dataStart = d;
                    const off_t h = ::lseek(in_, d, SEEK_HOLE);
                    dataEnd = h < 0 ? size : std::min<int64_t>(h, size);
                }
            }
            if (dataStart >= size) break;
            int64_t at = dataStart;
            while (at < dataEnd) {
                int64_t moved = 0;
                if (const int err = TimedMove(at, dataEnd - at, moved)) return err;
                if (moved == 0) {  // the source shrank under us: stop at what there is
                    size = at;
                    break;
                }
                at += moved;
                if (!step(at)) return ECANCELED;
            }
            pos = std::max(at, dataEnd);
        }
        // The files of /proc and /sys hold more than their size says (nothing, or a
        // page): what follows it is read as well, to the end of the file. The kernel's
        // copy call is not asked there: across file systems it may take such a file's
        // size for its end.
        useRange_ = false;
        for (;;) {
            int64_t moved = 0;
            if (const int err = TimedMove(size, kChunk, moved)) return err;
            if (moved == 0) break;
            size += moved;
            if (!step(size)) return ECANCELED;
        }
        if (const int err = SetLength(out_, size)) return err;
        if (!step(size)) return ECANCELED;
        return 0;
    }

private:
    static int64_t NowNs() {
        struct timespec t {};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    // One call's worth of what `Move` does (at most `left` bytes), sized so that the
    // call takes about kCallTime: halved, or more, after a slow call, doubled after a
    // quick one.
    int TimedMove(int64_t at, int64_t left, int64_t& moved) {
        const int64_t start = NowNs();
        if (const int err = Move(at, std::min(chunk_, left), moved)) return err;
        const int64_t took = NowNs() - start;
        if (took > kCallTimeNs) {
            const double scaled = double(chunk_) * double(kCallTimeNs) / double(took) / 2;
            chunk_ = std::max(kSmallestChunk, int64_t(scaled) & ~(kSmallestChunk - 1));
        } else if (took < kCallTimeNs / 4 && moved >= chunk_) {
            chunk_ = std::min(kChunk, chunk_ * 2);
        }
        return 0;
    }

    // Up to `want` bytes from `at` in the source to the same place in the destination.
    int Move(int64_t at, int64_t want, int64_t& moved) {
        if (useRange_) {
            loff_t inOff = at, outOff = at;
            const ssize_t n = ::copy_file_range(in_, &inOff, out_, &outOff, static_cast<size_t>(want), 0);
            if (n >= 0) {
                moved = n;
                return 0;
            }
            if (errno == EINTR) return 0;
            // Kernels and file systems that cannot copy between these two files say so
            // with one of these; the plain loop does the work then.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF && errno != EPERM && errno != ETXTBSY)
                return errno;
            useRange_ = false;
        }
        if (buffer_.empty()) buffer_.resize(kBuffer);
        while (moved < want) {
            const size_t len = static_cast<size_t>(std::min<int64_t>(want - moved, int64_t(buffer_.size())));
            ssize_t n;
            do {
                n = ::pread(in_, buffer_.data(), len, at + moved);
            } while (n < 0 && errno == EINTR);
            if (n < 0) return errno;
            if (n == 0) break;
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = ::pwrite(out_, buffer_.data() + written, static_cast<size_t>(n - written),
                                           at + moved + written);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                written += w;
            }
            moved += n;
        }
        return 0;
    }

    int in_, out_;
    bool useRange_ = true;
    int64_t chunk_ = kFirstChunk;
    std::vector<char> buffer_;
};

// Whether two paths of one file (the same device and inode) name one entry of a
// folder: its name, or the name in another case. Hard links are other entries.
bool SameEntry(const std::string& a, const std::string& b, const struct stat& file) {
    if (S_ISDIR(file.st_mode) || file.st_nlink <= 1) return true;
    struct stat folderA {}, folderB {};
    if (::stat(rt::FolderOf(a).c_str(), &folderA) != 0 || ::stat(rt::FolderOf(b).c_str(), &folderB) != 0) return true;
    return SameInode(folderA, folderB) && rt::FoldCase(rt::FromNativePath(rt::NameOf(a))) ==
                                              rt::FoldCase(rt::FromNativePath(rt::NameOf(b)));
}


// Whether `b`, a path that exists, names the entry `a` in another case on a file system
// that finds names without regard to case and gives each name its own inode number
// (exFAT and FAT through FUSE): the folder lists `a` and no entry named as `b` is.
bool CaseAlias(const std::string& a, const std::string& b) {
    const std::string folder = rt::FolderOf(a);
    if (folder != rt::FolderOf(b) || rt::NameOf(a) == rt::NameOf(b)) return false;
    if (rt::FoldCase(rt::FromNativePath(rt::NameOf(a))) != rt::FoldCase(rt::FromNativePath(rt::NameOf(b)))) return false;
    return rt::FolderListsName(folder, rt::NameOf(a)).value_or(false) &&
           !rt::FolderListsName(folder, rt::NameOf(b)).value_or(false);
}

// Renames an entry to another case of its name. A file system that finds names without
// regard to case may answer success and keep the old name: the entry then goes
// through a free name of its own (not a staging name: a staging elsewhere would take an
// unlocked one for a killed writer's and remove it). 0 or an errno.
int RenameCase(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    const std::string folder = rt::FolderOf(to);
    if (from == to || rt::FolderListsName(folder, rt::NameOf(to)).value_or(false)) return 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", QRandomGenerator::global()->generate());
        const std::string aside = folder + "/.~r" + digits + ".tmp";
        const int err = RenameNoReplace(from, aside);
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (const int placed = RenameNoReplace(aside, to)) {
            (void)::rename(aside.c_str(), from.c_str());
            return placed;
        }
        return rt::FolderListsName(folder, rt::NameOf(to)).value_or(false) ? 0 : EACCES;
    }
    return EEXIST;
}

// Why the name `path` of the open file `fd` could not be removed, as far as can be
// told without removing it: the folder's permissions (a read-only mount among them),
// a sticky folder's rule, immutable or append-only flags on the folder or the file.
// 0 when nothing stands in the way.
int RemovalRefusal(const std::string& path, int fd) {
    const std::string folder = rt::FolderOf(path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat dir {}, file {};
    if (::stat(folder.c_str(), &dir) != 0 || ::fstat(fd, &file) != 0) return errno;
    const uid_t me = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && me != file.st_uid && me != dir.st_uid) return EACCES;
    if (InodeFlags(fd) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) return EPERM;
    return FolderFlags(folder) & (FS_IMMUTABLE_FL | FS_APPEND_FL) ? EPERM : 0;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

BOOL FailErrno(int err) { return Fail(ErrorFromErrno(err)); }

// Gives `to` the attribute blob of `from`; without one there, `to` loses its own (a
// file written in place had one). Where the file system keeps no such attributes the
// copy goes without them.
void CopyDosAttributes(int from, int to) {
    char blob[512];
    ssize_t n = ::fgetxattr(from, kDosAttrib, blob, sizeof blob);
    std::vector<char> large;
    if (n < 0 && errno == ERANGE) {
        const ssize_t size = ::fgetxattr(from, kDosAttrib, nullptr, 0);
        if (size > 0) {
            large.resize(static_cast<size_t>(size));
            n = ::fgetxattr(from, kDosAttrib, large.data(), large.size());
        }
    }
    if (n >= 0)
        (void)::fsetxattr(to, kDosAttrib, large.empty() ? blob : large.data(), static_cast<size_t>(n), 0);
    else if (errno == ENODATA)
        (void)::fremovexattr(to, kDosAttrib);
}

// One copy from an open source into a target that Open prepared, with the progress
// routine's calls. 0, ECANCELED or an errno; the target is finished on success. On a
// failure `written` says what an in-place copy wrote, for CopyTarget::Abandon.
int RunCopy(int in, const struct stat& source, CopyTarget& target, LPPROGRESS_ROUTINE progress, void* data,
            BOOL* cancel, int64_t& written) {
    written = CopyTarget::kNothingWritten;
    bool quiet = progress == nullptr;
    // Once the old file is being overwritten, stopping would leave neither it nor the
    // new one: the copy then runs to its end whatever the routine answers.
    bool committed = false;
    const LARGE_INTEGER total = source.st_size;
    const HANDLE out = target.Descriptor();
    const auto report = [&](DWORD reason, LARGE_INTEGER done) {
        if (cancel && *cancel && !committed) return false;
        if (quiet) return true;
        const DWORD answer = progress(total, done, total, done, 1, reason, in, out, data);
        const bool stop = answer == PROGRESS_CANCEL || answer == PROGRESS_STOP;
        if (answer == PROGRESS_QUIET || (stop && committed)) quiet = true;
        return committed || !stop;
    };
    if (!report(CALLBACK_STREAM_SWITCH, 0)) return ECANCELED;
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    int64_t length = source.st_size, lastReported = 0;
    ByteCopier copier(in, target.Descriptor());
    const rt::ShutdownHold overwriting(target.InPlace());  // a forced end waits for the whole new file
    if (target.InPlace()) {
        committed = true;
        written = 0;
    }
    if (const int err = copier.Copy(length, target.InPlace(), [&](int64_t done) {
            if (committed) written = done;
            if (done == lastReported && done != 0) return committed || !(cancel && *cancel);
            lastReported = done;
            return report(CALLBACK_CHUNK_FINISHED, done);
        }))
        return err;
    return target.Finish(source, length, in);
}

}  // namespace

// --- The target of a copy ------------------------------------------------------------

int CopyTarget::Open(const std::string& destination, const struct stat& source, bool replace, bool mayWriteInPlace,
                     bool sourceGoes) {
    Abandon();
    destination_ = destination;
    if (destination.empty() || destination.back() == '/') return ENOENT;
    struct stat old {};
    const bool replacing = replace && ::lstat(destination.c_str(), &old) == 0;
    if (replacing && mayWriteInPlace && IsAppendOnly(rt::FolderOf(destination))) return OpenInPlace(source);
    // A copy onto a new name loses nothing when a power cut loses it: the source stays.
    const int err = staged_.Open(destination, replace, sourceGoes);
    if (err == 0) {
        kind_ = Kind::Staged;
        return 0;
    }
    if (!(replacing && mayWriteInPlace && (err == EACCES || err == EPERM))) return err;
    const int inPlace = OpenInPlace(source);
    return inPlace == EACCES ? err : inPlace;
}

int CopyTarget::OpenInPlace(const struct stat& source) {
    const int fd = OpenRetrying(destination_, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? EACCES : errno;  // a link is replaced, never written through
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return EACCES;
    }
    fd_ = fd;
    old_ = st;
    kind_ = Kind::InPlace;
    // Room for every byte first, so that a full disk refuses before the old bytes change.
    if (const int err = ReserveInPlace(fd, source.st_size)) {
        Abandon(kNothingWritten);
        return err;
    }
    // Nobody else may read the source's bytes while they go in.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        const int err = errno;
        Abandon(kNothingWritten);
        return err;
    }
    return 0;
}

int CopyTarget::Finish(const struct stat& source, int64_t length, int from) {
    if (kind_ == Kind::Staged) {
        if (from >= 0) CopyDosAttributes(from, staged_.Descriptor());
        const int err = staged_.Finish(source.st_mode, &source.st_mtim);
        if (err == 0) kind_ = Kind::None;
        return err;
    }
    if (fd_ < 0) return EBADF;
    if (const int err = SetLength(fd_, length)) return err;
    // The attributes go on before the mode: once the file is read-only, only root may change them.
    if (from >= 0) CopyDosAttributes(from, fd_);
    if (const int err = SetModeAndTime(fd_, source.st_mode, &source.st_mtim)) return err;
    if (const int err = LateWriteError(fd_)) return err;
    if (const int err = SyncData(fd_)) return err;
    ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
    return 0;
}

void CopyTarget::Abandon(int64_t written) {
    staged_.Abandon();
    if (fd_ >= 0) {
        // Best effort: the copy has failed already, and its own error is the one reported.
        if (written == kNothingWritten) {
            // Also takes back room reserved past the end.
            if (::ftruncate(fd_, old_.st_size) != 0) {}
            const struct timespec times[2] = {{0, UTIME_OMIT}, old_.st_mtim};
            (void)::futimens(fd_, times);
        } else if (written >= 0) {
            if (::ftruncate(fd_, written) != 0) {}  // the source's bytes, no old ones after them
        }
        (void)::fchmod(fd_, old_.st_mode & 07777);
        ::close(fd_);
    }
    fd_ = -1;
    kind_ = Kind::None;
}

// --- Copies --------------------------------------------------------------------------

BOOL CopyFileExNative(const std::string& existingFile, const std::string& newFile, LPPROGRESS_ROUTINE progress,
                      void* data, BOOL* cancel, DWORD flags) {
    if (existingFile.empty() || newFile.empty()) return Fail(ERROR_INVALID_PARAMETER);
    struct stat source {};
    const int in = OpenSource(existingFile, source);
    if (in < 0) return FailErrno(errno);
    struct stat target {}, through {};
    if (::lstat(newFile.c_str(), &target) == 0) {
        DWORD refusal = 0;
        const bool leads = ::stat(newFile.c_str(), &through) == 0;
        if (leads && SameInode(through, source)) refusal = 32;  // sharing violation
        else if (flags & COPY_FILE_FAIL_IF_EXISTS) refusal = ERROR_FILE_EXISTS;
        else if (S_ISLNK(target.st_mode))  // the link is replaced, its target left alone; a folder's is one
            refusal = leads && S_ISDIR(through.st_mode) ? ERROR_ACCESS_DENIED : 0;
        else if (!S_ISREG(target.st_mode) || IsReadOnlyMode(target.st_mode)) refusal = ERROR_ACCESS_DENIED;
        if (refusal) {
            ::close(in);
            return Fail(refusal);
        }
    }
    const bool replace = !(flags & COPY_FILE_FAIL_IF_EXISTS);
    CopyTarget out;
    int64_t written = CopyTarget::kNothingWritten;
    int err = out.Open(newFile, source, replace, replace);
    if (err == 0) err = RunCopy(in, source, out, progress, data, cancel, written);
    ::close(in);
    if (err != 0) {
        out.Abandon(written);
        return err == ECANCELED ? Fail(ERROR_REQUEST_ABORTED) : FailErrno(err);
    }
    SetLastError(0);
    return TRUE;
}

BOOL CopyFileExA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress, void* data,
                 BOOL* cancel, DWORD flags) {
    if (existingFile.isEmpty() || newFile.isEmpty()) return Fail(ERROR_INVALID_PARAMETER);
    return CopyFileExNative(Native(ExistingLocalPath(existingFile)), Native(ExistingLocalPath(newFile)), progress,
                            data, cancel, flags);
}

BOOL CopyFileA(const QString& existingFile, const QString& newFile, BOOL failIfExists) {
    return CopyFileExA(existingFile, newFile, nullptr, nullptr, nullptr,
                       failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

// --- Moves ---------------------------------------------------------------------------

BOOL MoveFileWithProgressA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress,
                           void* data, DWORD flags) {
    if (existingFile.isEmpty() || newFile.isEmpty()) return Fail(ERROR_INVALID_PARAMETER);
    const QString srcPath = ExistingLocalPath(existingFile);
    const std::string src = Native(srcPath);
    struct stat source {};
    if (::lstat(src.c_str(), &source) != 0) return FailErrno(errno);

    // A target that exists under another case of its name is that target.
    const QString dstPath = ExistingLocalPath(newFile);
    const std::string dst = Native(dstPath);
    struct stat target {}, through {};
    const bool existed = ::lstat(dst.c_str(), &target) == 0;
    const bool sameFile = existed && SameInode(target, source);
    const bool sameEntry = sameFile ? SameEntry(src, dst, source) : existed && CaseAlias(src, dst);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    if (existed && !sameEntry) {
        if (!replace) return Fail(ERROR_ALREADY_EXISTS);
        const bool linkToFolder =
            S_ISLNK(target.st_mode) && ::stat(dst.c_str(), &through) == 0 && S_ISDIR(through.st_mode);
        if (S_ISDIR(target.st_mode) || linkToFolder || S_ISDIR(source.st_mode) || IsReadOnlyMode(target.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        // Another hard link of the same file: rename() would keep both names and
        // succeed, so the source's name goes by itself.
        if (sameFile) {
            if (::unlink(src.c_str()) != 0) return FailErrno(errno);
            SetLastError(0);
            return TRUE;
        }
    }
    // A new name that differs only in case renames the entry itself.
    const std::string to = sameEntry ? Native(LocalPath(newFile)) : dst;

    const int renamed = sameEntry ? RenameCase(src, to)
                        : replace ? (::rename(src.c_str(), to.c_str()) == 0 ? 0 : errno)
                                  : RenameNoReplace(src, to);
    if (renamed == 0) {
        SetLastError(0);
        return TRUE;
    }
    if (renamed == EEXIST || renamed == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
    if (renamed != EXDEV) return FailErrno(renamed);
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);

    // Another file system: a complete copy appears at the destination (never over an
    // existing file unless replacing), then the original goes. An original that
    // cannot go is refused first: the copy would have replaced a file for nothing.
    struct stat opened {};
    const int in = OpenSource(src, opened);
    if (in < 0) return FailErrno(errno);
    if (const int refused = RemovalRefusal(src, in)) {
        ::close(in);
        return FailErrno(refused);
    }
    CopyTarget out;
    int64_t written = CopyTarget::kNothingWritten;
    int err = out.Open(to, opened, replace, false, true);
    if (err == 0) err = RunCopy(in, opened, out, progress, data, nullptr, written);
    ::close(in);
    if (err != 0) {
        out.Abandon(written);
        if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
        return err == ECANCELED ? Fail(ERROR_REQUEST_ABORTED) : FailErrno(err);
    }
    if (::unlink(src.c_str()) != 0) {
        // Removing the copy too would leave neither the old destination nor the new
        // file; the copy goes only where it replaced nothing.
        err = errno;
        if (!existed) ::unlink(to.c_str());
        return FailErrno(err);
    }
    SetLastError(0);
    return TRUE;
}

BOOL MoveFileExA(const QString& existingFile, const QString& newFile, DWORD flags) {
    return MoveFileWithProgressA(existingFile, newFile, nullptr, nullptr, flags);
}

BOOL MoveFileA(const QString& existingFile, const QString& newFile) {
    return MoveFileExA(existingFile, newFile, MOVEFILE_COPY_ALLOWED);
}

UINT GetTempFileNameA(const QString& path, const QString& prefix, UINT unique, QString* tempFileName) {
    if (path.isEmpty() || !tempFileName) return Fail(ERROR_INVALID_PARAMETER);
    QString folder = ExistingLocalPath(path);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString head = folder + prefix.left(3);
    const auto nameOf = [&](UINT number) {
        return head + QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".tmp");
    };
    if (unique != 0) {  // the caller's number: nothing is created
        *tempFileName = nameOf(unique);
        return unique;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        UINT number = QRandomGenerator::global()->generate();
        if (number == 0) number = 1;
        const QString name = nameOf(number);
        const int fd = OpenRetrying(Native(name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            *tempFileName = name;
            SetLastError(0);
            return number;
        }
        if (errno != EEXIST) {
            const DWORD code = errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(errno);
            return Fail(code);
        }
    }
    return Fail(ERROR_FILE_EXISTS);
}

}  // namespace win32
