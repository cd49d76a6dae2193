/*
 * Exercises the path and file helpers of cSharedFileSubs against real files in the program folder
 * given by the ProgramFolderTest base. After each case it checks how many entries the shared log
 * has queued and what the latest one says. The FilePathsTest fixture creates files and folders
 * there, changes permissions and sets immutable flags that TearDown clears. It can also move the
 * working directory, which TearDown restores before the base class cleans up. Table-driven tests
 * pair an input with its expected result and log count, while KeptByteNamesTest creates and
 * inspects names holding a non-UTF-8 byte through POSIX calls, so results are checked against what
 * is really on disk.
 */
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"
#include "platform/win32/drives.h"
#include "platform/win32/files.h"
#include "tests/support/logsupport.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tail that each refusal line in log.txt carries after ", " and the path; the line itself ends in
// "\r" before the split newline.
const QString kReadOnlyTail = QStringLiteral(" is read only, can't change it to read write, can't update it");

// Gives each test its own cSharedFileSubs and helpers that build paths under the program folder;
// since log counts accumulate, table tests compare the count before and after each call.
class FilePathsTest : public testing_support::ProgramFolderTest {
protected:
    void TearDown() override {
        // An immutable file cannot be removed, so its flag is cleared before the base teardown,
        // which runs last.
        immutable_.Release();
        // Only tests that called workInProgramFolder saved a directory; the empty check leaves the
        // others' working directory alone.
        if (!savedCwd_.isEmpty()) rt::ChDir(savedCwd_);
        ProgramFolderTest::TearDown();
    }

    // One "x" by default, so a created file is never empty; returns the full path for use in
    // expectations.
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        const QString p = path(relative);
        writeBytes(p, bytes);
        return p;
    }
    // mkpath also creates missing parents and succeeds if the folder is already there; a failure
    // is recorded without stopping the test.
    QString folder(const QString& relative) {
        EXPECT_TRUE(QDir(programFolder()).mkpath(relative));
        return path(relative);
    }
    // ASSERT_EQ in a void helper returns only from the helper, so a failed chmod is reported but
    // the calling test goes on.
    static void chmodTo(const QString& p, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0);
    }
    // False where the file system keeps no immutable flag; callers skip the rest of the test then.
    bool makeImmutable(const QString& p) { return immutable_.SetImmutable(p); }
    // Saves the current directory for TearDown before moving, so relative names in the test
    // resolve inside the program folder.
    void workInProgramFolder() {
        savedCwd_ = rt::CurDir();
        rt::ChDir(programFolder());
    }

    static int queued() { return testing_support::QueuedLogEntries(); }
    // Returns an empty string when no logging object was created, so comparisons fail instead of
    // dereferencing null.
    static QString lastEntry() {
        const cSharedLogging* log = modFW::LoggingIfCreated();
        return log ? log->CurrentAction() : QString();
    }
    static bool exists(const QString& p) { return QFileInfo::exists(p); }

    // Object under test, fresh for each test.
    cSharedFileSubs files;

private:
    // Remembers the files given an immutable flag so TearDown can release them.
    testing_support::FlaggedFiles immutable_;
    // Empty unless workInProgramFolder ran.
    QString savedCwd_;
};

using TextMember = QString (cSharedFileSubs::*)(const QString&);

