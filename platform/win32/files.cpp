/*
 * Provides Windows-style file queries on a POSIX file system. Wildcard searches, single-name
 * lookups, attributes, file identity, short names and conversions between FILETIME and SYSTEMTIME
 * are all covered. Each FindFirst call resolves the path and compiles the last component into
 * DOS-rule tokens. It then opens the folder and registers a Search under a new handle in a
 * mutex-guarded map, which FindNextFileA advances and FindClose erases. Attributes combine what
 * the statx mode bits and the name say with bits kept as hex text in the "user.DOSATTRIB" extended
 * attribute. In a names-only search that attribute is read only when the found data's attributes
 * are first converted to a DWORD.
 */
#include "platform/win32/files.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"
#include "platform/win32/drives.h"
#include "platform/win32/localpaths.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

using local::ErrorFromErrno;
using local::LocalPath;
// Holds the extra DOS bits as "0x" hex text followed by NUL.
constexpr const char* kDosAttribName = "user.DOSATTRIB";
// Only these four bits are ever read from or written to the attribute blob.
constexpr DWORD kDosBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11644473600LL;
// A FILETIME tick is 100 ns, so a second has ten million of them.
constexpr int64_t kTicksPerSecond = 10000000LL;
// The largest value a signed 64-bit integer holds; larger FILETIMEs are rejected.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;

