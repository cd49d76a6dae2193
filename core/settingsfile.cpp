// cSHAREDSettings: the settings file. One line per setting, in the store's order: the
// name upper-cased, a comma and the value as the sequential print statement writes it
// (" 2376 ", "-1 ", text unchanged), each line ended by CR LF. A save writes the whole
// new file beside the old one and renames it into place, so a failure part-way (a full
// disk, a crash) leaves the previous file as it was. Where the folder takes no new file
// or no rename, the file is written in place as before.
#include "core/settings.h"

#include "core/datesubs.h"
#include "core/delay.h"
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/showerror.h"
#include "core/trap.h"
#include "platform/forms/msgbox.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/shutdownhold.h"
#include "platform/runtime/strings.h"
#include "platform/win32/drives.h"
#include "platform/win32/staging.h"

#include <QStringList>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace settings_file {
QString LineErrorText(int number, const QString& line, const QString& file);
}

namespace {

using win32::staging::FolderOf;
using win32::staging::NameOf;

const QString kReadOnlyRefusal = QStringLiteral(" is read only, can't change it to read write, can't update it");
const QString kReadOnlyMessage =
    QStringLiteral("Your settings file is read-only and I can't change it. Save cancelled.");
// The proxy password is only scrambled, not encrypted: it stays out of error reports.
const QString kPasswordKey = QStringLiteral("PROXYPWD");
const QString kPasswordMask = QStringLiteral("***");
// How often Retry after a full disk writes again within one save.
constexpr int kDiskFullRetries = 5;

// --- Loading -------------------------------------------------------------------------

struct ParsedLine {
    QString name;   // as in the file, blanks included
    QString value;  // everything after the first comma, untrimmed
};

// Nothing for a line without a comma or with a name of blanks only.
std::optional<ParsedLine> parseLine(const QString& line) {
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) return std::nullopt;
    ParsedLine parsed{line.left(comma), line.mid(comma + 1)};
    if (rt::Trim(parsed.name).isEmpty()) return std::nullopt;
    return parsed;
}

bool isWord(const rt::Variant& value, const QString& word, const QString& localeWord) {
    const QString text = rt::UCase(rt::Trim(value.CStr()));
    return text == word || text == localeWord;
}

// The words for True and False become the stored Booleans -1 and 0; numbers stay text.
rt::Variant loadedValue(const QString& text) {
    cSharedDateSubs& locale = modFW::DateSubs();
    rt::Variant value = text;
    if (isWord(value, QStringLiteral("FALSE"), locale.FalseStr())) value = rt::Variant::Integer(0);
    if (isWord(value, QStringLiteral("TRUE"), locale.TrueStr())) value = rt::Variant::Integer(-1);
    return value;
}

// The loading runs under the busy pointer; the reporter wants the normal one.
void reportLineError(const rt::Error& err, const QString& line, const QString& file) {
    modFW::Subs().NormalMouse();
    modFW::ShowError().ShowErr(settings_file::LineErrorText(err.Number, line, file), QString());
    modFW::Subs().BusyMouse();
}

// One step of taking a line apart: a failure is reported and the loading goes on with
// the next step.
template <class F>
bool loaderStep(const QString& line, const QString& file, F&& step) {
    try {
        std::forward<F>(step)();
        return true;
    } catch (...) {
        reportLineError(AsError(std::current_exception()), line, file);
        return false;
    }
}

QString masked(const QString& line) {
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0 || rt::UCase(rt::Trim(line.left(comma))) != kPasswordKey) return line;
    return line.left(comma + 1) + kPasswordMask;
}

// --- Saving: the file's bytes --------------------------------------------------------

QByteArray fileContent(const rt::Collection& settings) {
    QString text;
    for (int i = 1; i <= settings.Count(); ++i) {
        const auto setting = settings.Item(i).As<cSHAREDSetting>();
        if (!setting) rt::Raise(13);
        text += rt::UCase(setting->KeyName) + u',' + rt::PrintForm(setting->KeyValue) + QStringLiteral("\r\n");
    }
    return rt::ToAnsi(text);
}

// --- Saving: one attempt -------------------------------------------------------------

// Refused: the read-only step refused the file and said so.
enum class Outcome { Written, Refused, NotOpened, Failed };

struct Attempt {
    Outcome outcome = Outcome::Written;
    rt::Error error{0};
};

// The path as the numbered-file route opens it for output: the exact name when it
// exists, else a unique match without regard to case, else the exact name.
QString targetPath(const QString& file) {
    const QString exact = rt::NormalizeSeparators(win32::MapDrivePath(file));
    struct stat st {};
    if (::lstat(rt::NativePath(exact).c_str(), &st) == 0) return exact;
    const QString resolved = rt::ResolveExistingPath(exact);
    return resolved.isEmpty() ? exact : resolved;
}