// The member name is only for the failure message; the pointer is what runs. The rows mix "/" and
// "\": PathOnly keeps the text up to the last separator of either kind and gives "./" for a bare
// name, where ExtractPath gives "". ExtOnly takes everything after the last dot, even one inside a
// folder name.
TEST_F(FilePathsTest, SplittingAndJoiningNames) {
    struct Case {
        const char* member;
        TextMember fn;
        QString in, out;
    } cases[] = {
        {"PathOnly", &cSharedFileSubs::PathOnly, "C:/data/notes.txt", "C:/data/"},
        {"PathOnly", &cSharedFileSubs::PathOnly, "C:\\data\\notes.txt", "C:\\data\\"},
        {"PathOnly", &cSharedFileSubs::PathOnly, "a\\b/c.txt", "a\\b/"},
        {"PathOnly", &cSharedFileSubs::PathOnly, "notes.txt", "./"},
        {"PathOnly", &cSharedFileSubs::PathOnly, "/home/u/", "/home/u/"},
        {"ExtractPath", &cSharedFileSubs::ExtractPath, "/home/u/a.txt", "/home/u/"},
        {"ExtractPath", &cSharedFileSubs::ExtractPath, "notes.txt", ""},
        {"FileOnly", &cSharedFileSubs::FileOnly, "C:/data/notes.txt", "notes.txt"},
        {"FileOnly", &cSharedFileSubs::FileOnly, "C:\\data/x\\notes.txt", "notes.txt"},
        {"FileOnly", &cSharedFileSubs::FileOnly, "notes.txt", "notes.txt"},
        {"FileOnly", &cSharedFileSubs::FileOnly, "C:\\data\\", ""},
        {"ExtOnly", &cSharedFileSubs::ExtOnly, "C:\\my.dir\\readme", "dir\\readme"},
        {"ExtOnly", &cSharedFileSubs::ExtOnly, "readme", ""},
        {"ExtOnly", &cSharedFileSubs::ExtOnly, "readme.", ""},
        {"ExtOnly", &cSharedFileSubs::ExtOnly, "a.b.txt", "txt"},
        {"ExtOnlyWithDot", &cSharedFileSubs::ExtOnlyWithDot, "a.b.txt", ".txt"},
        {"ExtOnlyWithDot", &cSharedFileSubs::ExtOnlyWithDot, "readme", ""},
        {"DriveOnly", &cSharedFileSubs::DriveOnly, "C:\\data", "C"},
        {"DriveOnly", &cSharedFileSubs::DriveOnly, "\\\\server\\share", "\\\\server\\share"},
        {"DriveOnly", &cSharedFileSubs::DriveOnly, "/home/u/Opalrun.ini", "/home/u/Opalrun.ini"},
        {"DriveOnly", &cSharedFileSubs::DriveOnly, "", ""},
        {"FolderExDrive", &cSharedFileSubs::FolderExDrive, "C:\\a\\b", "a\\b"},
        {"FolderExDrive", &cSharedFileSubs::FolderExDrive, "C:/a/b", "a/b"},
        {"FolderExDrive", &cSharedFileSubs::FolderExDrive, "\\\\server\\share\\x", "share\\x"},
        {"FolderExDrive", &cSharedFileSubs::FolderExDrive, "rel\\x", ""},
        {"FolderExDrive", &cSharedFileSubs::FolderExDrive, "/a/b", ""},
        {"AddSlashIfMissing", &cSharedFileSubs::AddSlashIfMissing, "", ""},
        {"AddSlashIfMissing", &cSharedFileSubs::AddSlashIfMissing, "/home/u", "/home/u/"},
        {"AddSlashIfMissing", &cSharedFileSubs::AddSlashIfMissing, "/home/u/", "/home/u/"},
        {"AddSlashIfMissing", &cSharedFileSubs::AddSlashIfMissing, "C:\\x\\", "C:\\x\\"},
        {"AddSlashIfMissing", &cSharedFileSubs::AddSlashIfMissing, "C:\\x", "C:\\x/"},
        {"AddForwardSlashIfMissing", &cSharedFileSubs::AddForwardSlashIfMissing, "", ""},
        {"AddForwardSlashIfMissing", &cSharedFileSubs::AddForwardSlashIfMissing, "http://h/v", "http://h/v/"},
        {"AddForwardSlashIfMissing", &cSharedFileSubs::AddForwardSlashIfMissing, "http://h/", "http://h/"},
        {"AddForwardSlashIfMissing", &cSharedFileSubs::AddForwardSlashIfMissing, "C:\\x\\", "C:\\x\\/"},
        {"ExtractUNCShare", &cSharedFileSubs::ExtractUNCShare, "\\\\server\\share\\docs\\a.txt", "\\\\server\\share"},
        {"ExtractUNCPath", &cSharedFileSubs::ExtractUNCPath, "\\\\server\\share\\docs\\a.txt", "\\docs\\a.txt"},
        {"ExtractUNCShare", &cSharedFileSubs::ExtractUNCShare, "\\\\server\\share", "\\\\server\\share"},
        {"ExtractUNCPath", &cSharedFileSubs::ExtractUNCPath, "\\\\server\\share", ""},
        {"ExtractUNCShare", &cSharedFileSubs::ExtractUNCShare, "//server/share/x", "//server/share/x"},
    };
    // ".*" calls the member through the fixture's object; the queue check after the loop confirms
    // none of these text functions logged anything.
    for (const Case& c : cases)
        EXPECT_EQ((files.*c.fn)(c.in), c.out) << c.member << "(" << c.in.toStdString() << ")";
    EXPECT_EQ(queued(), 0);
}

