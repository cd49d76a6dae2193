// cSharedFileSubs: names and paths, file and folder tests, folder creation, attributes,
// opening files by number, erasing, drive types, short names and file times.
#include "core/filesubs.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"
#include "platform/win32/drives.h"
#include "platform/win32/files.h"
#include "platform/win32/shellfolders.h"

#include <QStringList>
#include <cerrno>
#include <exception>
#include <unistd.h>

using win32::DWORD;
using win32::FILE_ATTRIBUTE_DIRECTORY;

namespace {

const QString kModule = QStringLiteral("cFile");
const QString kReadOnlyRefusal = QStringLiteral(" is read only, can't change it to read write, can't update it");

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Index of the last "\" or "/", -1 when there is none.
qsizetype lastSeparator(const QString& s) {
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isSeparator(s[i])) return i;
    return -1;
}

qsizetype firstSeparator(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (isSeparator(s[i])) return i;
    return -1;
}

// The parts between "\" and "/" (a regular expression would refuse a name holding a
// byte kept from the ANSI conversion, a lone surrogate).
QStringList splitAtSeparators(const QString& s) {
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!isSeparator(s[i])) continue;
        parts << s.mid(start, i - start);
        start = i + 1;
    }
    parts << s.mid(start);
    return parts;
}

bool hasWildcard(const QString& s) { return s.contains(u'*') || s.contains(u'?'); }

// The run time's file calls know nothing of drive letters; the drive table does.
QString local(const QString& path) { return win32::MapDrivePath(path); }

// True when a search for the pattern finds an entry that passes the test.
template <class Accept>
bool findsEntry(const QString& pattern, Accept accept) {
    win32::WIN32_FIND_DATAA data;
    const win32::HANDLE search = win32::FindFirstFileA(pattern, &data);
    if (search == win32::INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        found = accept(data);
    } while (!found && win32::FindNextFileA(search, &data));
    win32::FindClose(search);
    return found;
}

bool isOrdinaryFile(const win32::WIN32_FIND_DATAA& d) {
    constexpr DWORD notOrdinary =
        FILE_ATTRIBUTE_DIRECTORY | win32::FILE_ATTRIBUTE_HIDDEN | win32::FILE_ATTRIBUTE_SYSTEM;
    return (d.dwFileAttributes & notOrdinary) == 0;
}

QString withBackslash(const QString& s) { return s.endsWith(u'\\') ? s : s + u'\\'; }

// Deletes one file under exactly its name: "*" and "?" are ordinary characters in
// names here, so a name that exists is never taken as a pattern.
// `asWritten`: the path's bytes as they are, a "\" in it a character of a name.
void deleteExactly(const QString& existingPath, bool asWritten = false) {
    const std::string native = asWritten ? rt::LiteralPath(existingPath) : rt::NativePath(existingPath);
    if (::unlink(native.c_str()) != 0) rt::RaiseErrno(errno, rt::ErrnoContext::OpenExisting, existingPath);
}

}  // namespace

// --- Short names ---------------------------------------------------------------------

QString cSharedFileSubs::GetShortName(const QString& sLongFileName) {
    constexpr DWORD bufferLength = 255;
    QString buffer;
    const DWORD length = win32::GetShortPathNameA(sLongFileName, &buffer, bufferLength);
    // A short form that does not fit the buffer is reported by its length alone.
    if (length == 0 || length >= bufferLength) return {};
    return buffer.left(static_cast<qsizetype>(length));
}

// --- Attributes ----------------------------------------------------------------------

bool cSharedFileSubs::isReadonly(const QString& Filename) {
    bool result = false;
    TrapStep("isReadonly", kModule, [&] {
        const DWORD attributes = win32::GetFileAttributesA(Filename);
        result = attributes != win32::INVALID_FILE_ATTRIBUTES &&
                 (attributes & win32::FILE_ATTRIBUTE_READONLY) != 0;
    });
    return result;
}

bool cSharedFileSubs::MakeFolderReadWrite(const QString& Foldername) {
    bool result = false;
    TrapStep("MakeFolderReadWrite", kModule, [&] {
        if (FolderExists(Foldername))
            result = win32::SetFileAttributesA(Foldername, win32::FILE_ATTRIBUTE_NORMAL) != 0;
    });
    return result;
}

