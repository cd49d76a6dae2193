// cSharedFileSubs: whole text files, small facts about files and folders, and file
// names taken apart without looking at the disk.
#include "core/filesubs.h"

#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/runtime/strings.h"
#include "platform/win32/drives.h"
#include "platform/win32/files.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kModule = QStringLiteral("cFile");
// What a whole-file read asks for at a time past the file's size.
constexpr int64_t kReadPiece = 64 * 1024;

QString local(const QString& path) { return win32::MapDrivePath(path); }

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Lengths travel in a 32-bit field: a file of 2 GB or more reads as the largest value
// it holds rather than a wrapped, negative one.
int32_t asLong(int64_t length) {
    constexpr int64_t largest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(length > largest ? largest : length);
}

QString existingPath(const QString& Filename) {
    const QString found = rt::ResolveExistingPath(local(Filename));
    return found.isEmpty() ? local(Filename) : found;
}

// Opens the existing file for writing and sets its last-write time alone, as a handle
// opened with write access and a file-time call would; false when either fails.
bool setLastWriteTime(const QString& Filename, const win32::FILETIME& utc) {
    const QString path = rt::ResolveExistingPath(local(Filename));
    if (path.isEmpty()) return false;
    const int fd = ::open(rt::NativePath(path).c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    constexpr int64_t ticksPerSecond = 10000000LL;
    constexpr int64_t secondsFrom1601To1970 = 11644473600LL;
    const uint64_t ticks = (uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;  // last access stays
    times[1].tv_sec = static_cast<time_t>(int64_t(ticks / ticksPerSecond) - secondsFrom1601To1970);
    times[1].tv_nsec = static_cast<long>((ticks % ticksPerSecond) * 100);
    const bool ok = ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// --- Whole text files ----------------------------------------------------------------

bool cSharedFileSubs::ReadTextFile(const QString& Filename, QString& TextString) {
    return LoadTextFile(Filename, TextString);
}

bool cSharedFileSubs::LoadTextFile(const QString& Filename, QString& TextString) {
    if (!FileExists(Filename)) {
        TextString.clear();
        return false;
    }
    // Each step is trapped on its own; a file that exists but cannot be read whole is
    // a failure, not an empty success.
    bool readWhole = true;
    int fileNumber = 0;
    QByteArray bytes;
    readWhole &= TrapStep("LoadTextFile", kModule, [&] { fileNumber = rt::FreeFile(); });
    // Only a regular file opens for reading: a name that became a pipe since the test
    // above is refused, not waited on.
    readWhole &= TrapStep("LoadTextFile", kModule, [&] {
        rt::Open(existingPath(Filename), rt::OpenMode::Binary, fileNumber, rt::OpenAccess::Read, rt::OpenLock::Shared);
    });
    readWhole &= TrapStep("LoadTextFile", kModule, [&] {
        bytes = rt::GetBytes(fileNumber, rt::Lof(fileNumber));
        // The files of /proc and /sys hold more than their size says (nothing, or a
        // page): the rest is read to the end of the file.
        for (QByteArray more; !(more = rt::GetBytes(fileNumber, kReadPiece)).isEmpty();) bytes += more;
    });
    TrapStep("LoadTextFile", kModule, [&] { rt::Close(fileNumber); });  // what was read stays read
    if (!readWhole) {
        TextString.clear();
        return false;
    }
    TextString = rt::FromAnsi(bytes);
    return true;
}

bool cSharedFileSubs::SaveTextFile(const QString& Filename, const QString& TextString) {
    return WriteTextFile(Filename, TextString);
}

bool cSharedFileSubs::WriteTextFile(const QString& Filename, const QString& TextString) {
    const int fileNumber = CreateOutputFile(Filename);
    if (fileNumber <= 0) return false;
    // A file that did not take the text is no success.
    const auto writing = TrappedAs(QStringLiteral(") writing ") + Filename);
    bool written = TrapStep("WriteTextFile", kModule, [&] { rt::Print(fileNumber, TextString, false); }, writing);
    written &= TrapStep("WriteTextFile", kModule, [&] { rt::Close(fileNumber); }, writing);
    return written;
}

void cSharedFileSubs::AppendToTextFile(const QString& Filename, const QString& TextString) {
    const int fileNumber = OpenAppendFile(Filename);
    if (fileNumber <= 0) return;
    TrapStep("AppendToTextFile", kModule, [&] { rt::Print(fileNumber, TextString, true); });
    TrapStep("AppendToTextFile", kModule, [&] { rt::Close(fileNumber); });
}

int32_t cSharedFileSubs::LinesInFile(const QString& Filename) {
    if (!FileExists(Filename)) return 0;
    int fileNumber = -1;
    try {
        fileNumber = OpenFile(Filename);
        if (fileNumber <= 0) return 0;
        // Lines are read until there is none, not up to the size: the files of /proc
        // and /sys hold more than it says (nothing, or a page).
        int32_t count = 0;
        for (;;) {
            try {
                rt::LineInput(fileNumber);
            } catch (const rt::Error& e) {
                if (e.Number == 62) break;  // input past the end
                throw;
            }
            ++count;
        }
        rt::Close(fileNumber);
        return count;
    } catch (...) {
        if (fileNumber > 0) {
            try {
                rt::Close(fileNumber);
            } catch (...) {
            }
        }
        return 0;
    }
}

// --- Facts about files and folders ---------------------------------------------------

int32_t cSharedFileSubs::FileSize(const QString& Filename) {
    int32_t result = 0;
    TrapStep("FileSize", kModule, [&] {
        if (FileExists(Filename)) result = asLong(rt::FileLen(local(Filename)));
    });
    return result;
}

rt::Date cSharedFileSubs::FileDate(const QString& Filename) {
    rt::Date result{0.0};
    TrapStep("FileDate", kModule, [&] {
        if (FileExists(Filename)) result = rt::FileDateTime(local(Filename));
    });
    return result;
}

rt::Date cSharedFileSubs::FolderDate(const QString& Foldername) {
    rt::Date result{0.0};
    if (Foldername.isEmpty()) return result;
    QString folder = Foldername;
    if (folder.size() > 1 && isSeparator(folder.back())) folder.chop(1);  // a lone "/" is the root
    TrapStep("FolderDate", kModule, [&] {
        win32::WIN32_FIND_DATAA data;
        const win32::HANDLE search = win32::FindFirstFileA(folder, &data);
        if (search == win32::INVALID_HANDLE_VALUE) return;
        win32::FindClose(search);
        if (win32::IsFolder(data)) result = FileTimeToDate(data.ftLastWriteTime);
    });
    return result;
}

bool cSharedFileSubs::SetFileDateTime(const QString& Filename, rt::Date TheDate) {
    if (!FileExists(Filename)) return false;
    const rt::DateParts parts = rt::SplitDate(TheDate);
    win32::SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(parts.year);
    st.wMonth = static_cast<uint16_t>(parts.month);
    st.wDayOfWeek = static_cast<uint16_t>(rt::Weekday(TheDate) - 1);
    st.wDay = static_cast<uint16_t>(parts.day);
    st.wHour = static_cast<uint16_t>(parts.hour);
    st.wMinute = static_cast<uint16_t>(parts.minute);
    st.wSecond = static_cast<uint16_t>(parts.second);
    st.wMilliseconds = 0;
    win32::FILETIME localTime, utc;
    // A date the calls cannot convert sets nothing rather than a time of 1601.
    if (!win32::SystemTimeToFileTime(&st, &localTime)) return false;
    if (!win32::LocalFileTimeToFileTime(&localTime, &utc)) return false;
    return setLastWriteTime(Filename, utc);
}

// --- Names ---------------------------------------------------------------------------

QString cSharedFileSubs::FileWithoutExt(const QString& Filename) {
    QString result;
    TrapStep("FileWithoutExt", kModule, [&] {
        const qsizetype dot = Filename.lastIndexOf(u'.');
        result = dot < 0 ? Filename : Filename.left(dot);
    });
    return result;
}

QString cSharedFileSubs::Fileroot(const QString& Filename) {
    QString result;
    TrapStep("Fileroot", kModule, [&] { result = FileWithoutExt(Filename); });
    return result;
}

QString cSharedFileSubs::FileExPath(const QString& Filename) {
    QString result;
    TrapStep("FileExPath", kModule, [&] { result = FileOnly(Filename); });
    return result;
}

void cSharedFileSubs::CleanString(QString& StringToClean) {
    TrapStep("CleanString", kModule, [&] {
        for (const QChar c : QStringView(u"\\/:*?<>|&,%")) StringToClean.replace(c, u' ');
    });
    TrapStep("CleanString", kModule, [&] {
        static const QString reserved[] = {QStringLiteral("PRN"), QStringLiteral("CON"), QStringLiteral("NUL"),
                                           QStringLiteral("AUX")};
        for (const QString& name : reserved) {
            if (StringToClean == name) {
                StringToClean += u'1';
                break;
            }
        }
    });
    TrapStep("CleanString", kModule, [&] {
        StringToClean.replace(u'"', u' ');
        StringToClean = rt::Trim(StringToClean);
    });
}

QString cSharedFileSubs::LastFolder(const QString& StringToCheck) {
    QString result;
    TrapStep("LastFolder", kModule, [&] {
        // One trailing separator is ignored; "/" and "\" both separate.
        qsizetype last = -1;
        for (qsizetype i = StringToCheck.size() - 2; i >= 0; --i) {
            if (isSeparator(StringToCheck[i])) {
                last = i;
                break;
            }
        }
        result = last >= 0 ? StringToCheck.mid(last + 1) : StringToCheck;
        result.remove(u'\\');
        result.remove(u'/');
    });
    return result;
}