// FileExists is expected to accept only regular files, judging a pattern by its first match, and
// FolderExists only directories.
TEST_F(FilePathsTest, FileAndFolderTests) {
    const QString a = file(QStringLiteral("a.txt"));
    const QString sub = folder(QStringLiteral("sub"));
    file(QStringLiteral("sub/inner.txt"));
    folder(QStringLiteral("pipes"));
    const QString pipe = path(QStringLiteral("pipes/pipe.txt"));
    // A FIFO plus a symlink to it, so both the pipe and a link resolving to a pipe are seen to be
    // refused as files.
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    ASSERT_EQ(::symlink(rt::NativePath(pipe).c_str(), rt::NativePath(path("pipes/to-pipe.txt")).c_str()), 0);
    // folderTest picks which of the two functions the row calls.
    struct Case {
        bool folderTest;
        QString in;
        bool expected;
    } cases[] = {
        {false, a, true},
        {false, sub, false},
        {false, "", false},
        {false, path("none.txt"), false},
        {false, path("*.txt"), true},   // its first match is a file
        {false, path("su*"), false},    // its only match is a folder
        {false, pipe, false},           // a named pipe is no file
        {false, path("pipes/to-pipe.txt"), false},
        {false, path("pipes/*.txt"), false},  // only pipes match
        {false, "/dev/null", false},    // nor is a device
        {true, pipe, false},
        {true, sub, true},
        {true, sub + "/", true},
        {true, sub + "\\", true},
        {true, a, false},
        {true, path("none"), false},
        {true, "/", true},
        {true, "Y:", true},             // a drive is taken on trust, without looking
        {true, "Y:\\", true},
    };
    for (const Case& c : cases) {
        const bool got = c.folderTest ? files.FolderExists(c.in) : files.FileExists(c.in);
        EXPECT_EQ(got, c.expected) << (c.folderTest ? "FolderExists(" : "FileExists(") << c.in.toStdString() << ")";
    }
    EXPECT_EQ(queued(), 0);
}

// "*" and "?" are ordinary characters in names here: a name that exists as written is
// that file, and only a name that exists nowhere is a pattern.
TEST_F(FilePathsTest, ExistingNamesWithWildcardCharactersAreTakenLiterally) {
    // Three files that all match the pattern task*.txt; erasing the literal one must leave the
    // other two.
    const QString literal = file(QStringLiteral("task*.txt"));
    const QString one = file(QStringLiteral("task1.txt"));
    const QString two = file(QStringLiteral("task2.txt"));

    EXPECT_TRUE(files.FileExists(literal));
    EXPECT_TRUE(files.EraseFile(literal));
    EXPECT_FALSE(exists(literal));
    EXPECT_TRUE(exists(one));
    EXPECT_TRUE(exists(two));

    // Now nothing of that name is left: it is a pattern again.
    EXPECT_TRUE(files.FileExists(literal));
    // "?" matches task1 and task2, so one call removes both and still reports success.
    EXPECT_TRUE(files.EraseFile(path(QStringLiteral("task?.txt"))));
    EXPECT_FALSE(exists(one));
    EXPECT_FALSE(exists(two));

    // A folder of exactly that name is what the name means, whatever the pattern matches.
    folder(QStringLiteral("c*"));
    // "cat" matches the pattern c*, but the folder literally named c* is what the name means:
    // FileExists is false for a folder, and EraseFile returns true while leaving cat in place.
    const QString cat = file(QStringLiteral("cat"));
    EXPECT_FALSE(files.FileExists(path(QStringLiteral("c*"))));
    EXPECT_TRUE(files.EraseFile(path(QStringLiteral("c*"))));
    EXPECT_TRUE(exists(cat));
    EXPECT_EQ(queued(), 0);
}

