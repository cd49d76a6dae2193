#include "platform/runtime/files.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"

#include <QStringList>
#include <array>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rt {

namespace {

constexpr int kMaxFileNumber = 255;
constexpr qsizetype kReadChunk = 64 * 1024;

// One open numbered file. Reads go through a small cache at the logical position;
// writes go straight to the descriptor so that a full disk shows at the call.
struct OpenFile {
    int fd = -1;
    OpenMode mode = OpenMode::Input;
    QString path;
    int64_t pos = 0;        // 0-based position of the next byte
    QByteArray cache;       // bytes of the file from cacheStart on
    int64_t cacheStart = 0;
};

std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1>& Table() {
    static std::array<std::unique_ptr<OpenFile>, kMaxFileNumber + 1> table;
    return table;
}

OpenFile& Get(int fileNumber) {
    if (fileNumber < 1 || fileNumber > kMaxFileNumber || !Table()[fileNumber]) Raise(52);
    return *Table()[fileNumber];
}

int64_t SizeOf(const OpenFile& f) {
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) RaiseErrno(errno);
    return st.st_size;
}

// The byte at the logical position without consuming it; -1 at the end.
int PeekByte(OpenFile& f) {
    const int64_t offset = f.pos - f.cacheStart;
    if (offset >= 0 && offset < f.cache.size()) return static_cast<unsigned char>(f.cache.at(static_cast<qsizetype>(offset)));
    f.cache.resize(kReadChunk);
    ssize_t n;
    do {
        n = ::pread(f.fd, f.cache.data(), static_cast<size_t>(kReadChunk), f.pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        f.cache.clear();
        RaiseErrno(err);
    }
    f.cache.resize(n);
    f.cacheStart = f.pos;
    return n == 0 ? -1 : static_cast<unsigned char>(f.cache[0]);
}

QByteArray ReadUpTo(OpenFile& f, int64_t count) {
    QByteArray out;
    // A large read (a whole file) goes straight into an array of its final size; the
    // cache serves the small reads of a binary record at a time.
    const int64_t cached = f.pos - f.cacheStart >= 0 && f.pos - f.cacheStart < f.cache.size()
                               ? f.cache.size() - (f.pos - f.cacheStart)
                               : 0;
    if (count - cached > kReadChunk) {
        const int64_t available = std::max<int64_t>(SizeOf(f) - f.pos, 0);
        const int64_t wanted = std::min(count, available);
        out.resize(static_cast<qsizetype>(wanted));
        int64_t got = 0;
        if (cached > 0) {
            got = std::min(cached, wanted);
            std::memcpy(out.data(), f.cache.constData() + (f.pos - f.cacheStart), static_cast<size_t>(got));
        }
        while (got < wanted) {
            const ssize_t n = ::pread(f.fd, out.data() + got, static_cast<size_t>(wanted - got), f.pos + got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) RaiseErrno(errno);
            if (n == 0) break;  // the file shrank meanwhile
            got += n;
        }
        out.truncate(static_cast<qsizetype>(got));
        f.pos += got;
        count -= got;
        if (count <= 0 || got < wanted) return out;
    }
    while (count > 0) {
        if (PeekByte(f) < 0) break;
        const int64_t offset = f.pos - f.cacheStart;
        const int64_t take = std::min<int64_t>(count, f.cache.size() - offset);
        out.append(f.cache.constData() + offset, take);
        f.pos += take;
        count -= take;
    }
    return out;
}

void WriteAll(OpenFile& f, const char* data, qsizetype size) {
    if (f.mode == OpenMode::Input) Raise(54);
    f.cache.clear();
    while (size > 0) {
        ssize_t n;
        if (f.mode == OpenMode::Append) n = ::write(f.fd, data, static_cast<size_t>(size));
        else n = ::pwrite(f.fd, data, static_cast<size_t>(size), f.pos);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrno(errno);
        }
        data += n;
        size -= n;
        f.pos += n;
    }
    if (f.mode == OpenMode::Append) f.pos = SizeOf(f);
}

bool IsRegularOrMissing(const QString& path, bool& exists) {
    struct stat st {};
    exists = ::stat(NativePath(path).c_str(), &st) == 0;
    return !exists || !S_ISDIR(st.st_mode);
}

// The path to open: the exact one when it exists, else the case-insensitive match of an
// existing file; creating modes fall back on the exact name.
QString PathToOpen(const QString& path) {
    const QString exact = NormalizeSeparators(path);
    bool exists = false;
    IsRegularOrMissing(exact, exists);
    if (exists) return exact;
    const QString resolved = ResolveExistingPath(exact);
    return resolved.isEmpty() ? exact : resolved;
}