// "a/b/c" gives "c"; with no slash, lastIndexOf returns -1 and the whole path is returned.
QString LastComponent(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives the current folder ".".
QString ParentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// "Path not found" when the folder above is missing too, as Windows tells them apart.
int MissingError(const QString& path) {
    // E.g. "/home/u/missing.txt" with /home/u present gives ERROR_FILE_NOT_FOUND, and "/nope/x"
    // gives ERROR_PATH_NOT_FOUND.
    const QString parent = rt::ResolveExistingPath(ParentOf(path));
    struct stat st {};
    if (!parent.isEmpty() && ::stat(rt::NativePath(parent).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// Follows symbolic links; a dangling link still reports the link itself.
bool StatAt(int dirFd, const char* name, struct statx* out) {
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // Asks for birth time as well; AT_NO_AUTOMOUNT keeps the lookup from mounting an automount
    // point.
    if (statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT, mask, out) == 0) return true;
    // Only ENOENT may be a dangling link, so only that error earns a second, non-following try.
    if (errno != ENOENT) return false;
    return statx(dirFd, name, AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, mask, out) == 0;
}

// The attribute blob begins with the bits as "0x.." text ending in NUL, in the old
// and in the newer versioned form alike.
DWORD ReadDosAttrib(const std::string& nativePath) {
    char buffer[256];
    // Leaves one byte for the terminator written below; -1 (no blob or an error) and reads too
    // short for "0x" plus a digit give 0.
    const ssize_t n = getxattr(nativePath.c_str(), kDosAttribName, buffer, sizeof buffer - 1);
    if (n <= 2) return 0;
    buffer[n] = '\0';
    if (buffer[0] != '0' || (buffer[1] != 'x' && buffer[1] != 'X')) return 0;
    // strtoul stops at the NUL, so bytes after the text are ignored; the mask drops any bit
    // outside kDosBits.
    return DWORD(std::strtoul(buffer + 2, nullptr, 16)) & kDosBits;
}

bool IsDotName(const QString& name) {
    // ".profile" counts as hidden, but "." and ".." do not.
    return name.startsWith('.') && name != QLatin1String(".") && name != QLatin1String("..");
}

// What the mode bits and the name say, without the attribute blob.
DWORD BasicAttributesOf(const struct statx& st, bool dotName) {
    DWORD attributes = 0;
    if (S_ISDIR(st.stx_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // A named pipe, a socket or a device node: found, but no file to read.
    if (S_ISFIFO(st.stx_mode) || S_ISSOCK(st.stx_mode) || S_ISCHR(st.stx_mode) || S_ISBLK(st.stx_mode))
        attributes |= FILE_ATTRIBUTE_DEVICE;
    // Read-only only when nobody may write, e.g. 0444 gives it and 0644 does not.
    if ((st.stx_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (dotName) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

DWORD Combined(DWORD basic, DWORD blob) {
    const DWORD attributes = basic | blob;
    // NORMAL is reported only when no other bit is set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD AttributesOf(const struct statx& st, const QString& name, const std::string& nativePath) {
    return Combined(BasicAttributesOf(st, IsDotName(name)), ReadDosAttrib(nativePath));
}

bool IsDotName(const char* raw) {
    // The same rule on the raw entry name without building a QString; raw[2] is read only after
    // raw[1] is known to be '.', so the terminator is never passed.
    return raw[0] == '.' && !(raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'));
}

FILETIME ToFileTime(uint64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(ticks >> 32);
    return ft;
}

uint64_t TicksOf(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromTimestamp(const struct statx_timestamp& ts) {
    // Times before 1601 clamp to tick 0; e.g. the Unix epoch gives 11644473600 * 10^7 ticks, and
    // tv_nsec / 100 drops any remainder below 100 ns.
    const int64_t seconds = ts.tv_sec + kEpochDifferenceSeconds;
    if (seconds < 0) return ToFileTime(0);
    return ToFileTime(uint64_t(seconds) * kTicksPerSecond + ts.tv_nsec / 100);
}

// The fields that come from the entry's status; the attributes are set by the caller.
void FillFromStatus(const struct statx& st, const QString& name, WIN32_FIND_DATAA* data) {
    const bool hasBirth = (st.stx_mask & STATX_BTIME) != 0;
    // File systems that report no birth time give the last write time as the creation time.
    data->ftCreationTime = FromTimestamp(hasBirth ? st.stx_btime : st.stx_mtime);
    data->ftLastAccessTime = FromTimestamp(st.stx_atime);
    data->ftLastWriteTime = FromTimestamp(st.stx_mtime);
    // Folders report size 0, whatever the directory entry's own size.
    const uint64_t size = S_ISDIR(st.stx_mode) ? 0 : st.stx_size;
    data->nFileSizeHigh = DWORD(size >> 32);
    data->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
    data->cFileName = name;
    data->cAlternateFileName.clear();
}

void FillFindData(const struct statx& st, const QString& name, const std::string& nativePath,
                  WIN32_FIND_DATAA* data) {
    data->dwFileAttributes = AttributesOf(st, name, nativePath);
    FillFromStatus(st, name, data);
}

// ---- The wildcard rules of the last component ----------------------------------

enum class Kind { Literal, Star, DosStar, DosQm, DosDot };
struct Token {
    Kind kind;
    // Used only by Literal tokens.
    char32_t ch = 0;
};

bool HasWildcards(const QString& name) { return name.contains('*') || name.contains('?'); }

// Windows rewrites the pattern before matching: "*.*" is "*"; "?" matches one
// character but none just before a dot or the end; a "*" before a dot stops at the
// name's last dot; a dot before a wildcard or at the end also matches the end.
std::vector<Token> CompilePattern(const QString& pattern) {
    std::vector<Token> tokens;
    // Only the exact text "*.*" becomes a plain star; "*.*.*" goes through the token rules.
    if (pattern == QLatin1String("*.*")) return {Token{Kind::Star}};
    // Pattern and name both go through FoldedCodePoints, so they are compared in the same form.
    const std::u32string p = rt::FoldedCodePoints(pattern);
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t next = i + 1 < p.size() ? p[i + 1] : 0;
        // E.g. "*.txt" gives DosStar then the literals '.', 't', 'x', 't', while "a?." gives
        // Literal a, DosQm, DosDot.
        if (p[i] == U'?')
            tokens.push_back({Kind::DosQm});
        else if (p[i] == U'*')
            tokens.push_back({next == U'.' ? Kind::DosStar : Kind::Star});
        else if (p[i] == U'.' && (next == 0 || next == U'?' || next == U'*'))
            tokens.push_back({Kind::DosDot});
        else
            tokens.push_back({Kind::Literal, p[i]});
    }
    return tokens;
}

// Matches a name against tokens by memoized recursion over (token index, name position), so each
// pair is computed once even with many stars.
class Matcher {
public:
    Matcher(const std::vector<Token>& tokens, const QString& name)
        : tokens_(tokens), name_(rt::FoldedCodePoints(name)),
          memo_((tokens.size() + 1) * (name_.size() + 1), -1) {
        lastDot_ = name_.rfind(U'.');
    }
    bool Matches() { return At(0, 0); }

private:
    bool At(size_t t, size_t n) {
        // Row t, column n of the flat memo table.
        signed char& seen = memo_[t * (name_.size() + 1) + n];
        if (seen < 0) seen = Compute(t, n) ? 1 : 0;
        return seen == 1;
    }

    bool Compute(size_t t, size_t n) {
        const size_t end = name_.size();
        // All tokens used: a match only if the name is used up too.
        if (t == tokens_.size()) return n == end;
        const Token& token = tokens_[t];
        switch (token.kind) {
        case Kind::Literal: return n < end && name_[n] == token.ch && At(t + 1, n + 1);
        case Kind::Star:
            // Tries every split, from an empty run to the rest of the name.
            for (size_t k = n; k <= end; ++k)
                if (At(t + 1, k)) return true;
            return false;
        case Kind::DosStar: {
            // E.g. "*.txt" on "a.b.txt": the last dot is at 3, so the star tries lengths 0 to 3
            // and matches at 3; with no dot at or after n, it acts as a plain star.
            const size_t limit = (lastDot_ != std::u32string::npos && lastDot_ >= n) ? lastDot_ : end;
            for (size_t k = n; k <= limit; ++k)
                if (At(t + 1, k)) return true;
            return false;
        }
        case Kind::DosQm:
            // At a dot or the end, '?' matches nothing, so "ab?" matches both "ab" and "abc".
            if (n == end || name_[n] == U'.') return At(t + 1, n);
            return At(t + 1, n + 1);
        case Kind::DosDot:
            // E.g. "a." matches the name "a" as well as "a.".
            if (n == end) return At(t + 1, n);
            return name_[n] == U'.' && At(t + 1, n + 1);
        }
        return false;
    }

    // Held by reference, so a Matcher must not outlive its token vector; Advance builds one per
    // entry and drops it at once.
    const std::vector<Token>& tokens_;
    std::u32string name_;
    std::vector<signed char> memo_;
    size_t lastDot_ = std::u32string::npos;
};

// ---- Searches --------------------------------------------------------------------

struct Search {
    DIR* dir = nullptr;         // null for a one-name lookup
    std::shared_ptr<const std::string> folder;  // native folder path, for the attribute blob
    std::vector<Token> pattern;
    bool everyName = false;     // "*" or "*.*": no name needs matching
    bool skipDots = false;      // the root folder has no "." or ".." entries
    bool namesOnly = false;     // FindFirstFileNamesA: the entry's own status only when needed
    // Advance closes the stream and nulls it at the end of a listing, so this closes only a search
    // abandoned midway.
    ~Search() {
        if (dir) closedir(dir);
    }
};

std::mutex& searchMutex() {
    static std::mutex m;
    return m;
}

// Owns every open search by handle; FindClose erasing an entry destroys its Search.
std::map<HANDLE, std::unique_ptr<Search>>& searches() {
    static std::map<HANDLE, std::unique_ptr<Search>> table;
    return table;
}

HANDLE Register(std::unique_ptr<Search> search) {
    // Raised under the lock below, by 4 for each search.
    static HANDLE next = 0x1000;
    std::lock_guard<std::mutex> lock(searchMutex());
    next += 4;
    searches()[next] = std::move(search);
    return next;
}

// The next entry of a wildcard search that matches, in the order readdir gives.
bool Advance(Search& search, WIN32_FIND_DATAA* data) {
    // A one-name lookup has no stream, so its next call finds nothing.
    if (!search.dir) return false;
    while (struct dirent* entry = readdir(search.dir)) {
        const char* raw = entry->d_name;
        const bool dots = std::string_view(raw) == "." || std::string_view(raw) == "..";
        if (dots && search.skipDots) continue;
        const QString name = rt::FromNativePath(raw);
        // everyName skips building a Matcher for each entry.
        if (!search.everyName && !Matcher(search.pattern, name).Matches()) continue;
        // The listing tells a folder from a plain file by itself; a link, or a file
        // system that does not say, needs the entry's status.
        if (search.namesOnly && (entry->d_type == DT_DIR || entry->d_type == DT_REG)) {
            // Names-only entries that are plain files or folders skip statx: times and sizes stay
            // zero and the blob is never read.
            DWORD basic = entry->d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : 0;
            if (IsDotName(raw)) basic |= FILE_ATTRIBUTE_HIDDEN;
            data->dwFileAttributes = Combined(basic, 0);
            data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime = ToFileTime(0);
            data->nFileSizeHigh = data->nFileSizeLow = 0;
            data->cFileName = name;
            data->cAlternateFileName.clear();
            return true;
        }
        struct statx st {};
        if (!StatAt(dirfd(search.dir), raw, &st)) continue;  // gone since readdir
        // The blob is not read here; SetFoundAttributes records the folder and entry name so that
        // the read waits for the first conversion to DWORD.
        SetFoundAttributes(data->dwFileAttributes, BasicAttributesOf(st, IsDotName(raw)), search.folder, raw);
        FillFromStatus(st, name, data);
        return true;
    }
    // Closing at the end frees the descriptor before FindClose is called.
    closedir(search.dir);
    search.dir = nullptr;
    return false;
}

bool IsRootFolder(const std::string& nativeFolder) {
    char resolved[PATH_MAX];
    // Compares the canonical path, so "/.." and links to "/" count as the root too.
    return realpath(nativeFolder.c_str(), resolved) && std::string_view(resolved) == "/";
}

HANDLE FindOne(const QString& path, WIN32_FIND_DATAA* data) {
    const QString resolved = rt::ResolveExistingPath(path);
    if (resolved.isEmpty()) {
        SetLastError(MissingError(path));
        return INVALID_HANDLE_VALUE;
    }
    const std::string native = rt::NativePath(resolved);
    struct statx st {};
    if (!StatAt(AT_FDCWD, native.c_str(), &st)) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(st, LastComponent(resolved), native, data);
    // Registered with no stream, so FindNextFileA on this handle reports ERROR_NO_MORE_FILES.
    return Register(std::make_unique<Search>());
}

HANDLE FindMatching(const QString& folder, const QString& pattern, WIN32_FIND_DATAA* data, bool namesOnly) {
    // ParentOf gives "." for a bare name; it is used as is, without resolution.
    const QString resolved = folder == QLatin1String(".") ? folder : rt::ResolveExistingPath(folder);
    if (resolved.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<Search>();
    const std::string folderPath = rt::NativePath(resolved);
    search->folder = std::make_shared<const std::string>(folderPath);
    search->dir = opendir(folderPath.c_str());
    if (!search->dir) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    search->pattern = CompilePattern(pattern);
    // True only for the single Star token that "*" and "*.*" compile to.
    search->everyName = search->pattern.size() == 1 && search->pattern[0].kind == Kind::Star;
    search->skipDots = IsRootFolder(folderPath);
    search->namesOnly = namesOnly;
    // On no match the Search is destroyed here, and its stream is already closed by Advance.
    if (!Advance(*search, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return Register(std::move(search));
}

// The path of an existing file or folder on disk, or "" with the last error set.
QString ResolveForAttributes(const QString& path) {
    QString local = LocalPath(path);
    bool wantFolder = false;
    // "dir/" loses its slashes but must then be a folder; "/" itself is kept because of size > 1.
    while (local.size() > 1 && local.endsWith('/')) {
        local.chop(1);
        wantFolder = true;
    }
    if (local.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    const QString resolved = rt::ResolveExistingPath(local);
    if (resolved.isEmpty()) {
        SetLastError(MissingError(local));
        return {};
    }
    struct stat st {};
    // E.g. "file.txt/" on a plain file gives ERROR_PATH_NOT_FOUND.
    if (wantFolder && (::stat(rt::NativePath(resolved).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    return resolved;
}

bool WriteDosAttrib(const std::string& nativePath, DWORD bits) {
    int rc;
    if (bits == 0) {
        rc = removexattr(nativePath.c_str(), kDosAttribName);
        // Clearing every bit when no blob exists counts as success.
        if (rc != 0 && errno == ENODATA) rc = 0;
    } else {
        // Writes the form ReadDosAttrib parses: "0x", lowercase hex digits and a NUL.
        const QByteArray text = "0x" + QByteArray::number(bits, 16) + '\0';
        rc = setxattr(nativePath.c_str(), kDosAttribName, text.constData(), size_t(text.size()), 0);
    }
    // File systems without user attributes keep only what the mode bits can say.
    if (rc != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) rc = 0;
    if (rc != 0) SetLastError(ErrorFromErrno(errno));
    return rc == 0;
}

// ---- Calendar arithmetic (proleptic Gregorian, days since 1970-01-01) ------------

unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // E.g. 1900 is not leap and 2000 is.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// A null pointer or a value above kLargestFileTime is invalid.
bool ValidFileTime(const FILETIME* ft) { return ft && TicksOf(*ft) <= kLargestFileTime; }

}  // namespace

void SetFoundAttributes(FindAttributes& attributes, DWORD basic, std::shared_ptr<const std::string> folder,
                        std::string name) {
    // Starts a lazy value: the blob counts as unread until the first conversion.
    attributes.basic_ = basic;
    attributes.blob_ = 0;
    attributes.blobPending_ = true;
    attributes.folder_ = std::move(folder);
    attributes.name_ = std::move(name);
}

FindAttributes::operator DWORD() const {
    if (!folder_) return basic_;  // a plain value, or one read in full already
    if (blobPending_) {
        // Cleared before the read, so every later conversion uses the cached blob_ even when the
        // read found nothing.
        blobPending_ = false;
        // A folder of "/" gives "/name" instead of "//name".
        blob_ = ReadDosAttrib(*folder_ == "/" ? "/" + name_ : *folder_ + "/" + name_);
    }
    return Combined(basic_, blob_);
}

namespace {

HANDLE FindFirst(const QString& pattern, WIN32_FIND_DATAA* data, bool namesOnly) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QString path = LocalPath(pattern);
    // Windows finds nothing for an empty pattern or one that names a folder by its
    // trailing separator.
    if (path.isEmpty() || path.endsWith('/')) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const QString name = LastComponent(path);
    // Only the last component may hold wildcards; a '*' in a folder part is taken literally.
    if (!HasWildcards(name)) return FindOne(path, data);
    return FindMatching(ParentOf(path), name, data, namesOnly);
}

}  // namespace

HANDLE FindFirstFileA(const QString& pattern, WIN32_FIND_DATAA* data) { return FindFirst(pattern, data, false); }

HANDLE FindFirstFileNamesA(const QString& pattern, WIN32_FIND_DATAA* data) { return FindFirst(pattern, data, true); }

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
    // The lock is held through Advance, so calls on any handle run one at a time.
    std::lock_guard<std::mutex> lock(searchMutex());
    const auto it = searches().find(search);
    if (it == searches().end() || !data) {
        SetLastError(it == searches().end() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Advance(*it->second, data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    std::lock_guard<std::mutex> lock(searchMutex());
    if (searches().erase(search) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(const QString& path) {
    const QString resolved = ResolveForAttributes(path);
    if (resolved.isEmpty()) return INVALID_FILE_ATTRIBUTES;
    const std::string native = rt::NativePath(resolved);
    struct statx st {};
    if (!StatAt(AT_FDCWD, native.c_str(), &st)) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, LastComponent(resolved), native);
}

DWORD GetFileAttributesExactA(const QString& path) {
    // MapDrivePath returns its input for paths without a mapped drive, so only an empty path
    // yields "".
    const QString exact = MapDrivePath(path);
    if (exact.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string native = rt::LiteralPath(exact);  // not NativePath, which reads "\" as "/"
    struct statx st {};
    if (!StatAt(AT_FDCWD, native.c_str(), &st)) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, LastComponent(exact), native);
}

// Fills the device and inode numbers of the path, following links, so two paths to one file (hard
// links too) give equal pairs.
BOOL GetFileIdentity(const QString& path, FILE_IDENTITY* identity) {
    if (!identity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const QString resolved = ResolveForAttributes(path);
    if (resolved.isEmpty()) return FALSE;
    struct stat st {};
    if (::stat(rt::NativePath(resolved).c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    identity->volume = uint64_t(st.st_dev);
    identity->index = uint64_t(st.st_ino);
    return TRUE;
}

BOOL SetFileAttributesA(const QString& path, DWORD attributes) {
    const QString resolved = ResolveForAttributes(path);
    if (resolved.isEmpty()) return FALSE;
    const std::string native = rt::NativePath(resolved);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // NORMAL counts only on its own; the folder bit cannot be set or cleared.
    const DWORD wanted = attributes & kDosBits;
    mode_t mode = st.st_mode & 07777;
    // E.g. 0644 with READONLY gives 0444; 0444 without it gives 0644, since only the owner's write
    // bit is added.
    if (wanted & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(0222);
    else
        mode |= S_IWUSR;
    // chmod runs only when the mode really changes.
    if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Read-only lives in the mode bits; a dotfile is hidden by its name, which stays.
    DWORD kept = wanted & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    // A dotfile is hidden by its name already, so its blob does not keep that bit.
    if (IsDotName(LastComponent(resolved))) kept &= ~FILE_ATTRIBUTE_HIDDEN;
    return WriteDosAttrib(native, kept) ? TRUE : FALSE;
}

DWORD GetShortPathNameA(const QString& longPath, QString* shortPath, DWORD bufferLength) {
    if (ResolveForAttributes(longPath).isEmpty()) return 0;
    // Short names equal long ones; the length counts ANSI bytes, not UTF-16 units.
    const DWORD length = DWORD(rt::ToAnsi(longPath).size());
    // A missing or small buffer gets the size needed with the NUL, e.g. 9 for an 8-byte path when
    // bufferLength is 8; on success the result is 8, without the NUL.
    if (!shortPath || length + 1 > bufferLength) return length + 1;
    *shortPath = longPath;
    return length;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!ValidFileTime(utc) || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = TicksOf(*utc);
    // Whole seconds are enough to look up the zone's offset for that moment.
    const time_t seconds = time_t(int64_t(ticks / kTicksPerSecond) - kEpochDifferenceSeconds);
    struct tm parts {};
    if (!localtime_r(&seconds, &parts)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // tm_gmtoff is seconds east of UTC, e.g. 3600 adds 3.6 * 10^10 ticks.
    const int64_t shifted = int64_t(ticks) + int64_t(parts.tm_gmtoff) * kTicksPerSecond;
    if (shifted < 0 || uint64_t(shifted) > kLargestFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = ToFileTime(uint64_t(shifted));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (!ValidFileTime(local) || !utc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = TicksOf(*local);
    const int64_t localSeconds = int64_t(ticks / kTicksPerSecond) - kEpochDifferenceSeconds;
    const uint64_t fraction = ticks % kTicksPerSecond;
    int year, month, day;
    // Floor division, so a local time one second before the epoch gives day -1 and second 86399.
    const int64_t days = localSeconds >= 0 ? localSeconds / 86400 : -((-localSeconds + 86399) / 86400);
    const int64_t secondOfDay = localSeconds - days * 86400;
    rt::CivilFromDays(days, year, month, day);
    struct tm parts {};
    parts.tm_year = int(year - 1900);
    parts.tm_mon = int(month) - 1;
    parts.tm_mday = int(day);
    parts.tm_hour = int(secondOfDay / 3600);
    parts.tm_min = int(secondOfDay / 60 % 60);
    parts.tm_sec = int(secondOfDay % 60);
    // -1 lets mktime choose whether daylight saving applies.
    parts.tm_isdst = -1;
    errno = 0;
    const time_t seconds = mktime(&parts);
    // -1 is also the valid time one second before the epoch, so it is an error only when errno was
    // set.
    if (seconds == time_t(-1) && errno != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t utcSeconds = int64_t(seconds) + kEpochDifferenceSeconds;
    if (utcSeconds < 0 || uint64_t(utcSeconds) > kLargestFileTime / kTicksPerSecond) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *utc = ToFileTime(uint64_t(utcSeconds) * kTicksPerSecond + fraction);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
    if (!ValidFileTime(ft) || !st) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = TicksOf(*ft);
    const int64_t seconds = int64_t(ticks / kTicksPerSecond) - kEpochDifferenceSeconds;
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t secondOfDay = seconds - days * 86400;
    int year, month, day;
    rt::CivilFromDays(days, year, month, day);
    st->wYear = uint16_t(year);
    st->wMonth = uint16_t(month);
    st->wDay = uint16_t(day);
    // In C++ days % 7 can be negative; +11 keeps it positive, e.g. day -1 gives (-1 + 11) % 7 = 3,
    // a Wednesday.
    st->wDayOfWeek = uint16_t(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
    st->wHour = uint16_t(secondOfDay / 3600);
    st->wMinute = uint16_t(secondOfDay / 60 % 60);
    st->wSecond = uint16_t(secondOfDay % 60);
    // Ticks below one millisecond are dropped.
    st->wMilliseconds = uint16_t(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
    // February 29 passes only when DaysInMonth finds a leap year.
    const bool valid = st && ft && st->wYear >= 1601 && st->wYear <= 30827 && st->wMonth >= 1 &&
                       st->wMonth <= 12 && st->wDay >= 1 && st->wDay <= DaysInMonth(st->wYear, st->wMonth) &&
                       st->wHour < 24 && st->wMinute < 60 && st->wSecond < 60 && st->wMilliseconds < 1000;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = rt::DaysFromCivil(st->wYear, st->wMonth, st->wDay);
    // E.g. 1970-01-01 00:00:00.500 gives days 0 and then (0 + 11644473600) * 10^7 + 5,000,000
    // ticks.
    const int64_t seconds = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    *ft = ToFileTime(uint64_t(seconds + kEpochDifferenceSeconds) * kTicksPerSecond +
                     uint64_t(st->wMilliseconds) * 10000);
    return TRUE;
}

}  // namespace win32