// Erasing an absent file counts as success, and read-only permission bits do not stop an erase.
TEST_F(FilePathsTest, EraseFile) {
    EXPECT_TRUE(files.EraseFile(path(QStringLiteral("never-there.txt"))));
    const QString readOnly = file(QStringLiteral("ro.txt"));
    chmodTo(readOnly, 0444);
    EXPECT_TRUE(files.EraseFile(readOnly));
    EXPECT_FALSE(exists(readOnly));
    EXPECT_EQ(queued(), 0);

    const QString stuck = file(QStringLiteral("stuck.txt"));
    if (!makeImmutable(stuck)) GTEST_SKIP() << "the file system keeps no immutable flag";
    EXPECT_FALSE(files.EraseFile(stuck));
    EXPECT_TRUE(exists(stuck));
    // Exactly one queued entry, naming error 75, the verb, the path, the routine and the module.
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(lastEntry(), QStringLiteral("Path/File access error (75) erasing ") + stuck +
                               QStringLiteral(" in EraseFile of module cFile"));
}

TEST_F(FilePathsTest, EraseFolder) {
    const QString empty = folder(QStringLiteral("empty"));
    const QString full = folder(QStringLiteral("full"));
    file(QStringLiteral("full/a.txt"));
    // expected is the return value, gone whether the path must be absent afterwards, entries how
    // many log entries the call adds.
    struct Case {
        QString in;
        bool expected, gone;
        int entries;
    } cases[] = {
        {path("missing"), false, true, 0},
        {full, false, false, 0},  // still holds a file: refused without an entry
        {empty, true, true, 0},
        {"Y:", false, true, 1},   // taken to exist, but cannot be removed
    };
    for (const Case& c : cases) {
        const int before = queued();
        EXPECT_EQ(files.EraseFolder(c.in), c.expected) << c.in.toStdString();
        // Comparing with "Y:" makes that row count as gone whatever a relative entry called Y: in
        // the working directory might be.
        EXPECT_EQ(!exists(c.in) || c.in == "Y:", c.gone) << c.in.toStdString();
        EXPECT_EQ(queued() - before, c.entries) << c.in.toStdString();
    }
    // The Y: row is last in the table, so its failure is the latest entry.
    EXPECT_TRUE(lastEntry().endsWith(QStringLiteral(") erasing Y: in EraseFolder of module cFile")))
        << lastEntry().toStdString();
}

TEST_F(FilePathsTest, MkMissingDir) {
    file(QStringLiteral("blocker"));
    folder(QStringLiteral("there"));
    // The relative rows "solo", "rel1/rel2" and "there/rel3" must resolve inside the program
    // folder, where "there" exists.
    workInProgramFolder();
    struct Case {
        QString in;
        bool expected;
        QStringList made;  // relative to the program folder
        int entries;
    } cases[] = {
        {path("a//b/"), true, {"a", "a/b"}, 0},          // doubled and trailing separators
        {path("m1") + "\\m2\\m3", true, {"m1", "m1/m2", "m1/m2/m3"}, 0},
        {path("there"), false, {}, 0},                   // exists already
        {"", false, {}, 0},
        {"   ", false, {}, 0},
        {"solo", true, {"solo"}, 0},                     // one step
        {"rel1/rel2", false, {}, 1},                     // the first part is taken as existing
        {"there/rel3", true, {"there/rel3"}, 0},
        {path("blocker/sub"), false, {}, 1},
    };
    // Folders listed in made are checked through the fixture paths, independently of the return
    // value.
    for (const Case& c : cases) {
        const int before = queued();
        EXPECT_EQ(files.MkMissingDir(c.in), c.expected) << c.in.toStdString();
        for (const QString& m : c.made) EXPECT_TRUE(QFileInfo(path(m)).isDir()) << m.toStdString();
        EXPECT_EQ(queued() - before, c.entries) << c.in.toStdString();
        // Only a row that logged has its entry's wording checked.
        if (c.entries) {
            EXPECT_TRUE(lastEntry().endsWith(QStringLiteral(" in MkMissingDir of module cFile")));
        }
    }
    // The failed "rel1/rel2" row left no partial folder behind.
    EXPECT_FALSE(exists(path(QStringLiteral("rel1"))));
}

