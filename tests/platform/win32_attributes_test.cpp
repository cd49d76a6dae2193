// Attributes from mode bits, dot names and the DOS attribute blob, their changes, and
// short names. The tests run as root, who may write any file: read-only must come from
// the mode bits, never from an access check.
#include "platform/runtime/ansi.h"
#include "platform/win32/files.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <sys/xattr.h>
#include <vector>

using namespace win32;

namespace {

class Win32AttributesTest : public testing_support::ProgramFolderTest {
protected:
    // native turns a path under the program folder into the byte path that the POSIX calls take.
    std::string native(const QString& relative) const { return rt::NativePath(path(relative)); }

    // Only the permission, set-id and sticky bits are kept, and the file type is dropped.
    mode_t modeOf(const QString& relative) const {
        struct stat st {};
        stat(native(relative).c_str(), &st);
        return st.st_mode & 07777;
    }

    // The raw user.DOSATTRIB value is written directly, without SetFileAttributesA, so the tests
    // can see how GetFileAttributesA reads a blob it did not write itself.
    bool setBlob(const QString& relative, const QByteArray& blob) const {
        return setxattr(native(relative).c_str(), "user.DOSATTRIB", blob.constData(), size_t(blob.size()), 0) == 0;
    }

    // With a null buffer and size 0, getxattr returns the value's size, or -1 when there is none,
    // so >= 0 means the attribute exists.
    bool hasBlob(const QString& relative) const {
        return getxattr(native(relative).c_str(), "user.DOSATTRIB", nullptr, 0) >= 0;
    }