// Where the bytes go: through a symbolic link to its file, so that the link stays.
std::string realTarget(const QString& target) {
    const std::string native = rt::NativePath(target);
    char buffer[PATH_MAX];
    if (::realpath(native.c_str(), buffer)) return buffer;
    return native;
}

// A file that cannot be opened for writing, as the run time numbers it.
Attempt notOpened(int err, const QString& path) {
    return {Outcome::NotOpened, rt::Error(rt::ErrorFromErrno(err, rt::ErrnoContext::General, path))};
}

// The read-only step of opening for output: the attribute is cleared, or the file is
// refused with an immediate log line.
bool refusedAsReadOnly(const QString& file) {
    cSharedFileSubs& files = modFW::FileSubs();
    if (!files.FileExists(file) || !files.isReadonly(file) || files.MakeReadWrite(file)) return false;
    LogEventTrapped(file + kReadOnlyRefusal);  // a save must not fail on its log line
    return true;
}

// An existing file must take writing (access rights, an immutable flag), though its
// new content arrives by rename: a file that could not be written is left alone.
// Nothing, or why it cannot be written.
std::optional<Attempt> refusesWriting(const std::string& native, const QString& target) {
    const int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return notOpened(errno, target);
    ::close(fd);
    return std::nullopt;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    off_t at = 0;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, data, left, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        at += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The proxy password is only scrambled: a file that holds it is readable by its owner
// alone, also when the old file was open to others.
bool holdsPassword(const QByteArray& content) {
    const QByteArray line = rt::ToAnsi(kPasswordKey) + ',';
    return content.startsWith(line) || content.contains("\r\n" + line);
}

// The new file takes the old one's mode, owner and attribute bits; a new file is the
// user's alone. The owner is kept where this process may (as root).
bool takeOver(int fd, const std::optional<struct stat>& old, const std::string& oldPath, bool ownerOnly) {
    if (!old || ownerOnly) {
        if (::fchmod(fd, 0600) != 0) return false;
        if (!old) return true;
    } else if (::fchmod(fd, old->st_mode & 07777) != 0) {
        return false;
    }
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) (void)::fchown(fd, old->st_uid, old->st_gid);
    char attrib[256];
    const ssize_t n = ::getxattr(oldPath.c_str(), "user.DOSATTRIB", attrib, sizeof attrib);
    if (n > 0) (void)::fsetxattr(fd, "user.DOSATTRIB", attrib, static_cast<size_t>(n), 0);
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);  // the rename is done; a folder that cannot sync changes nothing
    ::close(fd);
}

bool isDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// --- Saving: temporary files ---------------------------------------------------------

// A temporary file of a save is named "." + the settings file's name + "." + six
// letters or digits, and is locked for as long as its save runs. One that is found
// unlocked belongs to a save that was killed part-way.
constexpr size_t kTempSuffix = 6;

std::string tempPrefix(const std::string& name) { return "." + name + "."; }

bool isTempName(const std::string& entry, const std::string& prefix) {
    if (entry.size() != prefix.size() + kTempSuffix || entry.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (!std::isalnum(c)) return false;
    }
    return true;
}

// Removes the temporary files that killed saves left in the folder: the user's own
// regular files of that name that no running save holds.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const std::string prefix = tempPrefix(name);
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        if (isTempName(e->d_name, prefix)) stale.emplace_back(e->d_name);
    }
    for (const std::string& entry : stale) {
        const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, now {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            (void)::unlinkat(dirFd, entry.c_str(), 0);
        ::close(fd);  // releases the lock
    }
    ::closedir(dir);
}

std::string randomSuffix() {
    static std::mt19937_64 generator{std::random_device{}()};
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (size_t i = 0; i < kTempSuffix; ++i) out += letters[generator() % (sizeof letters - 1)];
    return out;
}

// The new content's file while it is written: unnamed (O_TMPFILE) where the file system
// allows it, so that a save killed part-way leaves nothing behind; else named as above.
struct TempFile {
    int fd = -1;
    std::string name;  // the path it has in the folder; "" while unnamed
    int error = 0;     // why none could be made
};

TempFile makeTemporary(const std::string& folder, const std::string& name) {
    TempFile t;
    t.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (t.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string path = folder + "/" + tempPrefix(name) + std::string(kTempSuffix, 'X');
        t.fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (t.fd >= 0) t.name = path;
    }
    if (t.fd < 0) {
        t.error = errno;
        return t;
    }
    (void)::flock(t.fd, LOCK_EX);  // marks it as the file of a running save
    return t;
}