// Only one level is made, and true means this call created the folder; an existing folder or a
// missing parent gives false without logging.
TEST_F(FilePathsTest, MkMissingDirNoRecurseReportsOnlyWhatItMade) {
    struct Case {
        QString in;
        bool expected, made;
    } cases[] = {
        {path("n1"), true, true},
        {path("n1"), false, true},          // exists now
        {path("x/y"), false, false},        // its parent is missing: nothing made
        {"  ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files.MkMissingDirNoRecurse(c.in), c.expected) << c.in.toStdString();
        // A blank name is relative and never names a folder, so made stays false for it.
        EXPECT_EQ(QFileInfo(c.in).isDir(), c.made) << c.in.toStdString();
    }
    EXPECT_EQ(queued(), 0);
}

// 0444 drops all write bits; 0555 leaves the folder listable and enterable but not writable. The
// hidden file checks that a dot name is handled like any other.
TEST_F(FilePathsTest, Attributes) {
    const QString plain = file(QStringLiteral("plain.txt"));
    const QString readOnly = file(QStringLiteral("ro.txt"));
    const QString hidden = file(QStringLiteral(".hidden"));
    const QString lockedFolder = folder(QStringLiteral("locked"));
    chmodTo(readOnly, 0444);
    chmodTo(hidden, 0444);
    chmodTo(lockedFolder, 0555);

    EXPECT_FALSE(files.isReadonly(plain));
    EXPECT_TRUE(files.isReadonly(readOnly));
    EXPECT_FALSE(files.isReadonly(path(QStringLiteral("missing"))));

    EXPECT_TRUE(files.MakeReadWrite(readOnly));
    EXPECT_FALSE(files.isReadonly(readOnly));
    EXPECT_TRUE(files.MakeReadWrite(hidden));
    EXPECT_FALSE(files.isReadonly(hidden));
    EXPECT_FALSE(files.MakeReadWrite(path(QStringLiteral("missing"))));
    // MakeReadWrite is for files only; MakeFolderReadWrite below is the folder counterpart.
    EXPECT_FALSE(files.MakeReadWrite(lockedFolder));  // a folder is no file

    EXPECT_TRUE(files.MakeFolderReadWrite(lockedFolder));
    EXPECT_TRUE(QFileInfo(lockedFolder).permission(QFile::WriteOwner));
    EXPECT_FALSE(files.MakeFolderReadWrite(path(QStringLiteral("missing"))));
    EXPECT_EQ(queued(), 0);
}

// Files are opened by run-time file number; 1 is expected because nothing else is open, and Print
// ends each line with CR LF.
TEST_F(FilePathsTest, OpeningFilesByNumber) {
    // Creating empties what was there.
    const QString out = file(QStringLiteral("out.txt"), "old contents");
    int n = files.CreateOutputFile(out);
    ASSERT_EQ(n, 1);
    rt::Print(n, QStringLiteral("new"));
    rt::Close(n);
    EXPECT_EQ(readBytes(out), QByteArray("new\r\n"));

    // Opening for output truncates as well, so closing at once leaves the file empty.
    n = files.OpenOutputFile(out);
    ASSERT_EQ(n, 1);
    rt::Close(n);
    EXPECT_EQ(readBytes(out), QByteArray());

    // Appending creates a missing file and adds to an existing one.
    const QString log = path(QStringLiteral("append.txt"));
    // Each pass opens, writes one line and closes, so the second open must append rather than
    // truncate.
    for (const char* line : {"one", "two"}) {
        n = files.OpenAppendFile(log);
        ASSERT_GT(n, 0);
        rt::Print(n, QString::fromLatin1(line));
        rt::Close(n);
    }
    EXPECT_EQ(readBytes(log), QByteArray("one\r\ntwo\r\n"));

    n = files.OpenFile(log);
    ASSERT_GT(n, 0);
    // LineInput returns the first line without its CR LF.
    EXPECT_EQ(rt::LineInput(n), QStringLiteral("one"));
    rt::Close(n);

    // A read-only file that can be made writable is made so and opened.
    const QString readOnly = file(QStringLiteral("ro.txt"));
    chmodTo(readOnly, 0444);
    // Opening for append first clears the read-only bits, which the isReadonly check afterwards
    // confirms.
    n = files.OpenAppendFile(readOnly);
    ASSERT_GT(n, 0);
    rt::Close(n);
    EXPECT_FALSE(files.isReadonly(readOnly));
    EXPECT_EQ(queued(), 0);
}

TEST_F(FilePathsTest, OpeningFailures) {
    // A missing input file gives -1 without any log entry, while the failed creation below logs
    // one.
    EXPECT_EQ(files.OpenFile(path(QStringLiteral("missing.txt"))), -1);
    EXPECT_EQ(queued(), 0);

    EXPECT_EQ(files.CreateOutputFile(path(QStringLiteral("no/such/folder.txt"))), -1);
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(lastEntry().endsWith(QStringLiteral(" in CreateOutputFile of module cFile")))
        << lastEntry().toStdString();
    // FreeFile still returns the lowest number, 1, so the failed create left no number taken.
    EXPECT_EQ(rt::FreeFile(), 1);  // nothing left open
}

// A named pipe where a file is expected: nothing opens it, and nothing waits for its
// other end, also on the way to a new file (the log appends so).
TEST_F(FilePathsTest, APipeIsNeverOpenedAsAFile) {
    const QString pipe = path(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    int input = 0, output = 0, append = 0;
    // A plain open of a FIFO blocks until its peer appears, so the helper returning true means
    // none of the three calls waited on the pipe.
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] {
        input = files.OpenFile(pipe);
        output = files.CreateOutputFile(pipe);
        append = files.OpenAppendFile(pipe);
    }));
    EXPECT_EQ(input, -1);
    EXPECT_EQ(output, -1);
    EXPECT_EQ(append, -1);
    EXPECT_EQ(queued(), 2);  // each attempt to create it
    // The entry for a pipe carries no path, unlike the EraseFile entry.
    EXPECT_EQ(lastEntry(), QStringLiteral("Path/File access error (75) in CreateOutputFile of module cFile"));
    EXPECT_EQ(rt::FreeFile(), 1);
}