bool cSharedFileSubs::MakeReadWrite(const QString& Filename) {
    bool result = false;
    TrapStep("MakeReadWrite", kModule, [&] {
        if (FileExists(Filename))
            result = win32::SetFileAttributesA(Filename, win32::FILE_ATTRIBUTE_NORMAL) != 0;
    });
    return result;
}

// --- Existence tests -----------------------------------------------------------------

bool cSharedFileSubs::FileExists(const QString& Filename) {
    // Neither a folder nor a named pipe or a device is a file: reading one would fail, or
    // wait for a writer that never comes.
    constexpr DWORD notAFile = FILE_ATTRIBUTE_DIRECTORY | win32::FILE_ATTRIBUTE_DEVICE;
    bool result = false;
    TrapStep("FileExists", kModule, [&] {
        if (Filename.isEmpty()) return;
        // A name that exists as it is written is that name: "\", "*" and "?" are
        // characters of names here (a listing's entry is one name).
        if (const DWORD exact = win32::GetFileAttributesExactA(Filename); exact != win32::INVALID_FILE_ATTRIBUTES) {
            result = (exact & notAFile) == 0;
            return;
        }
        if (hasWildcard(Filename)) {
            // A name that exists as it is written is that name, not a pattern.
            const DWORD attributes = win32::GetFileAttributesA(Filename);
            if (attributes != win32::INVALID_FILE_ATTRIBUTES) {
                result = (attributes & notAFile) == 0;
                return;
            }
        }
        win32::WIN32_FIND_DATAA data;
        const win32::HANDLE search = win32::FindFirstFileA(Filename, &data);
        if (search != win32::INVALID_HANDLE_VALUE) {
            result = (data.dwFileAttributes.Basic() & notAFile) == 0;
            win32::FindClose(search);
        }
    });
    return result;
}

bool cSharedFileSubs::FolderExists(const QString& Foldername) {
    try {
        if (Foldername.startsWith(QStringLiteral("\\\\"))) {
            if (ExtractUNCShare(Foldername) == Foldername)  // a bare share: look for any plain file
                return findsEntry(withBackslash(Foldername) + QStringLiteral("*.*"), isOrdinaryFile);
            const auto any = [](const win32::WIN32_FIND_DATAA&) { return true; };
            return findsEntry(withBackslash(Foldername), any) || findsEntry(Foldername + u'*', any);
        }
        // A drive, or the root that stands for drive C: here, is taken on trust.
        if (Foldername.size() >= 2 && Foldername.size() < 4 && Foldername[1] == u':') return true;
        if (Foldername == QStringLiteral("/")) return true;
        QString folder = Foldername;
        if (!folder.isEmpty() && isSeparator(folder.back())) folder.chop(1);
        return findsEntry(folder, win32::IsFolder);
    } catch (...) {
        return false;
    }
}

// --- Creating folders ----------------------------------------------------------------

bool cSharedFileSubs::MkMissingDirNoRecurse(const QString& Foldername) {
    bool result = false;
    try {
        if (!rt::Trim(Foldername).isEmpty() && !FolderExists(Foldername)) {
            rt::MkDir(local(Foldername));
            result = true;  // only once the folder was made
        }
    } catch (...) {
    }
    return result;
}

bool cSharedFileSubs::MkMissingDir(const QString& Foldername) {
    if (rt::Trim(Foldername).isEmpty() || FolderExists(Foldername)) return false;
    return TrapStep("MkMissingDir", kModule, [&] {
        // No separator at all, or a network path (leading "\"): one step, parents not made.
        const qsizetype first = firstSeparator(Foldername);
        if (first < 0 || Foldername[0] == u'\\') {
            if (!FolderExists(Foldername)) rt::MkDir(local(Foldername));
            return;
        }
        // The first part is taken as existing: a drive, the root of "/a/b" (empty) or
        // the head of a relative path.
        const QStringList parts = splitAtSeparators(Foldername);
        QString path = parts.first() + u'/';
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (parts[i].isEmpty()) continue;
            path += parts[i] + u'/';
            if (!FolderExists(path)) rt::MkDir(local(path));
        }
    });
}

// --- Drives --------------------------------------------------------------------------

