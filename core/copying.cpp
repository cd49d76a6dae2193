// cSharedFileSubs: copying and moving files, and copying folder trees.
//
// A copy never touches the old destination until the new one is complete: it is
// written aside (win32::CopyTarget: an unnamed file of the destination's folder, or a
// hidden one that the next copy removes should this one be killed) and takes the
// destination's place only when it has succeeded. Only where the folder takes no new
// file is the user's own destination written where it is, once the room is taken;
// such a copy that fails after its first byte leaves that file part-overwritten. The
// copy carries the source's permission bits and its exact modification time.
#include "core/filesubs.h"

#include "core/copyprogress.h"
#include "core/delay.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/progress.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"
#include "platform/win32/copy.h"
#include "platform/win32/drives.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kModule = QStringLiteral("cFile");
const QString kMissingSource = QStringLiteral(" doesn't exist, can't copy it");
const QString kReadOnlyRefusal = QStringLiteral(" is read only, can't change it to read write, can't update it");
const QString kSameFile = QStringLiteral(" is the file itself, can't copy it onto itself");
const QString kNotAFile = QStringLiteral(" isn't a regular file, can't copy it");
const QString kFolderUnreadable = QStringLiteral(" can't be read, can't copy what it holds");
const QString kFolderSeen = QStringLiteral(" leads to a folder copied already, not copied again");
const QString kNotCopied = QStringLiteral(" couldn't be copied to ");
const QString kWrittenAlready = QStringLiteral(": that is a file this copy has written already");
// The block-by-block copy moves this much per read and write, and reports (event,
// drawing, pump) once this much more has been copied.
constexpr int64_t kChunk = 256000;
constexpr int64_t kReportEvery = 1500000;
// More files than a 16-bit count holds stop a folder copy before it starts.
constexpr int kMostFilesInFolderCopy = 32767;

QString local(const QString& path) { return win32::MapDrivePath(path); }

// The path a copy reads: the existing file (found without regard to case when the
// exact name is missing), else the name as given.
std::string sourcePath(const QString& path) {
    const QString resolved = rt::ResolveExistingPath(local(path));
    return rt::NativePath(resolved.isEmpty() ? local(path) : resolved);
}

// The path a copy writes: the exact name when something is there, else one that
// differs from it only in case, else the exact name.
std::string destinationPath(const QString& path) {
    const std::string exact = rt::NativePath(local(path));
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    const QString resolved = rt::ResolveExistingPath(local(path));
    return resolved.isEmpty() ? exact : rt::NativePath(resolved);
}

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The run time's number for a file that could not be opened: a missing one is 53
// when its folder is there and 76 when not.
int openErrorNumber(int err, const std::string& path) {
    struct stat st {};
    if (err == ENOENT) return ::stat(rt::FolderOf(path).c_str(), &st) == 0 ? 53 : 76;
    return rt::ErrorFromErrno(err, rt::ErrnoContext::OpenExisting);
}

// Whether two paths lead to one file (a link, another case of the name, the same
// path): copying it onto itself would destroy it.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The read-only step before a copy: an existing file gets its owner's write
// permission. A symbolic link is replaced by the copy, so its target is left as it is.
bool makeWritable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
    return mode == (st.st_mode & 07777) || ::chmod(path.c_str(), mode) == 0;
}

