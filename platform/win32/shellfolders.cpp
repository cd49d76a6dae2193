/*
 * Maps shell folder numbers through a fixed table to XDG and standard locations, builds item lists
 * from them, and copies paths into caller buffers as the ANSI calls fill them. The temp folder is
 * $TMPDIR or a per-user folder named by the effective uid, which is created and checked for type,
 * owner and mode before it is handed out. IsInTempFolder compares folders with their links
 * resolved, so a link on either side does not change the answer. The test base changes both the
 * path GetTempPathA makes and the one IsInTempFolder compares against.
 */
#include "platform/win32/shellfolders.h"

#include "platform/runtime/ansi.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// Where a CSIDL lives here: a standard location, a fixed XDG folder, or nowhere in the
// file system (a folder the shell only shows).
struct FolderMapping {
    int csidl;
    // Empty for virtual folders and for CSIDL_STARTUP, whose path folderPath builds from the
    // config location instead.
    std::optional<QStandardPaths::StandardLocation> location;
    bool virtualFolder;
};

constexpr auto kNoLocation = std::nullopt;

// Numbers absent here, such as CSIDL_WINDOWS or CSIDL_PROGRAM_FILES, find no mapping and give
// E_INVALIDARG; several numbers share one location.
const FolderMapping kFolders[] = {
    {CSIDL_DESKTOP, QStandardPaths::DesktopLocation, false},
    {CSIDL_DESKTOPDIRECTORY, QStandardPaths::DesktopLocation, false},
    {CSIDL_PERSONAL, QStandardPaths::DocumentsLocation, false},
    {CSIDL_MYDOCUMENTS, QStandardPaths::DocumentsLocation, false},
    {CSIDL_MYMUSIC, QStandardPaths::MusicLocation, false},
    {CSIDL_MYVIDEO, QStandardPaths::MoviesLocation, false},
    {CSIDL_MYPICTURES, QStandardPaths::PicturesLocation, false},
    {CSIDL_LOCAL_APPDATA, QStandardPaths::GenericDataLocation, false},
    {CSIDL_APPDATA, QStandardPaths::GenericConfigLocation, false},
    {CSIDL_INTERNET_CACHE, QStandardPaths::GenericCacheLocation, false},
    {CSIDL_FONTS, QStandardPaths::FontsLocation, false},
    {CSIDL_PROFILE, QStandardPaths::HomeLocation, false},
    {CSIDL_PROGRAMS, QStandardPaths::ApplicationsLocation, false},
    {CSIDL_STARTMENU, QStandardPaths::ApplicationsLocation, false},
    {CSIDL_STARTUP, kNoLocation, false},  // the XDG autostart folder
    {CSIDL_INTERNET, kNoLocation, true},
    {CSIDL_CONTROLS, kNoLocation, true},
    {CSIDL_PRINTERS, kNoLocation, true},
    {CSIDL_BITBUCKET, kNoLocation, true},
    {CSIDL_DRIVES, kNoLocation, true},
    {CSIDL_NETWORK, kNoLocation, true},
};

const FolderMapping* findMapping(int csidl) {
    for (const FolderMapping& m : kFolders)
        if (m.csidl == csidl) return &m;
    return nullptr;
}

