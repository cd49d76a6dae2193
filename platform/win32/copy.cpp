#include "platform/win32/copy.h"

#include "platform/win32/localpaths.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

using namespace win32::local;

// Bytes handed to the kernel per call, and so between two progress reports: large
// enough that a big copy runs at the kernel's speed, small enough to report often.
constexpr int64_t kChunk = int64_t(8) << 20;
// The plain loop's buffer, where the kernel refuses to copy between the two files.
constexpr size_t kBuffer = size_t(1) << 20;

// The process's umask, read without changing it (umask() would, for every thread).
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

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies the bytes of one open file into another, data extents only: the holes of a
// sparse source stay holes (the end is set by ftruncate). `step` hears the position
// reached after every chunk and may stop the copy (returns false). 0 or an errno;
// ECANCELED when `step` stopped it.
class ByteCopier {
public:
    ByteCopier(int in, int out) : in_(in), out_(out) {}

    int Copy(int64_t size, const std::function<bool(int64_t)>& step) {
        int64_t pos = 0;
        bool holesKnown = true;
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
                const int64_t want = std::min<int64_t>(kChunk, dataEnd - at);
                int64_t moved = 0;
                if (const int err = Move(at, want, moved)) return err;
                if (moved == 0) {  // the source shrank under us: stop at what there is
                    size = at;
                    break;
                }
                at += moved;
                if (!step(at)) return ECANCELED;
            }
            pos = std::max(at, dataEnd);
        }
        if (::ftruncate(out_, size) != 0) return errno;
        if (!step(size)) return ECANCELED;
        return 0;
    }

private:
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
    std::vector<char> buffer_;
};

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

BOOL FailErrno(int err) { return Fail(ErrorFromErrno(err)); }

// The source's bytes, permission bits and modification time into an open destination.
int CopyInto(int in, int out, const struct stat& source, const std::function<bool(int64_t)>& step) {
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    ByteCopier copier(in, out);
    if (const int err = copier.Copy(source.st_size, step)) return err;
    if (::fchmod(out, (source.st_mode & 0777) & ~CurrentUmask()) != 0) return errno;
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    if (::futimens(out, times) != 0) return errno;
    return 0;
}

}  // namespace

BOOL CopyFileExA(const QString& existingFile, const QString& newFile, LPPROGRESS_ROUTINE progress, void* data,
                 BOOL* cancel, DWORD flags) {
    if (existingFile.isEmpty() || newFile.isEmpty()) return Fail(ERROR_INVALID_PARAMETER);
    const std::string src = Native(ExistingLocalPath(existingFile));
    const std::string dst = Native(ExistingLocalPath(newFile));
    const int in = OpenRetrying(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno(errno);
    struct stat source {};
    if (::fstat(in, &source) != 0 || S_ISDIR(source.st_mode)) {
        const int err = S_ISDIR(source.st_mode) ? EACCES : errno;
        ::close(in);
        return FailErrno(err);
    }
    struct stat target {};
    const bool existed = ::stat(dst.c_str(), &target) == 0;
    if (existed) {
        DWORD refusal = 0;
        if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) refusal = 32;  // sharing violation
        else if (flags & COPY_FILE_FAIL_IF_EXISTS) refusal = ERROR_FILE_EXISTS;
        else if (S_ISDIR(target.st_mode) || IsReadOnlyMode(target.st_mode)) refusal = ERROR_ACCESS_DENIED;
        if (refusal) {
            ::close(in);
            return Fail(refusal);
        }
    }
    // An empty destination is not truncated: on ext4 a truncation to nothing makes the
    // close wait for the whole file to be written out (its guard for files replaced by
    // truncation), which would double the time of a large copy into a new file.
    const bool truncate = !existed || target.st_size != 0;
    const int createFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0) |
                            ((flags & COPY_FILE_FAIL_IF_EXISTS) ? O_EXCL : 0);
    const int out = OpenRetrying(dst, createFlags, source.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return FailErrno(err);
    }

    bool quiet = progress == nullptr;
    bool aborted = false;
    const LARGE_INTEGER total = source.st_size;
    const auto report = [&](DWORD reason, LARGE_INTEGER done) {
        if (cancel && *cancel) return false;
        if (quiet) return true;
        const DWORD answer = progress(total, done, total, done, 1, reason, in, out, data);
        if (answer == PROGRESS_QUIET) quiet = true;
        return answer != PROGRESS_CANCEL && answer != PROGRESS_STOP;
    };
    int err = 0;
    if (!report(CALLBACK_STREAM_SWITCH, 0)) {
        err = ECANCELED;
    } else {
        int64_t lastReported = 0;
        err = CopyInto(in, out, source, [&](int64_t done) {
            if (done == lastReported && done != 0) return !(cancel && *cancel);
            lastReported = done;
            return report(CALLBACK_CHUNK_FINISHED, done);
        });
    }
    aborted = err == ECANCELED;
    ::close(in);
    if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) {
        ::unlink(dst.c_str());  // what was written is of no use to anybody
        return aborted ? Fail(ERROR_REQUEST_ABORTED) : FailErrno(err);
    }
    SetLastError(0);
    return TRUE;
}

BOOL CopyFileA(const QString& existingFile, const QString& newFile, BOOL failIfExists) {
    return CopyFileExA(existingFile, newFile, nullptr, nullptr, nullptr,
                       failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}

BOOL MoveFileExA(const QString& existingFile, const QString& newFile, DWORD flags) {
    if (existingFile.isEmpty() || newFile.isEmpty()) return Fail(ERROR_INVALID_PARAMETER);
    const QString srcPath = ExistingLocalPath(existingFile);
    const std::string src = Native(srcPath);
    struct stat source {};
    if (::lstat(src.c_str(), &source) != 0) return FailErrno(errno);

    // A target that exists under another case of its name is that target.
    const QString dstPath = ExistingLocalPath(newFile);
    const std::string dst = Native(dstPath);
    struct stat target {};
    const bool existed = ::lstat(dst.c_str(), &target) == 0;
    const bool sameEntry = existed && target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    if (existed && !sameEntry) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) || IsReadOnlyMode(target.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
    }
    // A new name that differs only in case renames the entry itself.
    const std::string to = sameEntry ? Native(LocalPath(newFile)) : dst;

    int rc;
    if (flags & MOVEFILE_REPLACE_EXISTING) {
        rc = ::rename(src.c_str(), to.c_str());
    } else {
        rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, to.c_str(), sameEntry ? 0 : RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(source.st_mode)) {
            // File systems without the no-replace rename: a link never replaces either.
            rc = ::link(src.c_str(), to.c_str());
            if (rc == 0) ::unlink(src.c_str());
        }
    }
    if (rc == 0) {
        SetLastError(0);
        return TRUE;
    }
    if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
    if (errno != EXDEV) return FailErrno(errno);
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);

    // Another file system: copy, then remove the original; either both or neither.
    if (existed && (flags & MOVEFILE_REPLACE_EXISTING)) ::unlink(dst.c_str());
    const int in = OpenRetrying(src, O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno(errno);
    const int out = OpenRetrying(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailErrno(err);
    }
    int err = CopyInto(in, out, source, [](int64_t) { return true; });
    ::close(in);
    if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::unlink(src.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(dst.c_str());
        return FailErrno(err);
    }
    SetLastError(0);
    return TRUE;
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