// Reads up to `count` bytes; fewer only at the end of the file. -1 with errno.
ssize_t readFully(int fd, char* data, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, data + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool writeFully(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The folders of a path below `root` (names joined by "/"), made where missing; a
// failure is logged as the folder creation logs it, and the copy then fails on its own.
void makeFolders(const std::string& root, const std::string& relativeFolder) {
    std::string path = root;
    size_t start = 0;
    while (start < relativeFolder.size()) {
        size_t end = relativeFolder.find('/', start);
        if (end == std::string::npos) end = relativeFolder.size();
        if (end > start) {
            path += relativeFolder.substr(start, end - start) + '/';
            if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
                LogTrapped(rt::Error(rt::ErrorFromErrno(errno, rt::ErrnoContext::MakeFolder)),
                           QStringLiteral("MkMissingDir"), kModule);
                return;
            }
        }
        start = end + 1;
    }
}

// How many refusals the copies have logged themselves, so that a folder copy can tell
// a failure that was said from one that was not.
int refusalsLogged = 0;

void logRefusal(const QString& line) {
    ++refusalsLogged;
    LogEventTrapped(line);
}

// The files of a tree, as paths below its root (names joined by "/", each name exactly
// as the file system holds it): depth first, in every folder the files of its
// sub-folders before its own, in the order the file system gives. A link is followed;
// a folder reached a second time (a link back to a parent would lead round for ever)
// is not entered again. What is left out is said through `skipped`.
struct TreeListing {
    std::string root;  // ends in "/"
    std::function<void()> pump;
    std::function<void(std::string relative, const QString& tail)> skipped;
    std::set<std::pair<dev_t, ino_t>> entered;

    void folder(const std::string& relative, std::vector<std::string>& out) {
        const std::string path = root + relative;
        struct stat self {};
        if (::stat(path.c_str(), &self) == 0 && !entered.insert({self.st_dev, self.st_ino}).second) {
            skipped(relative, kFolderSeen);
            return;
        }
        DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
        if (!dir) {
            skipped(relative, errno == ENOENT ? kMissingSource : kFolderUnreadable);
            return;
        }
        std::vector<std::string> subFolders, ownFiles;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            const bool isFolder = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            (isFolder ? subFolders : ownFiles).push_back(relative + name);
            errno = 0;
        }
        const bool readWhole = errno == 0;
        ::closedir(dir);
        for (const std::string& sub : subFolders) folder(sub + '/', out);
        for (std::string& file : ownFiles) out.push_back(std::move(file));
        if (!readWhole) skipped(relative, kFolderUnreadable);
        pump();
    }
};

// The files a folder copy has written, so that it never replaces one of them. Where
// the destination ignores case (exFAT, NTFS through FUSE), "a.txt" and "A.TXT" of the
// source, or "Sub/f.txt" and "sub/f.txt", are one file there; so are two names that
// lead through a link to one folder.
class WrittenFiles {
public:
    explicit WrittenFiles(std::string root) : root_(std::move(root)) {}

    void add(const std::string& relative) {
        struct stat st {};
        if (::lstat((root_ + relative).c_str(), &st) == 0) identities_.insert({st.st_dev, st.st_ino});
        names_.insert(rt::FoldCase(rt::FromNativePath(relative)));
    }

    // Whether writing `relative` would replace a file written before.
    bool holds(const std::string& relative) const {
        struct stat st {};
        if (::lstat((root_ + relative).c_str(), &st) != 0) return false;
        if (identities_.count({st.st_dev, st.st_ino})) return true;
        // FUSE may give each spelling of a name its own inode number: a name that
        // differs only in case from one written, and that the file system found under
        // another name than its own, is that file.
        return names_.count(rt::FoldCase(rt::FromNativePath(relative))) && foundUnderAnotherName(relative);
    }

private:
    // Whether a name along `relative` is missing from its folder's listing.
    bool foundUnderAnotherName(const std::string& relative) const {
        std::string folder = root_;
        size_t start = 0;
        while (start < relative.size()) {
            size_t end = relative.find('/', start);
            if (end == std::string::npos) end = relative.size();
            const std::string name = relative.substr(start, end - start);
            const std::optional<bool> listed = rt::FolderListsName(folder, name);
            if (!listed) return false;
            if (!*listed) return true;
            folder += name + '/';
            start = end + 1;
        }
        return false;
    }

    std::string root_;
    std::set<std::pair<dev_t, ino_t>> identities_;
    std::set<QString> names_;
};

}  // namespace

bool cSharedFileSubs::CopyFile(const QString& Sourcefilename, const QString& DestFilename,
                               forms::PictureBox* StatusBar) {
    bool result = false;
    TrapStep("CopyFile", kModule, [&] { result = CopyFileWithRetCode(Sourcefilename, DestFilename, StatusBar) == 0; });
    return result;
}

bool cSharedFileSubs::CopyFileIfNewer(const QString& Sourcefilename, const QString& DestFilename) {
    bool result = false;
    TrapStep("CopyFileIfNewer", kModule, [&] {
        if (FileDate(Sourcefilename).serial > FileDate(DestFilename).serial)
            result = CopyFile(Sourcefilename, DestFilename, nullptr);
    });
    return result;
}

bool cSharedFileSubs::MoveFile(const QString& Sourcefilename, const QString& DestFilename) {
    bool result = false;
    // The move never replaces an existing destination, so it leaves one as it is
    // (its attributes included).
    TrapStep("MoveFile", kModule, [&] { result = win32::MoveFileA(local(Sourcefilename), local(DestFilename)) != 0; });
    return result;
}