QString cSharedFileSubs::DriveOnly(const QString& DrivePlusFolder) {
    if (DrivePlusFolder.isEmpty()) return {};
    // A path that starts at a separator has no drive letter: it is given whole.
    if (isSeparator(DrivePlusFolder[0])) return DrivePlusFolder;
    return DrivePlusFolder.left(1);
}

QString cSharedFileSubs::FolderExDrive(const QString& DrivePlusFolder) {
    QString result;
    TrapStep("FolderExDrive", kModule, [&] {
        if (DrivePlusFolder.startsWith(QStringLiteral("\\\\"))) {
            const qsizetype p = DrivePlusFolder.indexOf(u'\\', 2);
            if (p >= 0) result = DrivePlusFolder.mid(p + 1);
            return;
        }
        for (qsizetype i = 0; i + 1 < DrivePlusFolder.size(); ++i) {
            if (DrivePlusFolder[i] == u':' && isSeparator(DrivePlusFolder[i + 1])) {
                result = DrivePlusFolder.mid(i + 2);
                return;
            }
        }
    });
    return result;
}

int32_t cSharedFileSubs::DriveTypeOf(const QString& drive) {
    QString text = rt::UCase(drive);
    text.remove(u':');
    text.remove(u'\\');
    if (text.isEmpty()) rt::Raise(5);
    const QChar letter = text[0];
    if (letter < u'A' || letter > u'Z') return 0;
    return static_cast<int32_t>(win32::GetDriveTypeA(QString(letter) + QStringLiteral(":\\")));
}

// --- Splitting names and paths -------------------------------------------------------

QString cSharedFileSubs::PathOnly(const QString& PathPlusFile) {
    QString result;
    TrapStep("PathOnly", kModule, [&] {
        const qsizetype p = lastSeparator(PathPlusFile);
        result = p >= 0 ? PathPlusFile.left(p + 1) : QStringLiteral("./");
    });
    return result;
}

QString cSharedFileSubs::ExtractPath(const QString& PathPlusFile) {
    QString result;
    TrapStep("ExtractPath", kModule, [&] {
        const qsizetype p = lastSeparator(PathPlusFile);
        if (p >= 0) result = PathPlusFile.left(p + 1);
    });
    return result;
}

QString cSharedFileSubs::ExtOnly(const QString& Filename) {
    QString result;
    TrapStep("ExtOnly", kModule, [&] {
        const qsizetype p = Filename.lastIndexOf(u'.');
        if (p >= 0) result = Filename.mid(p + 1);
    });
    return result;
}

QString cSharedFileSubs::ExtOnlyWithDot(const QString& Filename) {
    QString result;
    TrapStep("ExtOnlyWithDot", kModule, [&] {
        const qsizetype p = Filename.lastIndexOf(u'.');
        if (p >= 0) result = Filename.mid(p);
    });
    return result;
}

QString cSharedFileSubs::FileOnly(const QString& PathPlusFile) {
    QString result;
    TrapStep("FileOnly", kModule, [&] {
        const qsizetype p = lastSeparator(PathPlusFile);
        result = p >= 0 ? PathPlusFile.mid(p + 1) : PathPlusFile;
    });
    return result;
}

// --- File times ----------------------------------------------------------------------