// Called only for mappings that are not virtual.
QString folderPath(const FolderMapping& m) {
    if (m.location) return QStandardPaths::writableLocation(*m.location);
    // CSIDL_STARTUP: programs started at log-in.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

// Writes text and a NUL over the start of a caller's buffer, as the calls fill one.
void writeOver(QString* buffer, const QString& text) {
    const QString written = text + QChar(0);
    // The buffer is padded with blanks so the replace can cover it, and it never shrinks:
    // characters past the NUL remain.
    if (buffer->size() < written.size()) buffer->resize(written.size(), QLatin1Char(' '));
    buffer->replace(0, written.size(), written);
}

QString& privateTempBase() {
    // Stays empty unless SetPrivateTempBaseForTests sets it; empty means /tmp.
    static QString base;
    return base;
}

QString privateTempPath() {
    const QString base = privateTempBase().isEmpty() ? QStringLiteral("/tmp") : privateTempBase();
    // With no test base and uid 1000 this gives "/tmp/opalrun-1000".
    return withoutTrailingSlashes(base) + QStringLiteral("/opalrun-") + QString::number(geteuid());
}

// The path with every link resolved; "" when it does not exist.
std::string realPathOf(const QString& path) {
    char resolved[PATH_MAX];
    // realpath fails for a missing path, so callers get "" and treat it as not found.
    return ::realpath(rt::NativePath(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

// The user's own temp folder: made 0700 when missing; refused unless it is a real
// folder (not a link) owned by the user, which then gets its mode tightened.
std::optional<QString> privateTempFolder() {
    const uid_t uid = geteuid();
    const QString folder = privateTempPath();
    const std::string native = rt::NativePath(folder);
    // EEXIST lets an existing folder go on to the checks below.
    if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st {};
    // lstat, not stat, so a link at the name fails the folder test.
    if (lstat(native.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return std::nullopt;
    // The mode is changed only when group or other bits are set.
    if ((st.st_mode & 077) != 0 && chmod(native.c_str(), 0700) != 0) return std::nullopt;
    return folder;
}

}  // namespace

HRESULT SHGetSpecialFolderLocation(HWND hwndOwner, int nFolder, LPITEMIDLIST* ppidl) {
    (void)hwndOwner;
    if (ppidl == nullptr) return E_INVALIDARG;
    // Reset first so every failure leaves a null item list.
    ppidl->reset();
    const FolderMapping* m = findMapping(nFolder);
    if (m == nullptr) return E_INVALIDARG;
    auto item = std::make_shared<ITEMIDLIST>();
    item->csidl = nFolder;
    // A virtual folder gets an item list with no path, which SHGetPathFromIDListA then refuses.
    if (!m->virtualFolder) {
        const QString path = withoutTrailingSlashes(folderPath(*m));
        if (path.isEmpty() || !QFileInfo(path).isDir()) return E_FOLDER_NOT_FOUND;
        item->path = path;
    }
    *ppidl = std::move(item);
    return S_OK;
}

BOOL SHGetPathFromIDListA(const LPITEMIDLIST& pidl, QString* pszPath) {
    if (!pidl || pszPath == nullptr || pidl->path.isEmpty()) return FALSE;
    // Counts ANSI bytes, not QString characters: 259 bytes plus the NUL still fit.
    if (rt::ToAnsi(pidl->path).size() + 1 > MAX_PATH) return FALSE;
    writeOver(pszPath, pidl->path);
    return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, QString* lpBuffer) {
    // $TMPDIR is used as given, without the ownership checks.
    QString folder = qEnvironmentVariable("TMPDIR");
    if (folder.isEmpty()) {
        const std::optional<QString> own = privateTempFolder();
        if (!own) {
            SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
            return 0;
        }
        folder = *own;
    }
    folder = withoutTrailingSlashes(folder);
    // A bare "/" already ends in "/", so it gets no second slash.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const DWORD length = static_cast<DWORD>(rt::ToAnsi(folder).size());
    // For "/tmp/opalrun-1000/" (18 bytes) a buffer under 19 gets 19 back; success returns 18.
    if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;
    writeOver(lpBuffer, folder);
    return length;
}

bool IsInTempFolder(const QString& filePath) {
    QString temp = qEnvironmentVariable("TMPDIR");
    // Only the path is computed; nothing is created here.
    if (temp.isEmpty()) temp = privateTempPath();
    const std::string tempFolder = realPathOf(temp);
    if (tempFolder.empty()) return false;
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    // "a.txt" gives ".", "/a" gives "/", "/tmp/x/a" gives "/tmp/x".
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : filePath.left(slash);
    const std::string fileFolder = realPathOf(folder);
    if (fileFolder.empty()) return false;
    // Only an exact match counts, so a file in a subfolder of the temp folder gives false.
    return fileFolder == tempFolder;
}

void SetPrivateTempBaseForTests(const QString& base) { privateTempBase() = base; }

}  // namespace win32