// Gives an unnamed temporary file a name: `path` itself when `exclusive` (there is no
// file to replace), else a fresh temporary name. False with errno when it cannot.
bool linkTemporary(TempFile& t, const std::string& folder, const std::string& base, const std::string& path,
                   bool exclusive) {
    const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
    const auto link = [&](const std::string& to) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != ENOENT) return false;  // without /proc, the descriptor itself (needs privilege)
        return ::linkat(t.fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0;
    };
    if (exclusive) {
        if (!link(path)) return false;
        t.name = path;
        return true;
    }
    for (int tries = 0; tries < 100; ++tries) {
        const std::string candidate = folder + "/" + tempPrefix(base) + randomSuffix();
        if (link(candidate)) {
            t.name = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// A temporary file that did not go into place: its name goes, and where the folder
// keeps even that (an append-only folder), its content does.
void discard(TempFile& t) {
    if (!t.name.empty() && ::unlink(t.name.c_str()) != 0) (void)::ftruncate(t.fd, 0);
    ::close(t.fd);
    t.fd = -1;
}

// The old way, for a folder that takes no new file or refuses the rename (a folder of
// someone else's, a shared sticky folder): the existing file is written where it is.
// Room for the whole new content is taken first, holes of the old file included, so a
// full disk refuses before a byte of the old content changes.
Attempt writeInPlace(const std::string& real, const QString& target, const QByteArray& content, bool exists) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(real.c_str(), flags, 0600);
    if (fd < 0) return notOpened(errno, target);
    // Closed to others before the password goes in (a file of someone else's that we
    // may only write keeps its mode: that is its owner's choice).
    if (holdsPassword(content)) (void)::fchmod(fd, 0600);
    bool ok = true;
    int err = 0;
    struct stat st {};
    const off_t oldSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    // The file keeps its length meanwhile, so a save killed before its first write
    // leaves the old bytes exactly. A file system that cannot reserve (no fallocate) is
    // written as before.
    if (!content.isEmpty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, content.size()) != 0 && isDiskFull(errno)) {
        ok = false;
        err = errno;
        (void)::ftruncate(fd, oldSize);  // gives back what the refused reservation took past the end
    }
    if (ok && !(writeAll(fd, content) && ::ftruncate(fd, content.size()) == 0 &&
                (::fsync(fd) == 0 || errno == EINVAL))) {
        ok = false;
        err = errno;
    }
    if (::close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        err = errno;
    }
    if (!ok) return {Outcome::Failed, rt::Error(rt::ErrorFromErrno(err))};
    return {Outcome::Written};
}

// The complete new file in a temporary file of the same folder, synced, then renamed
// over the old one. A failure while writing it removes it and leaves the old file; a
// folder that takes no temporary file or no rename gets the file written in place.
Attempt writeOnce(const QString& file, const QByteArray& content) {
    if (refusedAsReadOnly(file)) return {Outcome::Refused};
    const QString target = targetPath(file);
    const std::string real = realTarget(target);
    const std::string name = NameOf(real);
    if (name.empty()) return notOpened(ENOENT, target);
    const std::string folder = FolderOf(real);
    std::optional<struct stat> old;
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0) {
        if (std::optional<Attempt> refused = refusesWriting(real, target)) return *refused;
        old = st;
    } else {
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) return notOpened(errno, target);  // no reason to write in place
    }
    removeStaleTemporaries(folder, name);
    TempFile temp = makeTemporary(folder, name);
    if (temp.fd < 0) {
        if (isDiskFull(temp.error)) return {Outcome::Failed, rt::Error(rt::ErrorFromErrno(temp.error))};
        return writeInPlace(real, target, content, old.has_value());
    }
    if (!(takeOver(temp.fd, old, real, holdsPassword(content)) && writeAll(temp.fd, content) && (::fsync(temp.fd) == 0 || errno == EINVAL))) {
        const int err = errno;
        discard(temp);
        return {Outcome::Failed, rt::Error(rt::ErrorFromErrno(err))};
    }
    bool placed = false;
    if (temp.name.empty() && !old) {
        placed = linkTemporary(temp, folder, name, real, true);  // a new file appears whole
        if (placed) temp.name.clear();
    }
    if (!placed && (!temp.name.empty() || linkTemporary(temp, folder, name, real, false)))
        placed = ::rename(temp.name.c_str(), real.c_str()) == 0;
    if (placed) {
        temp.name.clear();  // it is the settings file now
        ::close(temp.fd);
        syncFolder(folder);
        return {Outcome::Written};
    }
    discard(temp);
    return writeInPlace(real, target, content, old.has_value());
}

// --- Saving: the failure branches ----------------------------------------------------

