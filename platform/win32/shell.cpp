#include "platform/win32/shell.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/paths.h"
#include "platform/win32/children.h"
#include "platform/win32/drives.h"

#include <QByteArray>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace win32 {

namespace {

// What the shell hands back for an accepted item: any value above 32 will do.
constexpr intptr_t kHandedOn = 42;
constexpr intptr_t kOutOfResources = 0;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
ShellExecuteFn& hook() {
    static ShellExecuteFn fn;
    return fn;
}

intptr_t Fail(intptr_t code) {
    SetLastError(static_cast<DWORD>(code));
    return code;
}

// ---- The item as text ---------------------------------------------------------------

// Every enclosing pair: the launcher adds one pair to lines its users often quote too.
QString StripEnclosingQuotes(const QString& s) {
    qsizetype from = 0, to = s.size();
    while (to - from >= 2 && s[from] == u'"' && s[to - 1] == u'"') {
        ++from;
        --to;
    }
    return s.mid(from, to - from);
}

// A scheme needs two or more characters, so a drive ("C:") is never taken for one.
// Looked at character by character: the text may hold bytes kept from a file that a
// pattern match would refuse (and then find no scheme).
bool HasScheme(const QString& s) {
    auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (s.isEmpty() || !letter(s[0].unicode())) return false;
    qsizetype i = 1;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-') break;
    }
    return i >= 2 && i < s.size() && s[i] == u':';
}

bool StartsWithDrive(const QString& s) {
    return s.size() >= 2 && s[1] == u':' && s[0].isLetter() && s[0].unicode() < 128;
}

bool HasSeparator(const QString& s) { return s.contains(u'/') || s.contains(u'\\'); }

// A mail link goes out percent-encoded (blanks as %20, valid %XX kept), as mail
// programs expect; other addresses go out as written.
QByteArray AddressArgument(const QString& address) {
    if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        return QUrl(address, QUrl::TolerantMode).toEncoded();
    return rt::ToAnsi(address);
}

// ---- Local paths --------------------------------------------------------------------

// The paths here are local ones already, "\" turned into "/" where it separates: a "\"
// left in one (a name that exists as written, a current folder's name) is a character.
std::string Native(const QString& path) {
    return rt::LiteralPath(path);
}

bool StatPath(const QString& path, struct stat& st) { return ::stat(Native(path).c_str(), &st) == 0; }

bool IsFolder(const QString& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

QString CurrentFolder() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return QStringLiteral("/");
        buf.resize(buf.size() * 2);
    }
    return rt::FromNativePath(buf.data());
}

