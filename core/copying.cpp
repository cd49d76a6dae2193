// cSharedFileSubs: copying and moving files, and copying folder trees.
//
// A copy never touches the old destination until the new one is complete: it is made
// in a fresh file beside the destination, which takes the destination's place only
// when the copy has succeeded. A failed copy so leaves the old destination as it was.
#include "core/filesubs.h"

#include "core/collections.h"
#include "core/copyprogress.h"
#include "core/delay.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/progress.h"
#include "core/trap.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/win32/copy.h"
#include "platform/win32/drives.h"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("cFile");
const QString kMissingSource = QStringLiteral(" doesn't exist, can't copy it");
const QString kReadOnlyRefusal = QStringLiteral(" is read only, can't change it to read write, can't update it");
const QString kSameFile = QStringLiteral(" is the file itself, can't copy it onto itself");
// The block-by-block copy moves this much per read and write, and reports (event,
// drawing, pump) once this much more has been copied.
constexpr int64_t kChunk = 256000;
constexpr int64_t kReportEvery = 1500000;
// More files than a 16-bit count holds stop a folder copy before it starts.
constexpr int kMostFilesInFolderCopy = 32767;
// The staging files' names begin so (a leading dot keeps them out of sight).
const QString kStagingPrefix = QStringLiteral(".~c");

QString local(const QString& path) { return win32::MapDrivePath(path); }

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// The local path of an existing file (found without regard to case when the exact
// name is missing), or "" when there is none.
QString existingLocal(const QString& path) { return rt::ResolveExistingPath(local(path)); }