    // Whether this file system keeps user attributes at all.
    bool blobsSupported() {
        // The probe file is removed afterwards so that folder searches do not find it.
        writeBytes(path("probe"), "");
        const bool ok = setBlob("probe", QByteArray("0x0\0", 4));
        QFile::remove(path("probe"));
        return ok;
    }
};

TEST_F(Win32AttributesTest, ReadsAttributesFromModeBitsAndNames) {
    // Read-only is reported only when no one has a write bit: 0500 and 0444 are read-only, but
    // 0464 is normal because the group may write it. A leading dot gives hidden, for files and
    // folders alike.
    QDir(programFolder()).mkdir("folder");
    QDir(programFolder()).mkdir(".dotfolder");
    const struct {
        QString name;
        mode_t mode;
        DWORD expected;
    } cases[] = {
        {"plain.txt", 0644, FILE_ATTRIBUTE_NORMAL},
        {"readonly.txt", 0444, FILE_ATTRIBUTE_READONLY},
        {"nobody-writes.txt", 0500, FILE_ATTRIBUTE_READONLY},
        {"group-writes.txt", 0464, FILE_ATTRIBUTE_NORMAL},  // somebody may write it
        {".profile", 0644, FILE_ATTRIBUTE_HIDDEN},
        {".locked", 0400, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
        {"folder", 0755, FILE_ATTRIBUTE_DIRECTORY},
        {".dotfolder", 0755, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& c : cases) {
        // The folders were made above, so only files are written here.
        if (!QFileInfo(path(c.name)).isDir()) writeBytes(path(c.name), "x");
        ASSERT_EQ(chmod(native(c.name).c_str(), c.mode), 0);
        EXPECT_EQ(GetFileAttributesA(path(c.name)), c.expected) << c.name.toStdString();
    }
    // The root and a path with a trailing slash are both accepted.
    EXPECT_EQ(GetFileAttributesA("/"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(path("folder/")), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(path("PLAIN.TXT")), FILE_ATTRIBUTE_NORMAL);  // found without regard to case
}

TEST_F(Win32AttributesTest, ReadOnlyClearsEveryWriteBitAndNormalGivesTheOwnerOneBack) {
    writeBytes(path("f.txt"), "x");
    // READONLY clears all three write bits, turning 0666 into 0444. NORMAL gives back only the
    // owner's bit, so the mode becomes 0644, not the old 0666. The upper-case path finds the same
    // file.
    chmod(native("f.txt").c_str(), 0666);
    ASSERT_EQ(SetFileAttributesA(path("f.txt"), FILE_ATTRIBUTE_READONLY), TRUE);
    EXPECT_EQ(modeOf("f.txt"), mode_t(0444));
    EXPECT_EQ(GetFileAttributesA(path("f.txt")), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(SetFileAttributesA(path("F.TXT"), FILE_ATTRIBUTE_NORMAL), TRUE);
    EXPECT_EQ(modeOf("f.txt"), mode_t(0644));
    EXPECT_EQ(GetFileAttributesA(path("f.txt")), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32AttributesTest, HiddenSystemAndArchiveLiveInTheAttributeBlob) {
    // Hidden, system and archive cannot come from the mode bits, so they are kept in the blob, and
    // a folder search reports the same value.
    if (!blobsSupported()) GTEST_SKIP() << "no user attributes on this file system";
    writeBytes(path("f.txt"), "x");
    const DWORD wanted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_EQ(SetFileAttributesA(path("f.txt"), wanted), TRUE);
    EXPECT_EQ(GetFileAttributesA(path("f.txt")), wanted);
    WIN32_FIND_DATAA data;
    const HANDLE h = FindFirstFileA(path("f*"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(data.dwFileAttributes, wanted);
    // A hidden, read-only file becomes a plain one, as MakeReadWrite needs.
    ASSERT_EQ(SetFileAttributesA(path("f.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), TRUE);
    EXPECT_EQ(GetFileAttributesA(path("f.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // Setting NORMAL removes the blob entirely instead of writing a zero value.
    ASSERT_EQ(SetFileAttributesA(path("f.txt"), FILE_ATTRIBUTE_NORMAL), TRUE);
    EXPECT_EQ(GetFileAttributesA(path("f.txt")), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(hasBlob("f.txt"));
}

TEST_F(Win32AttributesTest, ReadsTheBitsOfAVersionedBlobAndItsReadOnlyBit) {
    if (!blobsSupported()) GTEST_SKIP() << "no user attributes on this file system";
    writeBytes(path("shared.doc"), "x");
    // The hex text, its NUL, then a version and binary fields that are not read.
    ASSERT_TRUE(setBlob("shared.doc", QByteArray("0x23\0\x03\x00\x01\x00\x00\x00", 11)));
    EXPECT_EQ(GetFileAttributesA(path("shared.doc")),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(setBlob("shared.doc", "garbage"));
    EXPECT_EQ(GetFileAttributesA(path("shared.doc")), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32AttributesTest, ADotfileStaysHiddenAndKeepsItsName) {
    // Hidden comes from the leading dot, so NORMAL cannot clear it without renaming the file, and
    // it does not rename it. It still gives back the owner's write bit, turning 0444 into 0644.
    writeBytes(path(".config"), "x");
    chmod(native(".config").c_str(), 0444);
    ASSERT_EQ(SetFileAttributesA(path(".config"), FILE_ATTRIBUTE_NORMAL), TRUE);
    EXPECT_TRUE(QFileInfo::exists(path(".config")));
    EXPECT_EQ(GetFileAttributesA(path(".config")), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(modeOf(".config"), mode_t(0644));
}

TEST_F(Win32AttributesTest, FailuresSetTheWindowsError) {
    writeBytes(path("file.txt"), "x");
    // A missing last part gives FILE_NOT_FOUND. A missing folder, a file used as a folder, or an
    // empty path gives PATH_NOT_FOUND. Get and Set must report the same error.
    const struct {
        QString path;
        DWORD error;
    } cases[] = {
        {path("missing.txt"), ERROR_FILE_NOT_FOUND},
        {path("nofolder/missing.txt"), ERROR_PATH_NOT_FOUND},
        {path("file.txt/"), ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // The error is cleared before each call so a value left over from an earlier call cannot
        // pass the check.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES) << c.path.toStdString();
        EXPECT_EQ(GetLastError(), c.error) << c.path.toStdString();
        SetLastError(0);
        EXPECT_EQ(SetFileAttributesA(c.path, FILE_ATTRIBUTE_NORMAL), FALSE);
        EXPECT_EQ(GetLastError(), c.error) << c.path.toStdString();
    }
}

// Not even root may change an immutable file: the refusal comes back as access denied.
TEST_F(Win32AttributesTest, AFileThatCannotBeChangedReportsAccessDenied) {
    writeBytes(path("fixed.txt"), "x");
    if (!testing_support::SetImmutable(path("fixed.txt"), true)) GTEST_SKIP() << "cannot make a file immutable here";
    SetLastError(0);
    const BOOL result = SetFileAttributesA(path("fixed.txt"), FILE_ATTRIBUTE_READONLY);
    // The error is read before the immutable flag is cleared, since clearing it makes further
    // calls.
    const DWORD error = GetLastError();
    testing_support::SetImmutable(path("fixed.txt"), false);
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesA(path("fixed.txt")), FILE_ATTRIBUTE_NORMAL);
}

// No separate short names exist, so the full path comes back unchanged. The length counts the
// path's bytes from ToAnsi, not its characters, and leaves out the NUL.
TEST_F(Win32AttributesTest, ShortNameIsThePathItselfWithWindowsLengthRules) {
    writeBytes(path("long name.txt"), "x");
    const QString full = path("long name.txt");
    const DWORD length = DWORD(rt::ToAnsi(full).size());
    QString out;
    EXPECT_EQ(GetShortPathNameA(full, &out, 255), length);
    EXPECT_EQ(out, full);
    // Too small: the size needed, NUL included, and the buffer left alone.
    QString untouched = "keep";
    // A buffer of exactly the length has no room for the NUL, so the call returns length + 1 and
    // leaves the string alone.
    EXPECT_EQ(GetShortPathNameA(full, &untouched, length), length + 1);
    EXPECT_EQ(untouched, "keep");
    EXPECT_EQ(GetShortPathNameA(full, &out, length + 1), length);
    QString missing = "keep";
    EXPECT_EQ(GetShortPathNameA(path("missing.txt"), &missing, 255), 0u);
    EXPECT_EQ(missing, "keep");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace

namespace {

// A folder search reads the attribute blob only when the whole value is asked for;
// the value asked for is the one GetFileAttributesA gives, for every kind of entry,
// also in a copy read after the search has moved on or closed.
TEST_F(Win32AttributesTest, FoundEntriesGiveTheSameAttributesAsTheirPaths) {
    writeBytes(path("plain.txt"), "x");
    writeBytes(path(".dot"), "x");
    writeBytes(path("ro.txt"), "x");
    ASSERT_EQ(::chmod(native("ro.txt").c_str(), 0444), 0);
    QDir(programFolder()).mkdir("folder");
    writeBytes(path("marked.txt"), "x");
    // The probe file is gone by the time the search runs, so the count of entries stays five.
    const bool blobs = blobsSupported();
    if (blobs) {
        ASSERT_EQ(SetFileAttributesA(path("marked.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), TRUE);
        ASSERT_EQ(SetFileAttributesA(path("folder"), FILE_ATTRIBUTE_ARCHIVE), TRUE);
    }

    std::vector<WIN32_FIND_DATAA> found;
    WIN32_FIND_DATAA data;
    const HANDLE h = FindFirstFileA(path("*"), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Each entry is copied before FindNextFileA overwrites data, and the copies are read after
    // FindClose.
    do found.push_back(data);
    while (FindNextFileA(h, &data));
    FindClose(h);

    int checked = 0;
    for (const WIN32_FIND_DATAA& e : found) {
        // The search may return the . and .. entries, and they are skipped.
        if (e.cFileName == "." || e.cFileName == "..") continue;
        const DWORD expected = GetFileAttributesA(path(e.cFileName));
        EXPECT_EQ(DWORD(e.dwFileAttributes), expected) << e.cFileName.toStdString();
        EXPECT_EQ(IsFolder(e), (expected & FILE_ATTRIBUTE_DIRECTORY) != 0) << e.cFileName.toStdString();
        // Basic() gives only the bits known without reading the blob: directory, read-only and
        // hidden.
        EXPECT_EQ(e.dwFileAttributes.Basic() & ~(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                                 FILE_ATTRIBUTE_HIDDEN),
                  DWORD(0))
            << "the basic bits need no lookup of the blob";
        ++checked;
    }
    // The five entries are plain.txt, .dot, ro.txt, folder and marked.txt.
    EXPECT_EQ(checked, 5);
    if (blobs) {
        EXPECT_EQ(GetFileAttributesA(path("marked.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        EXPECT_EQ(GetFileAttributesA(path("folder")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE);
    }
    EXPECT_EQ(GetFileAttributesA(path(".dot")), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesA(path("ro.txt")), FILE_ATTRIBUTE_READONLY);

    // A plain value stays what was put in.
    WIN32_FIND_DATAA assigned;
    // A value that is assigned, not found, reads back as assigned, and a default-constructed one
    // reads 0.
    assigned.dwFileAttributes = FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(DWORD(assigned.dwFileAttributes), DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(DWORD(WIN32_FIND_DATAA().dwFileAttributes), DWORD(0));
}

// A named pipe or a device is found like any entry, and says that it is neither a file
// nor a folder, in a search as by its path, whatever path leads to it.
TEST_F(Win32AttributesTest, PipesAndDevicesCarryTheDeviceBit) {
    // The symlink to the pipe is followed, so the link, found here through another case, reports
    // the pipe's device bit too.
    ASSERT_TRUE(testing_support::MakePipe(path("pipe.txt")));
    ASSERT_EQ(::symlink(native("pipe.txt").c_str(), native("link.txt").c_str()), 0);
    writeBytes(path("plain.txt"), "x");
    EXPECT_EQ(GetFileAttributesA(path("pipe.txt")), FILE_ATTRIBUTE_DEVICE);
    EXPECT_EQ(GetFileAttributesA(path("LINK.TXT")), FILE_ATTRIBUTE_DEVICE);
    // /dev/null is a device, while a plain file and the program folder carry no device bit.
    EXPECT_NE(GetFileAttributesA("/dev/null") & FILE_ATTRIBUTE_DEVICE, DWORD(0));
    EXPECT_EQ(GetFileAttributesA(path("plain.txt")) & FILE_ATTRIBUTE_DEVICE, DWORD(0));
    EXPECT_EQ(GetFileAttributesA(programFolder()) & FILE_ATTRIBUTE_DEVICE, DWORD(0));

    // Both search starts must report the same basic bits, and FindNextFileA continues either of
    // them.
    for (const auto find : {&FindFirstFileA, &FindFirstFileNamesA}) {
        std::map<QString, DWORD> basic;
        WIN32_FIND_DATAA data;
        const HANDLE h = find(path("*.txt"), &data);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        do basic[data.cFileName] = data.dwFileAttributes.Basic();
        while (FindNextFileA(h, &data));
        FindClose(h);
        EXPECT_EQ(basic["pipe.txt"], FILE_ATTRIBUTE_DEVICE);
        EXPECT_EQ(basic["link.txt"], FILE_ATTRIBUTE_DEVICE);
        EXPECT_EQ(basic["plain.txt"] & FILE_ATTRIBUTE_DEVICE, DWORD(0));
    }
    WIN32_FIND_DATAA one;
    // A search by the exact name finds the one pipe, and its full attributes show it is no folder.
    const HANDLE h = FindFirstFileA(path("pipe.txt"), &one);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(DWORD(one.dwFileAttributes), FILE_ATTRIBUTE_DEVICE);
    EXPECT_FALSE(IsFolder(one));
}

TEST_F(Win32AttributesTest, AFolderIsKnownWhateverPathLeadsToIt) {
    // GetFileIdentity must give the same identity for a folder reached through a symlink with a
    // trailing slash, through inner/.., or by another case. A different folder differs, and a
    // missing path gives FALSE.
    QDir(programFolder()).mkpath("real/inner");
    ASSERT_EQ(::symlink("real", native("alias").c_str()), 0);
    FILE_IDENTITY real, alias, inner, viaCase;
    ASSERT_EQ(GetFileIdentity(path("real"), &real), TRUE);
    ASSERT_EQ(GetFileIdentity(path("alias/"), &alias), TRUE);
    ASSERT_EQ(GetFileIdentity(path("real/inner/.."), &inner), TRUE);
    ASSERT_EQ(GetFileIdentity(path("REAL"), &viaCase), TRUE);  // found without regard to case
    EXPECT_EQ(real, alias);
    EXPECT_EQ(real, inner);
    EXPECT_EQ(real, viaCase);
    FILE_IDENTITY other;
    ASSERT_EQ(GetFileIdentity(path("real/inner"), &other), TRUE);
    EXPECT_FALSE(real == other);
    EXPECT_EQ(GetFileIdentity(path("missing"), &other), FALSE);
}

}  // namespace