cSharedFileSubs::CopyProgressRoutine cSharedFileSubs::AddressOfProc(CopyProgressRoutine routine) { return routine; }

bool cSharedFileSubs::CopyFileExWithProgress(const std::string& source, const std::string& destination,
                                             bool withProgress) {
    const win32::LPPROGRESS_ROUTINE routine =
        withProgress ? AddressOfProc(&mSharedCopyProgress::CopyProgressRoutine) : nullptr;
    CopyFileSize = 0;
    CopyFileProgress = 0;
    int32_t data = 0;
    win32::BOOL cancel = win32::FALSE;
    return win32::CopyFileExNative(source, destination, routine, &data, &cancel, win32::COPY_FILE_RESTARTABLE) == 1;
}

int32_t cSharedFileSubs::CopyFileWithRetCode(const QString& Sourcefilename, const QString& DestFilename,
                                             forms::PictureBox* StatusBar) {
    copyStatusBar_ = StatusBar;
    QString dest = DestFilename;
    try {
        if (FileOnly(dest).isEmpty() && !dest.isEmpty()) dest = AddSlashIfMissing(dest) + FileOnly(Sourcefilename);
        if (!FileExists(Sourcefilename)) {
            LogEventTrapped(Sourcefilename + kMissingSource);
            return 53;
        }
        return CopyNative(sourcePath(Sourcefilename), destinationPath(dest), Sourcefilename, dest);
    } catch (...) {
        return rt::AsError(std::current_exception()).Number;
    }
}

// The copy once both names are known. The texts name the files in log lines and events.
int32_t cSharedFileSubs::CopyNative(const std::string& source, const std::string& destination,
                                    const QString& sourceText, const QString& destinationText) {
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A pipe or a device is no file to copy (and opening one may wait for ever).
        logRefusal(sourceText + kMissingSource);
        return 53;
    }
    if (sameFile(source, destination)) {
        logRefusal(destinationText + kSameFile);
        return 1;
    }
    if (!makeWritable(destination)) {
        logRefusal(destinationText + kReadOnlyRefusal);
        return 75;
    }
    // Both ways give the copy the source's exact modification time themselves.
    if (osInfo().IsWindowsNT()) return CopyFileExWithProgress(source, destination, true) ? 0 : 1;
    return BlockCopy(source, destination, sourceText, destinationText);
}

// Block by block: the figures in bytes, the Progress event, the bar and the pump after
// every six blocks.
int32_t cSharedFileSubs::BlockCopy(const std::string& source, const std::string& destination,
                                   const QString& sourceText, const QString& destinationText) {
    const auto fallbackCopy = [&]() -> int32_t {
        return win32::CopyFileExNative(source, destination, nullptr, nullptr, nullptr, 0) ? 0 : 1;
    };
    CopyFileSize = 0;
    CopyFileProgress = 0;
    int in = -1;
    win32::CopyTarget target;
    try {
        in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (in < 0) rt::Raise(openErrorNumber(errno, source));
        struct stat st {};
        if (::fstat(in, &st) != 0) rt::RaiseErrno(errno);
        if (!S_ISREG(st.st_mode)) rt::Raise(75);  // put there since it was looked at
        // The event's figures are 32-bit: a size they cannot express takes the plain copy.
        int64_t length = st.st_size;
        if (length > std::numeric_limits<int32_t>::max()) {
            ::close(in);
            return fallbackCopy();
        }
        CopyFileSize = static_cast<double>(length);
        if (const int err = target.Open(destination, st, true, true)) rt::Raise(openErrorNumber(err, destination));
        const int out = target.Descriptor();

        std::vector<char> block(static_cast<size_t>(std::min(length, kChunk)));
        // One block; false when the source ended before it (it shrank meanwhile).
        const auto move = [&](int64_t count) {
            const ssize_t got = readFully(in, block.data(), static_cast<size_t>(count));
            if (got < 0) rt::RaiseErrno(errno);
            if (!writeFully(out, block.data(), static_cast<size_t>(got))) rt::RaiseErrno(errno);
            return got == count;
        };
        int64_t done = 0, sinceReport = 0;
        bool whole = true;
        while (whole && length - done > kChunk) {
            whole = move(kChunk);
            if (!whole) break;
            done += kChunk;
            sinceReport += kChunk;
            CopyFileProgress = static_cast<double>(done);
            if (sinceReport >= kReportEvery) {
                if (Progress) Progress(destinationText, static_cast<int32_t>(done), static_cast<int32_t>(length));
                if (copyStatusBar_)
                    progress().ShowProgressString(copyStatusBar_, static_cast<double>(done),
                                                  static_cast<double>(length), sourceText, 0, 0);
                pump().RegularDoEvents();
                sinceReport = 0;
            }
        }
        if (whole && length - done > 0) whole = move(length - done);
        // The files of /proc and /sys hold more than their size says (nothing, or a
        // page): what follows it is copied too, to the end of the file.
        if (whole) {
            block.resize(static_cast<size_t>(kChunk));
            while (move(kChunk)) {
            }
        }
        length = ::lseek(out, 0, SEEK_CUR);
        ::close(in);
        in = -1;
        if (const int err = target.Finish(st, length)) rt::RaiseErrno(err);  // a full disk may show only here
        return 0;
    } catch (...) {
        const rt::Error err = rt::AsError(std::current_exception());
        if (in >= 0) ::close(in);
        // What was written aside goes. A copy that wrote into the old destination where
        // it is (the folder takes no new file) leaves it part-overwritten: its old bytes
        // cannot be brought back.
        target.Abandon();
        if (err.Number != 52) return err.Number;
        try {
            return fallbackCopy();
        } catch (...) {
            return rt::AsError(std::current_exception()).Number;
        }
    }
}