// The file system that ran full, as its mount point; a path with a drive letter names
// its drive.
QString diskOf(const QString& file) {
    if (file.size() >= 2 && file[1] == u':') return modFW::FileSubs().DriveOnly(file);
    char buffer[PATH_MAX];
    struct stat st {};
    if (!::realpath(FolderOf(realTarget(targetPath(file))).c_str(), buffer) || ::stat(buffer, &st) != 0)
        return modFW::FileSubs().DriveOnly(file);
    std::string folder = buffer;
    while (folder != "/") {
        const std::string parent = FolderOf(folder);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        folder = parent;
    }
    return rt::FromNativePath(folder);
}

QString diskFullMessage(const QString& file) {
    return QStringLiteral("You've run out of disk space on drive ") + diskOf(file) + QStringLiteral(":") + u'\r' +
           QStringLiteral("Please clear some space and then click Retry, else click Cancel to abort.");
}

void reportSaveError(const rt::Error& err) {
    modFW::ShowError().ShowErr(QString::number(err.Number) + QStringLiteral(" - ") + err.Description +
                                   QStringLiteral(" in SaveSettings"),
                               QString());
}

// The one log line of a save that did not happen, naming the file: a box or a report
// may have said it already, but at a logout nobody sees those (message boxes answer
// themselves then), and a log that cannot be written puts its lines on the error output.
void logNotSaved(const rt::Error& err, const QString& file) {
    LogTrappedAs(err, QStringLiteral(") - the settings were not saved to ") + file, QStringLiteral("SaveSettings"),
                 QStringLiteral("cSHAREDSettings"));
}

// Writes until the file is in place or a branch ends the save. An access error makes
// the file writable and writes once more; a full disk asks, a bounded number of times.
bool writeWithRetries(const QString& file, const QByteArray& content) {
    int diskFullRetries = kDiskFullRetries;
    bool accessRetried = false;
    for (;;) {
        const Attempt attempt = writeOnce(file, content);
        if (attempt.outcome == Outcome::Written) return true;
        if (attempt.outcome == Outcome::Refused) return false;  // its line names the file
        const rt::Error& err = attempt.error;
        if (attempt.outcome == Outcome::NotOpened) {
            logNotSaved(err, file);
            return false;
        }
        if (err.Number == 75 || err.Number == 52) {
            if (!accessRetried && modFW::FileSubs().MakeReadWrite(file)) {
                accessRetried = true;
                continue;
            }
            forms::MsgBox(kReadOnlyMessage, forms::vbOKOnly);
            logNotSaved(err, file);
            return false;
        }
        if (err.Number == 61) {
            if (diskFullRetries == 0 ||
                forms::MsgBox(diskFullMessage(file), forms::vbRetryCancel) != forms::vbRetry) {
                logNotSaved(err, file);
                return false;
            }
            --diskFullRetries;
            continue;
        }
        reportSaveError(err);
        logNotSaved(err, file);
        return false;
    }
}

}  // namespace

namespace settings_file {

// The error reporter's text for a line that failed to load.
QString LineErrorText(int number, const QString& line, const QString& file) {
    return QStringLiteral("Error ") + QString::number(number) + QStringLiteral(" in setting file. Line: ") +
           masked(line) + QStringLiteral(" of ") + file;
}

}  // namespace settings_file

void cSHAREDSettings::LoadSettings(const QString& SettingsFile) {
    DeleteAllSettings();
    cSharedFileSubs& files = modFW::FileSubs();
    if (!files.FileExists(SettingsFile)) return;
    QString text;
    files.ReadTextFile(SettingsFile, text);  // a file that cannot be read gives no line
    // One line at a time: a list of every line of a large file (empty lines included)
    // would take many times the file's size.
    rt::LineReader lines(text);
    QString line;
    while (lines.Next(line)) {
        std::optional<ParsedLine> parsed;
        loaderStep(line, SettingsFile, [&] { parsed = parseLine(line); });
        if (!parsed) continue;
        rt::Variant value = parsed->value;
        loaderStep(line, SettingsFile, [&] { value = loadedValue(parsed->value); });
        loaderStep(line, SettingsFile, [&] { AddSetting(parsed->name, value); });
    }
}

bool cSHAREDSettings::SaveSettings(const QString& SettingsFile) {
    const rt::ShutdownHold saving;  // a termination request's forced end waits for the save
    QByteArray content;
    try {
        // Every line is made before the file is touched.
        content = fileContent(*settings_);
    } catch (...) {
        const rt::Error err = AsError(std::current_exception());
        reportSaveError(err);
        logNotSaved(err, SettingsFile);
        return false;
    }
    return writeWithRetries(SettingsFile, content);
}
