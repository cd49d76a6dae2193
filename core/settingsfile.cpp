// cSHAREDSettings: the settings file. One line per setting, in the store's order: the
// name upper-cased, a comma and the value as the sequential print statement writes it
// (" 2376 ", "-1 ", text unchanged), each line ended by CR LF. A save writes the whole
// new file beside the old one, staged as copies and downloads are, and renames it into
// place once it is on the disk, so a failure part-way (a full disk, a crash, a power
// cut) leaves the previous file as it was. Where the folder takes no new file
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
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace settings_file {
QString LineErrorText(int number, const QString& line, const QString& file);
}

namespace {

using rt::FolderOf;
using rt::NameOf;

const QString kModule = QStringLiteral("cSHAREDSettings");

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
// user's alone. The owner is kept where this process may (as root). A mode the file
// system cannot keep (FAT mounted for everyone) is no failure.
bool takeOver(int fd, const std::optional<struct stat>& old, const std::string& oldPath, bool ownerOnly) {
    if (!old || ownerOnly) {
        if (::fchmod(fd, 0600) != 0 && !win32::staging::NotKept(errno)) return false;
        if (!old) return true;
    } else if (::fchmod(fd, old->st_mode & 07777) != 0 && !win32::staging::NotKept(errno)) {
        return false;
    }
    if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Best effort: only the owner or root may give the file back to its owner.
    }
    char attrib[256];
    const ssize_t n = ::getxattr(oldPath.c_str(), "user.DOSATTRIB", attrib, sizeof attrib);
    if (n > 0) (void)::fsetxattr(fd, "user.DOSATTRIB", attrib, static_cast<size_t>(n), 0);
    return true;
}

bool isDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

Attempt failed(int err) { return {Outcome::Failed, rt::Error(rt::ErrorFromErrno(err))}; }

// The old way, for a folder that takes no new file or refuses the rename (a folder of
// someone else's, a shared sticky folder): the existing file is written where it is,
// once the room for the whole new content is known to be there (the old file's holes
// and a file system that copies on write included), so a full disk refuses before a
// byte of the old content changes.
Attempt writeInPlace(const std::string& real, const QString& target, const QByteArray& content, bool exists) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exists ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(real.c_str(), flags, 0600);
    if (fd < 0) return notOpened(errno, target);
    // Closed to others before the password goes in (a file of someone else's that we
    // may only write keeps its mode: that is its owner's choice).
    if (holdsPassword(content)) (void)::fchmod(fd, 0600);
    // The file keeps its length until the room is known, so a refused save leaves the
    // old bytes exactly.
    int err = win32::staging::ReserveInPlace(fd, content.size());
    if (err == 0 && !(writeAll(fd, content) && ::ftruncate(fd, content.size()) == 0)) err = errno;
    if (err == 0) err = win32::staging::SyncData(fd);
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) return failed(err);
    return {Outcome::Written};
}

// The complete new file staged in the same folder (win32::StagedFile: unnamed where the
// file system allows it, else under a staging name that a later save reclaims when a
// save is killed part-way), synced, then renamed over the old one. A failure while
// writing it removes it and leaves the old file; a folder that takes no new file or no
// rename gets the file written in place.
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
    win32::StagedFile staged;
    if (const int err = staged.Open(real, true)) {
        if (isDiskFull(err)) return failed(err);
        return writeInPlace(real, target, content, old.has_value());
    }
    const int fd = staged.Descriptor();
    if (!(takeOver(fd, old, real, holdsPassword(content)) && writeAll(fd, content))) return failed(errno);
    if (const int err = staged.Finish(win32::StagedFile::kModeAsSet, nullptr)) {
        // The bytes did not reach the disk; else the folder refused the new name.
        if (isDiskFull(err) || err == EIO) return failed(err);
        staged.Abandon();
        return writeInPlace(real, target, content, old.has_value());
    }
    return {Outcome::Written};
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
    // A failing step of taking a line apart is reported and the loading goes on with
    // the next step.
    const auto lineError = [&](const rt::Error& err, const QString&, const QString&) {
        reportLineError(err, line, SettingsFile);
    };
    while (lines.Next(line)) {
        std::optional<ParsedLine> parsed;
        TrapStep("LoadSettings", kModule, [&] { parsed = parseLine(line); }, lineError);
        if (!parsed) continue;
        rt::Variant value = parsed->value;
        TrapStep("LoadSettings", kModule, [&] { value = loadedValue(parsed->value); }, lineError);
        TrapStep("LoadSettings", kModule, [&] { AddSetting(parsed->name, value); }, lineError);
    }
}

bool cSHAREDSettings::SaveSettings(const QString& SettingsFile) {
    const rt::ShutdownHold saving;  // a termination request's forced end waits for the save
    QByteArray content;
    // Every line is made before the file is touched.
    const bool made = TrapStep("SaveSettings", kModule, [&] { content = fileContent(*settings_); },
                               [&](const rt::Error& err, const QString&, const QString&) {
                                   reportSaveError(err);
                                   logNotSaved(err, SettingsFile);
                               });
    if (!made) return false;
    return writeWithRetries(SettingsFile, content);
}