void cSharedFileSubs::CopyFolder(const QString& SourceFolder, const QString& DestFolder, const QString&, rt::Date) {
    // The extension list and the date are taken and not applied: every file is copied.
    const QString base = AddSlashIfMissing(SourceFolder);
    const std::string sourceRoot = withSlash(sourcePath(base));
    // The tree is walked here on the names as the file system gives them: a name is
    // never read back as path text, so a "\" in it stays part of it.
    std::vector<std::string> items;
    TreeListing listing{sourceRoot, [&] { pump().RegularDoEvents(); },
                        [&](std::string relative, const QString& tail) {
                            if (!relative.empty() && relative.back() == '/') relative.pop_back();
                            TrapStep("CopyFolder", kModule, [&] {
                                modFW::Logging().LogEvent(base + rt::FromNativePath(relative) + tail, false);
                            });
                        },
                        {}};
    listing.folder(std::string(), items);
    if (items.size() > static_cast<size_t>(kMostFilesInFolderCopy)) rt::Raise(6);
    const QString targetText = AddSlashIfMissing(DestFolder);
    std::string targetRoot;
    std::optional<WrittenFiles> written;
    for (const std::string& relative : items) {
        const QString item = rt::FromNativePath(relative);
        const size_t slash = relative.rfind('/');
        if (targetRoot.empty()) {
            MkMissingDir(targetText);
            targetRoot = withSlash(destinationPath(targetText));
            written.emplace(targetRoot);
        }
        if (slash != std::string::npos) makeFolders(targetRoot, relative.substr(0, slash));
        const std::string from = sourceRoot + relative;
        const QString fromText = base + item;
        const QString toText = targetText + item;
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0) {
            // A link that leads nowhere, or a file gone since the listing.
            TrapStep("CopyFolder", kModule, [&] { modFW::Logging().LogEvent(fromText + kMissingSource, false); });
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            TrapStep("CopyFolder", kModule, [&] { modFW::Logging().LogEvent(fromText + kNotAFile, false); });
            continue;
        }
        if (written->holds(relative)) {
            TrapStep("CopyFolder", kModule, [&] {
                modFW::Logging().LogEvent(fromText + kNotCopied + toText + kWrittenAlready, false);
            });
            continue;
        }
        TrapStep("CopyFile", kModule, [&] {
            copyStatusBar_ = nullptr;
            const int refusalsBefore = refusalsLogged;
            const int32_t code = CopyNative(from, targetRoot + relative, fromText, toText);
            if (code == 0) written->add(relative);
            // A refusal has said so already; any other failure is said here, so that a
            // file the copy leaves out never goes without a word.
            if (code != 0 && refusalsLogged == refusalsBefore)
                modFW::Logging().LogEvent(fromText + kNotCopied + toText + QStringLiteral(" (") +
                                              QString::number(code) + u')',
                                          false);
        });
    }
}