QString Join(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The folder that holds a path ("/" for the root's own entries).
QString ParentOf(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The path as it exists: exactly, else matched without regard to case; "" when missing.
// A link that leads nowhere counts as missing.
// `st` receives the found path's status, which callers use instead of asking again.
QString Existing(const QString& path, struct stat& st) {
    if (StatPath(path, st)) return path;
    const QString found = rt::ResolveExistingPath(path);
    return !found.isEmpty() && StatPath(found, st) ? found : QString();
}

QString Existing(const QString& path) {
    struct stat st {};
    return Existing(path, st);
}

// The working folder as an absolute local folder, or "" when it is none (a web
// address's folder part, a folder that does not exist): the item then still opens.
QString LocalFolder(const std::optional<QString>& directory) {
    if (!directory || directory->isEmpty() || directory->contains(QChar(0)) || HasScheme(*directory)) return {};
    QString folder = rt::NormalizeSeparators(MapDrivePath(*directory));
    if (StartsWithDrive(folder)) return {};  // a drive letter with no volume behind it
    if (!folder.startsWith(u'/')) folder = Join(CurrentFolder(), folder);
    struct stat st {};
    const QString found = Existing(folder, st);
    return !found.isEmpty() && S_ISDIR(st.st_mode) ? found : QString();
}

// `st` is the path's status, as just looked up.
bool IsExecutable(const QString& path, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    const std::string native = Native(path);
    if (::access(native.c_str(), X_OK) != 0) return false;
    // Files of FAT or NTFS volumes all carry the execute bit: only programs count.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n >= 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

// The search path: PATH, or where PATH is unset the system's default one (as execvp
// looks: confstr's, "/bin:/usr/bin").
QString SearchPath() {
    if (const char* path = std::getenv("PATH")) return rt::FromNativePath(path);
    const size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return QStringLiteral("/bin:/usr/bin");
    std::string fallback(size, '\0');
    ::confstr(_CS_PATH, fallback.data(), size);
    return rt::FromNativePath(fallback.c_str());
}

// A program name looked up in the absolute folders of the search path (an empty or
// relative entry would make the current folder decide what runs).
QString FindOnPath(const QString& name, bool programsOnly) {
    for (const QString& folder : SearchPath().split(u':', Qt::SkipEmptyParts)) {
        if (!folder.startsWith(u'/')) continue;
        const QString candidate = Join(folder, name);
        struct stat st {};
        if (!StatPath(candidate, st) || !S_ISREG(st.st_mode)) continue;
        if (programsOnly ? IsExecutable(candidate, st) : ::access(Native(candidate).c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// ---- Starting the child -------------------------------------------------------------

struct Child {
    std::string program;            // absolute path
    std::vector<std::string> args;  // argv, the program's name first
    std::string folder;             // "" keeps this process's current folder
};

intptr_t CodeOfExecError(int err) {
    switch (err) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ETXTBSY: return SE_ERR_SHARE;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL: return SE_ERR_BADFORMAT;
    case ENOMEM:
    case E2BIG: return SE_ERR_OOM;
    default: return kOutOfResources;
    }
}

// Whether this process could make the folder its current one (what the child does
// first), so that a refused folder reads as a path problem, not as the program's.
bool CanEnter(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), X_OK) == 0;
}

// The child is ours and nothing waits for it: it runs in a session of its own (it
// outlives us and ignores our terminal's signals), with default signal handling, an
// empty signal mask, no input from our terminal and none of our descriptors, in its
// working folder. posix_spawn returns only once the exec has happened or failed, so a
// failure comes back here as its error; the ended child is reaped later without
// blocking.
intptr_t StartDetached(const Child& c) {
    std::vector<char*> argv;
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return Fail(kOutOfResources);
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return Fail(kOutOfResources);
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (err == 0) err = posix_spawnattr_setsigdefault(&attr, &all);  // ignored ones would survive exec
    if (err == 0) err = posix_spawnattr_setsigmask(&attr, &none);
    if (err == 0) err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (err == 0 && !c.folder.empty()) err = posix_spawn_file_actions_addchdir_np(&actions, c.folder.c_str());
    pid_t pid = 0;
    if (err == 0) err = posix_spawn(&pid, c.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // A child whose exec failed has ended already; it is reaped all the same.
    if (pid > 0) WatchChild(pid);
    if (err == 0) return kHandedOn;
    if (!c.folder.empty() && !CanEnter(c.folder)) return Fail(SE_ERR_PNF);
    return Fail(CodeOfExecError(err));
}

Child MakeChild(const QString& program, const QString& folder) {
    Child c;
    c.program = Native(program);
    c.args.push_back(c.program);
    c.folder = folder.isEmpty() ? std::string() : Native(folder);
    return c;
}

// The default handler: xdg-open with one argument, which never reads as an option.
intptr_t OpenWithDefaultHandler(QByteArray argument, const QString& folder) {
    const QString opener = FindOnPath(QStringLiteral("xdg-open"), false);
    if (opener.isEmpty()) return Fail(SE_ERR_NOASSOC);
    if (argument.startsWith('-')) argument.prepend("./");
    Child c = MakeChild(opener, folder);
    c.args.emplace_back(argument.constData(), static_cast<size_t>(argument.size()));
    return StartDetached(c);
}

intptr_t StartProgram(const QString& program, const std::optional<QString>& parameters, const QString& folder) {
    Child c = MakeChild(program, folder);
    if (parameters) {
        for (const QString& arg : SplitParameters(*parameters)) {
            const QByteArray bytes = rt::ToAnsi(arg);
            c.args.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    return StartDetached(c);
}

// A local item: its absolute, existing path, or the code for a missing one.
struct Resolved {
    QString path;
    intptr_t error = 0;
    bool fromPath = false;  // a bare program name found on PATH
    struct stat status {};  // the found path's
};

Resolved ResolveItem(const QString& item, const QString& folder) {
    if (StartsWithDrive(item) && DriveRoot(item[0].toUpper()).isEmpty()) return {{}, SE_ERR_PNF};
    const bool bare = !HasSeparator(item) && !StartsWithDrive(item);
    // A bare name may be a document of the working folder. A path with a folder part is
    // the current folder's: the working folder a task line gives is that folder part
    // already, and joining the two would name the folder twice.
    const QString base = bare && !folder.isEmpty() ? folder : CurrentFolder();
    const auto inBase = [&](const QString& p) { return p.startsWith(u'/') ? p : Join(base, p); };
    const QString path = inBase(rt::NormalizeSeparators(MapDrivePath(item)));
    Resolved resolved;
    // A name that exists as it is written is that name: "\" is a character of names
    // here (a listing's entry is one name).
    if (const QString literal = inBase(MapDrivePath(item)); literal != path && StatPath(literal, resolved.status))
        resolved.path = literal;
    else
        resolved.path = Existing(path, resolved.status);
    // The current folder is not on PATH here: a bare name starts only a program of PATH,
    // never one that happens to lie in the folder the launcher was started from.
    const bool strayProgram = bare && !resolved.path.isEmpty() && IsExecutable(resolved.path, resolved.status);
    if (!resolved.path.isEmpty() && !strayProgram) return resolved;
    if (bare) {
        const QString program = FindOnPath(item, true);
        if (!program.isEmpty()) return {program, 0, true};
    }
    if (strayProgram) return {{}, SE_ERR_FNF};
    struct stat st {};
    if (::stat(Native(path).c_str(), &st) != 0 && errno == EACCES) return {{}, SE_ERR_ACCESSDENIED};
    // Windows tells a missing file in an existing folder from a missing folder.
    return {{}, IsFolder(Existing(ParentOf(path))) ? SE_ERR_FNF : SE_ERR_PNF};
}

bool IsDefaultVerb(const std::optional<QString>& operation) {
    if (!operation || operation->isEmpty()) return true;
    return operation->compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0 ||
           operation->compare(QStringLiteral("explore"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList SplitParameters(const QString& parameters) {
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    const qsizetype n = parameters.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = parameters[i];
        if ((ch == u' ' || ch == u'\t') && !quoted) {
            if (inArg) args << current;
            current.clear();
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (ch == u'\\') {
            qsizetype j = i;
            while (j < n && parameters[j] == u'\\') ++j;
            const qsizetype count = j - i;
            if (j < n && parameters[j] == u'"') {
                current += QString(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++j;
                }
            } else {
                current += QString(count, u'\\');
            }
            i = j;
        } else if (ch == u'"') {
            if (quoted && i + 1 < n && parameters[i + 1] == u'"') {
                current += u'"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current += ch;
            ++i;
        }
    }
    if (inArg) args << current;
    return args;
}

void SetShellExecuteForTests(ShellExecuteFn fn) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hook() = std::move(fn);
}

namespace {

intptr_t Execute(HWND owner, const std::optional<QString>& operation, const QString& file,
                 const std::optional<QString>& parameters, const std::optional<QString>& directory, int showCommand,
                 bool documentOnly) {
    ShellExecuteFn replacement;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        replacement = hook();
    }
    if (replacement) return replacement(owner, operation, file, parameters, directory, showCommand);

    if (!IsDefaultVerb(operation)) return Fail(SE_ERR_NOASSOC);
    const QString item = StripEnclosingQuotes(file);
    // A name holding a NUL names nothing that can exist; cut at the NUL it would name
    // another item.
    if (item.isEmpty() || item.contains(QChar(0))) return Fail(SE_ERR_FNF);
    if (parameters && parameters->contains(QChar(0))) return Fail(SE_ERR_FNF);
    const QString folder = LocalFolder(directory);
    if (HasScheme(item)) return OpenWithDefaultHandler(AddressArgument(item), folder);

    const Resolved target = ResolveItem(item, folder);
    if (target.path.isEmpty()) return Fail(target.error);
    if (documentOnly) {
        if (target.fromPath) return Fail(SE_ERR_FNF);  // a program's name is no document
        return OpenWithDefaultHandler(rt::ToAnsi(target.path), folder);
    }
    if (target.fromPath || IsExecutable(target.path, target.status))
        return StartProgram(target.path, parameters, folder);
    return OpenWithDefaultHandler(rt::ToAnsi(target.path), folder);
}

}  // namespace

intptr_t ShellExecuteA(HWND owner, const std::optional<QString>& operation, const QString& file,
                       const std::optional<QString>& parameters, const std::optional<QString>& directory,
                       int showCommand) {
    return Execute(owner, operation, file, parameters, directory, showCommand, false);
}

intptr_t ShellOpenDocumentA(HWND owner, const QString& file, const std::optional<QString>& directory) {
    return Execute(owner, QStringLiteral("open"), file, std::nullopt, directory, SW_SHOWNORMAL, true);
}

}  // namespace win32