int OpenFlags(OpenMode mode, OpenAccess access) {
    const int base = O_CLOEXEC;
    switch (mode) {
    case OpenMode::Input: return base | O_RDONLY;
    case OpenMode::Output: return base | O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::Append: return base | (access == OpenAccess::ReadWrite ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    case OpenMode::Binary:
        switch (access) {
        case OpenAccess::Read: return base | O_RDONLY;
        case OpenAccess::Write: return base | O_WRONLY | O_CREAT;
        default: return base | O_RDWR | O_CREAT;
        }
    }
    return base | O_RDONLY;
}

int OpenDescriptor(const std::string& native, int flags) {
    int fd;
    do {
        fd = ::open(native.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reading takes a regular file only; writing may also go to a device such as /dev/null.
FileKinds KindsFor(OpenMode mode, OpenAccess access) {
    if (mode == OpenMode::Input || (mode == OpenMode::Binary && access == OpenAccess::Read)) return FileKinds::Regular;
    return FileKinds::RegularOrCharacterDevice;
}

bool TakesKind(mode_t mode, FileKinds kinds) {
    return S_ISREG(mode) || (kinds == FileKinds::RegularOrCharacterDevice && S_ISCHR(mode));
}

int RefusalOf(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EACCES; }

// The UTF-8 byte-order mark that some editors write first.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(int fd) {
    char head[3];
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    return n == 3 && std::memcmp(head, kByteOrderMark, 3) == 0;
}

bool HasWildcard(const QString& name) {
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// DOS-style name matching: "*" any run, "?" one character, case ignored; "*.*" also
// matches names without a dot.
bool DosMatch(const QString& name, const QString& pattern) {
    const QString n = FoldCase(name), p = FoldCase(pattern);
    qsizetype ni = 0, pi = 0, starP = -1, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            starP = ++pi;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (starP >= 0) {
            pi = starP;
            ni = ++starN;
        } else {
            break;
        }
    }
    if (ni == n.size()) {
        while (pi < p.size() && p[pi] == QLatin1Char('*')) ++pi;
        if (pi == p.size()) return true;
    }
    if (pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')))
        return DosMatch(name, pattern.left(pattern.size() - 2));
    return false;
}

void SplitFolderAndName(const QString& path, QString& folder, QString& name) {
    const QString p = NormalizeSeparators(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    folder = slash < 0 ? QString() : p.left(slash + 1);
    name = slash < 0 ? p : p.mid(slash + 1);
}

void Unlink(const QString& path) {
    if (::unlink(NativePath(path).c_str()) != 0) {
        RaiseErrno(errno, ErrnoContext::OpenExisting, path);
    }
}

void KillPattern(const QString& folderPart, const QString& pattern) {
    QString folder = folderPart.isEmpty() ? QStringLiteral("./") : folderPart;
    struct stat st {};
    if (::stat(NativePath(folder).c_str(), &st) != 0) {
        const QString resolved = ResolveExistingPath(folder);
        if (resolved.isEmpty()) Raise(76);
        folder = resolved.endsWith(QLatin1Char('/')) ? resolved : resolved + QLatin1Char('/');
    }
    DIR* dir = ::opendir(NativePath(folder).c_str());
    if (!dir) RaiseErrno(errno, ErrnoContext::OpenExisting, folder);
    std::vector<QString> victims;
    while (const dirent* e = ::readdir(dir)) {
        const QString name = FromNativePath(e->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..") || !DosMatch(name, pattern)) continue;
        struct stat est {};
        if (::lstat(NativePath(folder + name).c_str(), &est) == 0 && !S_ISDIR(est.st_mode))
            victims.push_back(folder + name);
    }
    ::closedir(dir);
    if (victims.empty()) Raise(53);
    for (const QString& v : victims) Unlink(v);
}

}  // namespace

int FreeFile() {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        if (!Table()[n]) return n;
    }
    Raise(67);
}

bool IsOpen(int fileNumber) {
    return fileNumber >= 1 && fileNumber <= kMaxFileNumber && Table()[fileNumber] != nullptr;
}

void Open(const QString& path, OpenMode mode, int fileNumber, OpenAccess access, OpenLock) {
    if (fileNumber < 1 || fileNumber > kMaxFileNumber) Raise(52);
    if (Table()[fileNumber]) Raise(55);
    if (path.isEmpty()) Raise(75);
    // Output makes a new file: it takes the exact name, never an existing file whose
    // name differs only in case (that file would be emptied without anyone being asked).
    // The other modes open the file there is, as reading does.
    QString target = mode == OpenMode::Output ? NormalizeSeparators(path) : PathToOpen(path);
    std::string native = NativePath(target);
    // A name holding a "\" that exists as written is that name (a listing's entry).
    if (std::string literal = LiteralPath(path); path.contains(QLatin1Char('\\')) && ::access(literal.c_str(), F_OK) == 0) {
        target = path;
        native = std::move(literal);
    }
    int fd = OpenFileDescriptor(native, OpenFlags(mode, access), 0666, KindsFor(mode, access));
    if (fd < 0 && mode == OpenMode::Binary && access == OpenAccess::Default &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // The run time falls back on read only.
        fd = OpenFileDescriptor(native, O_RDONLY, 0, FileKinds::Regular);
    }
    if (fd < 0) RaiseErrno(errno, ErrnoContext::OpenExisting, target);
    struct stat st {};
    (void)::fstat(fd, &st);
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->mode = mode;
    file->path = target;
    if (mode == OpenMode::Append) file->pos = st.st_size;
    Table()[fileNumber] = std::move(file);
}

void OpenInSharedFolder(const QString& path, OpenMode mode, int fileNumber) {
    if (mode != OpenMode::Output && mode != OpenMode::Append) Raise(5);
    if (fileNumber < 1 || fileNumber > kMaxFileNumber) Raise(52);
    if (Table()[fileNumber]) Raise(55);
    if (path.isEmpty()) Raise(75);
    // The exact name only: a name that differs in case is someone else's file here.
    const QString target = NormalizeSeparators(path);
    const std::string native = NativePath(target);
    int fd = -1;
    if (mode == OpenMode::Output) {
        // Removing the name touches no link's target and no other name's data; a name
        // this user may not remove (another's, in a sticky folder) stops the write.
        if (::unlink(native.c_str()) != 0 && errno != ENOENT) RaiseErrno(errno, ErrnoContext::OpenExisting, target);
        fd = OpenDescriptor(native, O_CLOEXEC | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd < 0 && (errno == EEXIST || errno == ELOOP)) Raise(75);  // planted again meanwhile
    } else {
        // Not blocking: a planted pipe would otherwise hold the open until someone reads.
        fd = OpenDescriptor(native, O_CLOEXEC | O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && errno == ELOOP) Raise(75);
    }
    if (fd < 0) RaiseErrno(errno, ErrnoContext::OpenExisting, target);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        Raise(75);
    }
    if (mode == OpenMode::Output) ::fchmod(fd, 0600);  // the temp folder may be readable by all
    auto file = std::make_unique<OpenFile>();
    file->fd = fd;
    file->mode = mode;
    file->path = target;
    if (mode == OpenMode::Append) file->pos = st.st_size;
    Table()[fileNumber] = std::move(file);
}

void Close(int fileNumber) {
    if (!IsOpen(fileNumber)) return;
    std::unique_ptr<OpenFile> file = std::move(Table()[fileNumber]);
    // Some file systems report a failed write only when the file is closed.
    if (::close(file->fd) != 0 && errno != EINTR) RaiseErrno(errno);
}

void Reset() {
    int firstError = 0;
    for (int n = 1; n <= kMaxFileNumber; ++n) {
        try {
            Close(n);
        } catch (const Error& e) {
            if (firstError == 0) firstError = e.Number;
        }
    }
    if (firstError != 0) Raise(firstError);
}

void Print(int fileNumber, const QString& text, bool newline) {
    OpenFile& f = Get(fileNumber);
    if (f.mode == OpenMode::Binary) Raise(54);
    QByteArray bytes = ToAnsi(text);
    if (newline) bytes.append("\r\n", 2);
    WriteAll(f, bytes.constData(), bytes.size());
}

void PrintBytes(int fileNumber, const QByteArray& bytes) {
    OpenFile& f = Get(fileNumber);
    if (f.mode == OpenMode::Binary) Raise(54);
    WriteAll(f, bytes.constData(), bytes.size());
}

QString LineInput(int fileNumber) {
    OpenFile& f = Get(fileNumber);
    if (f.mode == OpenMode::Output || f.mode == OpenMode::Append) Raise(54);
    if (PeekByte(f) < 0) Raise(62);
    // Some editors write a byte-order mark first; it is no part of the first line.
    if (f.pos == 0 && StartsWithByteOrderMark(f.fd)) f.pos = 3;
    QByteArray line;
    while (PeekByte(f) >= 0) {
        // Take the cached run up to the next line end in one piece.
        const qsizetype offset = static_cast<qsizetype>(f.pos - f.cacheStart);
        const char* begin = f.cache.constData() + offset;
        const char* end = f.cache.constData() + f.cache.size();
        const char* stop = begin;
        while (stop != end && *stop != '\r' && *stop != '\n') ++stop;
        line.append(begin, stop - begin);
        f.pos += stop - begin;
        if (stop == end) continue;
        ++f.pos;
        if (*stop == '\r' && PeekByte(f) == '\n') ++f.pos;  // a CR LF ends the line once
        break;
    }
    return FromAnsi(line);
}

bool Eof(int fileNumber) {
    OpenFile& f = Get(fileNumber);
    return f.pos >= SizeOf(f);
}

int64_t Lof(int fileNumber) { return SizeOf(Get(fileNumber)); }

int64_t Seek(int fileNumber) { return Get(fileNumber).pos + 1; }

void Seek(int fileNumber, int64_t position) {
    OpenFile& f = Get(fileNumber);
    if (position < 1) Raise(63);
    f.pos = position - 1;
}

QByteArray GetBytes(int fileNumber, int64_t count) {
    OpenFile& f = Get(fileNumber);
    if (count < 0) Raise(5);
    if (f.mode == OpenMode::Output || f.mode == OpenMode::Append) Raise(54);
    return ReadUpTo(f, count);
}

QString InputText(int fileNumber, int64_t count) {
    OpenFile& f = Get(fileNumber);
    if (count < 0) Raise(5);
    if (f.mode == OpenMode::Output || f.mode == OpenMode::Append) Raise(54);
    if (count > SizeOf(f) - f.pos) Raise(62);
    return FromAnsi(ReadUpTo(f, count));
}

void PutBytes(int fileNumber, const QByteArray& bytes) {
    OpenFile& f = Get(fileNumber);
    WriteAll(f, bytes.constData(), bytes.size());
}

QString PathOf(int fileNumber) { return Get(fileNumber).path; }

int OpenFileDescriptor(const std::string& nativePath, int flags, mode_t mode, FileKinds kinds) {
    // A name that must be new (O_EXCL) is refused by the open itself when it is there.
    if (!(flags & O_EXCL)) {
        struct stat before {};
        const int looked = (flags & O_NOFOLLOW) ? ::lstat(nativePath.c_str(), &before) : ::stat(nativePath.c_str(), &before);
        if (looked == 0 && !S_ISLNK(before.st_mode) && !TakesKind(before.st_mode, kinds)) {
            errno = RefusalOf(before.st_mode);
            return -1;
        }
    }
    int fd;
    do {
        fd = ::open(nativePath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!TakesKind(st.st_mode, kinds)) err = RefusalOf(st.st_mode);
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    // A regular file reads and writes as it always did; a device keeps not blocking.
    if (S_ISREG(st.st_mode) && !(flags & O_NONBLOCK)) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

int64_t FileLen(const QString& path) {
    const QString target = PathToOpen(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(NativePath(target).c_str(), &st) != 0) Raise(53);
    return S_ISDIR(st.st_mode) ? 0 : st.st_size;
}

Date FileDateTime(const QString& path) {
    const QString target = PathToOpen(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(NativePath(target).c_str(), &st) != 0) Raise(53);
    return FromTimeT(st.st_mtime);
}

void Kill(const QString& pathOrPattern) {
    QString folder, name;
    SplitFolderAndName(pathOrPattern, folder, name);
    if (name.isEmpty()) Raise(53);
    if (HasWildcard(name)) {
        KillPattern(folder, name);
        return;
    }
    const QString target = PathToOpen(pathOrPattern);
    struct stat st {};
    if (::lstat(NativePath(target).c_str(), &st) != 0) RaiseErrno(errno, ErrnoContext::OpenExisting, target);
    if (S_ISDIR(st.st_mode)) Raise(75);
    Unlink(target);
}

void MkDir(const QString& path) {
    const QString p = NormalizeSeparators(path);
    if (p.isEmpty()) Raise(75);
    if (::mkdir(NativePath(p).c_str(), 0777) != 0) RaiseErrno(errno, ErrnoContext::MakeFolder, p);
}

void RmDir(const QString& path) {
    const QString target = PathToOpen(path);
    if (target.isEmpty()) Raise(76);
    if (::rmdir(NativePath(target).c_str()) != 0) RaiseErrno(errno, ErrnoContext::RemoveFolder, target);
}

QString CurDir() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) RaiseErrno(errno);
        buf.resize(buf.size() * 2);
    }
    return FromNativePath(buf.data());
}

void ChDir(const QString& path) {
    const QString target = PathToOpen(path);
    if (target.isEmpty()) Raise(76);
    if (::chdir(NativePath(target).c_str()) != 0) {
        const int err = errno;
        Raise(err == ENOENT ? 76 : ErrorFromErrno(err, ErrnoContext::OpenExisting, target));
    }
}

}  // namespace rt