rt::Date cSharedFileSubs::FileTimeToDate(const win32::FILETIME& fileTime) {
    win32::FILETIME localTime;
    win32::SYSTEMTIME st;
    if (!win32::FileTimeToLocalFileTime(&fileTime, &localTime)) return rt::Date{0.0};
    if (!win32::FileTimeToSystemTime(&localTime, &st)) return rt::Date{0.0};
    return rt::DateTimeOf(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

// --- Opening files by number ---------------------------------------------------------

int cSharedFileSubs::OpenOutputFile(const QString& Filename) { return CreateOutputFile(Filename); }

namespace {
// A read-only file that cannot be made writable is refused with an immediate log line.
bool refusesReadOnly(cSharedFileSubs& files, const QString& Filename) {
    if (!files.isReadonly(Filename) || files.MakeReadWrite(Filename)) return false;
    modFW::Logging().LogEvent(Filename + kReadOnlyRefusal, false);
    return true;
}
}  // namespace

int cSharedFileSubs::CreateOutputFile(const QString& Filename) {
    int opened = -1;
    TrapStep("CreateOutputFile", kModule, [&] {
        if (win32::IsInTempFolder(local(Filename))) {
            // Others may write to the temp folder ($TMPDIR): what its name holds is
            // replaced, never followed, so neither the read-only step nor the open may
            // reach through a planted link.
            const int fileNumber = rt::FreeFile();
            rt::OpenInSharedFolder(local(Filename), rt::OpenMode::Output, fileNumber);
            opened = fileNumber;
            return;
        }
        if (FileExists(Filename) && refusesReadOnly(*this, Filename)) return;
        const int fileNumber = rt::FreeFile();
        rt::Open(local(Filename), rt::OpenMode::Output, fileNumber);
        opened = fileNumber;
    });
    return opened;
}

int cSharedFileSubs::OpenAppendFile(const QString& Filename) {
    if (!FileExists(Filename)) return CreateOutputFile(Filename);
    try {
        if (win32::IsInTempFolder(local(Filename))) {
            const int fileNumber = rt::FreeFile();
            rt::OpenInSharedFolder(local(Filename), rt::OpenMode::Append, fileNumber);
            return fileNumber;
        }
        if (refusesReadOnly(*this, Filename)) return -1;
        const int fileNumber = rt::FreeFile();
        rt::Open(local(Filename), rt::OpenMode::Append, fileNumber);
        return fileNumber;
    } catch (...) {
        return -1;
    }
}

int cSharedFileSubs::OpenFile(const QString& Filename) {
    try {
        if (!FileExists(Filename)) return -1;
        const int fileNumber = rt::FreeFile();
        rt::Open(local(Filename), rt::OpenMode::Input, fileNumber, rt::OpenAccess::Read, rt::OpenLock::Shared);
        return fileNumber;
    } catch (...) {
        return -1;
    }
}

// --- Erasing -------------------------------------------------------------------------

bool cSharedFileSubs::EraseFile(const QString& Filename) {
    return TrapStep("EraseFile", kModule, [&] {
        if (FileExists(Filename)) {
            MakeReadWrite(Filename);
            // Only a name that exists nowhere as written is a pattern: erasing one task
            // must not erase others whose names it happens to match. A name holding a
            // "\" that exists as written is that one file, not a folder and a name.
            if ((hasWildcard(Filename) || Filename.contains(u'\\')) &&
                win32::GetFileAttributesExactA(Filename) != win32::INVALID_FILE_ATTRIBUTES) {
                deleteExactly(local(Filename), true);
                return;
            }
            const QString existing =
                hasWildcard(Filename) ? rt::ResolveExistingPath(local(Filename)) : QString();
            if (!existing.isEmpty()) {
                deleteExactly(existing);
            } else {
                rt::Kill(local(Filename));
            }
        }
    }, TrappedAs(QStringLiteral(") erasing ") + Filename));
}

bool cSharedFileSubs::EraseFolder(const QString& Foldername) {
    if (!FolderExists(Foldername)) return false;
    // A folder that still holds files is refused without a log entry.
    return TrapStep("EraseFolder", kModule, [&] { rt::RmDir(local(Foldername)); },
                    PassingOver(75, TrappedAs(QStringLiteral(") erasing ") + Foldername)));
}

// --- Slashes and network paths -------------------------------------------------------

QString cSharedFileSubs::AddForwardSlashIfMissing(const QString& address) {
    if (address.isEmpty() || address.endsWith(u'/')) return address;
    return address + u'/';
}

QString cSharedFileSubs::AddSlashIfMissing(const QString& folder) {
    if (folder.isEmpty() || isSeparator(folder.back())) return folder;
    return folder + u'/';
}

namespace {
// Index of the "\" that ends the server-and-share head of a network path, -1 when the
// text has none after its share.
qsizetype uncShareEnd(const QString& s) {
    const qsizetype p = s.size() > 2 ? s.indexOf(u'\\', 2) : -1;
    return s.indexOf(u'\\', p + 1);
}
}  // namespace

QString cSharedFileSubs::ExtractUNCShare(const QString& StringToCheck) {
    const qsizetype q = uncShareEnd(StringToCheck);
    return q < 0 ? StringToCheck : StringToCheck.left(q);
}

QString cSharedFileSubs::ExtractUNCPath(const QString& StringToCheck) {
    const qsizetype q = uncShareEnd(StringToCheck);
    return q < 0 ? QString() : StringToCheck.mid(q);
}