TEST_F(FilePathsTest, ReadOnlyFileThatStaysReadOnlyIsRefusedWithAnImmediateLogLine) {
    const QString stuck = file(QStringLiteral("settings.ini"), "kept");
    chmodTo(stuck, 0444);
    // With the immutable flag set on top of 0444, making the file writable fails, which is the
    // case under test.
    if (!makeImmutable(stuck)) GTEST_SKIP() << "the file system keeps no immutable flag";

    EXPECT_EQ(files.CreateOutputFile(stuck), -1);
    EXPECT_EQ(files.OpenAppendFile(stuck), -1);
    // Unchanged contents show neither call truncated the file.
    EXPECT_EQ(readBytes(stuck), QByteArray("kept"));
    // Nothing is queued; the refusals are written straight to log.txt in the program folder.
    EXPECT_EQ(queued(), 0);
    const QList<QByteArray> logLines = readBytes(path(QStringLiteral("log.txt"))).split('\n');
    // Two CR LF-terminated lines split on "\n" give three pieces, the last one empty.
    ASSERT_EQ(logLines.size(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(logLines[i].endsWith((", " + stuck + kReadOnlyTail + "\r").toUtf8())) << logLines[i].data();
}

TEST_F(FilePathsTest, DrivesShortNamesAndFileTimes) {
    // DriveTypeOf is expected to match GetDriveTypeA on the root, accepting lower case, a bare
    // letter or a trailing backslash; "1:" gives 0.
    EXPECT_EQ(files.DriveTypeOf(QStringLiteral("c:\\")), static_cast<int32_t>(win32::GetDriveTypeA(QStringLiteral("C:\\"))));
    EXPECT_EQ(files.DriveTypeOf(QStringLiteral("C")), static_cast<int32_t>(win32::GetDriveTypeA(QStringLiteral("C:\\"))));
    EXPECT_EQ(files.DriveTypeOf(QStringLiteral("1:")), 0);
    try {
        // Text with nothing usable left is expected to raise rt::Error with number 5 rather than
        // return a value.
        files.DriveTypeOf(QStringLiteral(":\\:"));
        ADD_FAILURE() << "nothing left of the text raises";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 5);
    }

    const QString a = file(QStringLiteral("a.txt"));
    // An existing file's short name is its own path; a missing one gives an empty string.
    EXPECT_EQ(files.GetShortName(a), a);
    EXPECT_EQ(files.GetShortName(path(QStringLiteral("missing"))), QString());

    // Seconds kept, milliseconds dropped, local time.
    const time_t when = 1700000000;
    // FILETIME counts 100-nanosecond ticks from 1601, which lies 11644473600 seconds before the
    // Unix epoch; the extra 5000000 ticks are half a second, which the conversion must drop.
    const uint64_t ticks = (uint64_t(when) + 11644473600ull) * 10000000ull + 5000000ull;
    win32::FILETIME ft;
    ft.dwLowDateTime = win32::DWORD(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = win32::DWORD(ticks >> 32);
    // Dates are compared as serial numbers with a tolerance for floating-point rounding.
    EXPECT_NEAR(files.FileTimeToDate(ft).serial, rt::FromTimeT(when).serial, 1e-9);
    // Setting the top bit gives a tick count that cannot be converted, for which a zero serial is
    // expected.
    ft.dwHighDateTime = 0x80000000u;  // beyond what can be converted
    EXPECT_EQ(files.FileTimeToDate(ft).serial, 0.0);
}

}  // namespace

// Names holding a byte that is not UTF-8 (a Latin-1 "é", kept as U+DCE9): every file
// routine takes them, and the case-insensitive lookup never mistakes one such byte for
// another.
class KeptByteNamesTest : public FilePathsTest {
protected:
    // Puts the byte into the U+DC00 range: 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9, with plain Latin-1
    // text around it.
    static QString kept(const char* before, unsigned char byte, const char* after = "") {
        return QString::fromLatin1(before) + QChar(char16_t(0xDC00 + byte)) + QString::fromLatin1(after);
    }
    static std::string native(const QString& p) { return rt::NativePath(p); }
    // lstat does not follow links, so any entry of that name counts, including a dangling link.
    static bool onDisk(const QString& p) {
        struct stat st {};
        return ::lstat(native(p).c_str(), &st) == 0;
    }
    // stat follows links, so this is true only when the name leads to a directory.
    static bool isFolderOnDisk(const QString& p) {
        struct stat st {};
        return ::stat(native(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    static void make(const QString& p, const QByteArray& bytes = "x") {
        // Creates the file through POSIX with the native name, bypassing the routines under test,
        // so the raw byte is really in the name on disk.
        const int fd = ::open(native(p).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << native(p);
        ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
        ::close(fd);
    }
};

TEST_F(KeptByteNamesTest, EveryFileRoutineTakesTheName) {
    const QString dir = path(kept("d", 0xE9));
    const QString sub = dir + kept("/s", 0xE9, "/t");
    // NativePath turns U+DCE9 back into the single byte 0xE9.
    EXPECT_EQ(native(dir).back(), '\xE9');

    // Folders.
    EXPECT_TRUE(files.MkMissingDir(sub));
    EXPECT_TRUE(isFolderOnDisk(dir));
    EXPECT_TRUE(isFolderOnDisk(sub));
    EXPECT_TRUE(files.FolderExists(dir));
    EXPECT_TRUE(files.FolderExists(sub + "/"));
    const QString lone = path(kept("n", 0xE9));
    // The parent is the program folder, so one level suffices here.
    EXPECT_TRUE(files.MkMissingDirNoRecurse(lone));
    EXPECT_TRUE(isFolderOnDisk(lone));
    EXPECT_TRUE(files.MakeFolderReadWrite(lone));
    EXPECT_NE(files.FolderDate(lone).serial, 0.0);
    EXPECT_TRUE(files.EraseFolder(lone));
    EXPECT_FALSE(onDisk(lone));

    // Files: written, read, tested, changed and erased.
    const QString f = dir + kept("/f", 0xE9, ".txt");
    // "abc" is written without a line end; the append adds "d" and CR LF, giving six bytes and one
    // line.
    EXPECT_TRUE(files.WriteTextFile(f, QStringLiteral("abc")));
    EXPECT_TRUE(onDisk(f));
    files.AppendToTextFile(f, QStringLiteral("d"));
    QString text;
    EXPECT_TRUE(files.LoadTextFile(f, text));
    EXPECT_EQ(text, QStringLiteral("abcd\r\n"));
    EXPECT_TRUE(files.FileExists(f));
    EXPECT_EQ(files.FileSize(f), 6);
    EXPECT_EQ(files.LinesInFile(f), 1);
    EXPECT_NE(files.FileDate(f).serial, 0.0);
    // Writing back the file's own date keeps the test free of time zones.
    EXPECT_TRUE(files.SetFileDateTime(f, files.FileDate(f)));
    EXPECT_EQ(files.GetShortName(f), f);
    ASSERT_EQ(::chmod(native(f).c_str(), 0444), 0);
    EXPECT_TRUE(files.isReadonly(f));
    EXPECT_TRUE(files.MakeReadWrite(f));
    EXPECT_FALSE(files.isReadonly(f));
    // Each number is closed before the next open, so the same file can be created, appended and
    // read in turn.
    const int out = files.CreateOutputFile(f);
    EXPECT_GT(out, 0);
    if (out > 0) rt::Close(out);
    const int append = files.OpenAppendFile(f);
    EXPECT_GT(append, 0);
    if (append > 0) rt::Close(append);
    const int in = files.OpenFile(f);
    EXPECT_GT(in, 0);
    if (in > 0) rt::Close(in);
    EXPECT_TRUE(files.EraseFile(f));
    EXPECT_FALSE(onDisk(f));

    // The run time's own calls.
    const QString g = dir + kept("/g", 0xE9);
    make(g);
    EXPECT_EQ(rt::FileLen(g), 1);
    rt::Kill(g);
    EXPECT_FALSE(onDisk(g));
    const QString h = dir + kept("/h", 0xE9);
    rt::MkDir(h);
    EXPECT_TRUE(isFolderOnDisk(h));
    rt::RmDir(h);
    EXPECT_FALSE(onDisk(h));
    const QString cwd = rt::CurDir();
    rt::ChDir(dir);
    // The working directory is restored at once so later steps and TearDown are not affected.
    EXPECT_TRUE(rt::CurDir().endsWith(kept("/d", 0xE9)));
    rt::ChDir(cwd);
    // On failure the message shows the latest log entry.
    EXPECT_EQ(queued(), 0) << lastEntry().toStdString();
}

// The case-insensitive lookup must compare the kept byte exactly while ignoring case in the rest
// of the name.
TEST_F(KeptByteNamesTest, TheLookupWithoutRegardToCaseTellsKeptBytesApart) {
    // "Caf\xE8.txt" exists; "CAF\xE9.TXT" differs from it in the kept byte, not in case.
    const QString other = path(kept("Caf", 0xE8, ".txt"));
    make(other, "keep me");
    const QString asked = path(kept("CAF", 0xE9, ".TXT"));
    // An empty result means no existing name matched, since the only candidate differs in the kept
    // byte.
    EXPECT_EQ(rt::ResolveExistingPath(asked), QString());
    EXPECT_FALSE(files.FileExists(asked));
    QString text;
    EXPECT_FALSE(files.LoadTextFile(asked, text));
    // With no match there is nothing to erase, which EraseFile reports as success; the other file
    // must survive.
    EXPECT_TRUE(files.EraseFile(asked));  // nothing of that name: nothing erased
    EXPECT_TRUE(onDisk(other));
    // FileSize gives 0 for a name that resolves to nothing.
    EXPECT_EQ(files.FileSize(asked), 0);

    // With the right byte the case still does not matter.
    const QString same = path(kept("Caf", 0xE9, ".txt"));
    make(same, "mine");
    // Once the right byte exists, the upper-case request resolves to it and reads its contents.
    EXPECT_EQ(rt::ResolveExistingPath(asked), same);
    EXPECT_TRUE(files.LoadTextFile(asked, text));
    EXPECT_EQ(text, QStringLiteral("mine"));
    // Erasing through the upper-case name removes only the resolved file.
    EXPECT_TRUE(files.EraseFile(asked));
    EXPECT_FALSE(onDisk(same));
    EXPECT_TRUE(onDisk(other));
}