// Whether two names lead to one file (a link, another case of the name, the same
// path): copying it onto itself would destroy it.
bool sameFile(const QString& a, const QString& b) {
    const QString first = existingLocal(a), second = existingLocal(b);
    if (first.isEmpty() || second.isEmpty()) return false;
    struct stat sa {}, sb {};
    if (::stat(rt::NativePath(first).c_str(), &sa) != 0 || ::stat(rt::NativePath(second).c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString folderOf(const QString& path) {
    const QString p = rt::NormalizeSeparators(local(path));
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("./") : p.left(slash + 1);
}

// A new empty file beside the destination for the copy to fill; "" when none can be
// made there, with the run time's number for why in `error`.
QString newStagingFile(const QString& destination, int* error = nullptr) {
    QString name;
    if (win32::GetTempFileNameA(folderOf(destination), kStagingPrefix, 0, &name) != 0) return name;
    if (error) {
        switch (win32::GetLastError()) {
        case win32::ERROR_FILE_NOT_FOUND:
        case win32::ERROR_PATH_NOT_FOUND: *error = 76; break;
        case 112: *error = 61; break;  // disk full
        default: *error = 75; break;
        }
    }
    return {};
}

void discardStaging(QString& staged) {
    if (!staged.isEmpty()) ::unlink(rt::NativePath(staged).c_str());
    staged.clear();
}

// The finished copy takes the destination's place.
bool putInPlace(QString& staged, const QString& destination) {
    if (!win32::MoveFileExA(staged, local(destination), win32::MOVEFILE_REPLACE_EXISTING)) return false;
    staged.clear();
    return true;
}

template <class F>
void trapped(const char* member, F&& body) {
    TrapStep(QString::fromLatin1(member), kModule, std::forward<F>(body));
}

}  // namespace

bool cSharedFileSubs::CopyFile(const QString& Sourcefilename, const QString& DestFilename,
                               forms::PictureBox* StatusBar) {
    bool result = false;
    trapped("CopyFile", [&] { result = CopyFileWithRetCode(Sourcefilename, DestFilename, StatusBar) == 0; });
    return result;
}

bool cSharedFileSubs::CopyFileIfNewer(const QString& Sourcefilename, const QString& DestFilename) {
    bool result = false;
    trapped("CopyFileIfNewer", [&] {
        if (FileDate(Sourcefilename).serial > FileDate(DestFilename).serial)
            result = CopyFile(Sourcefilename, DestFilename, nullptr);
    });
    return result;
}

bool cSharedFileSubs::MoveFile(const QString& Sourcefilename, const QString& DestFilename) {
    bool result = false;
    // The move never replaces an existing destination, so it leaves one as it is
    // (its attributes included).
    trapped("MoveFile", [&] { result = win32::MoveFileA(local(Sourcefilename), local(DestFilename)) != 0; });
    return result;
}

cSharedFileSubs::CopyProgressRoutine cSharedFileSubs::AddressOfProc(CopyProgressRoutine routine) { return routine; }

bool cSharedFileSubs::CopyFileExWithProgress(const QString& source, const QString& destination, bool withProgress) {
    const win32::LPPROGRESS_ROUTINE routine =
        withProgress ? AddressOfProc(&mSharedCopyProgress::CopyProgressRoutine) : nullptr;
    CopyFileSize = 0;
    CopyFileProgress = 0;
    int32_t data = 0;
    win32::BOOL cancel = win32::FALSE;
    return win32::CopyFileExA(local(source), local(destination), routine, &data, &cancel,
                              win32::COPY_FILE_RESTARTABLE) == 1;
}

int32_t cSharedFileSubs::CopyFileWithRetCode(const QString& Sourcefilename, const QString& DestFilename,
                                             forms::PictureBox* StatusBar) {
    copyStatusBar_ = StatusBar;
    QString dest = DestFilename;
    rt::Date sourceDate{0.0};
    QString staged;
    int sourceNumber = 0, destNumber = 0;

    // Copies with the system's plain copy call into a new staging file.
    const auto fallbackCopy = [&]() -> int32_t {
        staged = newStagingFile(dest);
        if (!staged.isEmpty() && win32::CopyFileA(local(Sourcefilename), staged, win32::FALSE) &&
            putInPlace(staged, dest)) {
            SetFileDateTime(dest, sourceDate);
            return 0;
        }
        discardStaging(staged);
        return 1;
    };
    const auto closeQuietly = [](int& number) {
        if (number == 0) return;
        try {
            rt::Close(number);
        } catch (...) {
        }
        number = 0;
    };

    try {
        if (FileOnly(dest).isEmpty() && !dest.isEmpty()) dest = AddSlashIfMissing(dest) + FileOnly(Sourcefilename);
        if (!FileExists(Sourcefilename)) {
            modFW::Logging().LogEvent(Sourcefilename + kMissingSource, false);
            return 53;
        }
        if (sameFile(Sourcefilename, dest)) {
            modFW::Logging().LogEvent(dest + kSameFile, false);
            return 1;
        }
        if (FileExists(dest) && !MakeReadWrite(dest)) {
            modFW::Logging().LogEvent(dest + kReadOnlyRefusal, false);
            return 75;
        }
        sourceDate = FileDate(Sourcefilename);

        if (osInfo().IsWindowsNT()) {
            staged = newStagingFile(dest);
            if (!staged.isEmpty() && CopyFileExWithProgress(Sourcefilename, staged, true) && putInPlace(staged, dest)) {
                SetFileDateTime(dest, sourceDate);
                return 0;
            }
            discardStaging(staged);
            return 1;
        }

        // Block by block through numbered files.
        CopyFileSize = 0;
        CopyFileProgress = 0;
        sourceNumber = rt::FreeFile();
        rt::Open(local(Sourcefilename), rt::OpenMode::Binary, sourceNumber, rt::OpenAccess::Read, rt::OpenLock::Shared);
        const int64_t length = rt::Lof(sourceNumber);
        // The event's figures are 32-bit: a size they cannot express takes the plain copy.
        if (length < 0 || length > std::numeric_limits<int32_t>::max()) {
            closeQuietly(sourceNumber);
            return fallbackCopy();
        }
        CopyFileSize = static_cast<double>(length);
        int stagingError = 0;
        staged = newStagingFile(dest, &stagingError);
        if (staged.isEmpty()) rt::Raise(stagingError);
        destNumber = rt::FreeFile();
        rt::Open(staged, rt::OpenMode::Binary, destNumber, rt::OpenAccess::Write);

        int64_t done = 0, sinceReport = 0;
        while (length - done > kChunk) {
            rt::PutBytes(destNumber, rt::GetBytes(sourceNumber, kChunk));
            done += kChunk;
            sinceReport += kChunk;
            CopyFileProgress = static_cast<double>(done);
            if (sinceReport >= kReportEvery) {
                if (Progress) Progress(dest, static_cast<int32_t>(done), static_cast<int32_t>(length));
                if (copyStatusBar_)
                    progress().ShowProgressString(copyStatusBar_, static_cast<double>(done),
                                                  static_cast<double>(length), Sourcefilename, 0, 0);
                pump().RegularDoEvents();
                sinceReport = 0;
            }
        }
        if (length - done > 0) rt::PutBytes(destNumber, rt::GetBytes(sourceNumber, length - done));
        rt::Close(sourceNumber);
        sourceNumber = 0;
        const int closing = destNumber;
        destNumber = 0;
        rt::Close(closing);  // a full disk may show only here
        if (!putInPlace(staged, dest)) rt::Raise(75);
        SetFileDateTime(dest, sourceDate);
        return 0;
    } catch (...) {
        const rt::Error err = AsError(std::current_exception());
        closeQuietly(sourceNumber);
        closeQuietly(destNumber);
        // Only the partial copy goes; the old destination was never touched.
        if (!staged.isEmpty()) EraseFile(staged);
        staged.clear();
        if (err.Number != 52) return err.Number;
        try {
            return fallbackCopy();
        } catch (...) {
            discardStaging(staged);
            return AsError(std::current_exception()).Number;
        }
    }
}

void cSharedFileSubs::CopyFolder(const QString& SourceFolder, const QString& DestFolder, const QString&, rt::Date) {
    // The extension list and the date are taken and not applied: every file is copied.
    const QString base = AddSlashIfMissing(SourceFolder);
    rt::CollectionRef files = rt::NewCollection();
    FillFilesRecursed(base, QString(), QString(), files);
    if (files->Count() > kMostFilesInFolderCopy) rt::Raise(6);
    const int count = files->Count();
    for (int i = 1; i <= count; ++i) {
        const QString item = files->Item(i).CStr();
        QString target = AddSlashIfMissing(DestFolder);
        if (std::any_of(item.begin(), item.end(), isSeparator)) target += PathOnly(item);
        target = AddSlashIfMissing(target);
        MkMissingDir(target);
        CopyFile(base + item, target + FileOnly(item), nullptr);
    }
    col().EraseCollection(files);
}
