// Copying and moving real files: both copy paths (the system's copy with its progress
// routine, and the block-by-block copy with its Progress event and bar), results and
// log lines, a failed copy on a full disk, copies onto the file itself, folder trees.
#include "core/filesubs.h"
#include "core/modfw.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/win32/copy.h"
#include "platform/win32/system.h"
#include "tests/support/heldchild.h"
#include "tests/support/logsupport.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

using testing_support::ReturnsWithoutThePipesOtherEnd;

// The end of the log entry written when a read-only destination cannot be made writable.
const QString kReadOnlyTail = QStringLiteral(" is read only, can't change it to read write, can't update it");

// One call of the Progress event: the destination, the bytes done and the total bytes.
struct ProgressCall {
    QString file;
    int32_t done, total;
};

// Fixture for copies inside the program folder. TearDown undoes every seam a test may set
// (platform version, staging mode, Progress handler). It clears immutable flags and unmounts a
// small disk before the base class runs, since an immutable entry or a mount inside the folder
// would be in its way.
class CopyingTest : public testing_support::ProgramFolderTest {
protected:
    void TearDown() override {
        win32::SetVersionForTests({});
        win32::SetUnnamedStagingForTests(true);
        files().Progress = nullptr;
        flags_.Release();
        if (!mounted_.isEmpty()) testing_support::UnmountDisk(mounted_);
        ProgramFolderTest::TearDown();
    }

    // Copies take the block-by-block path, as on the systems without the copy call.
    static void useBlockCopy() {
        // The reported platform id and version are what make the copy routine take the block path
        // instead of the system's copy call.
        win32::SetVersionForTests([](win32::OSVERSIONINFOA* info) {
            info->dwPlatformId = win32::VER_PLATFORM_WIN32_WINDOWS;
            info->dwMajorVersion = 4;
            info->dwMinorVersion = 10;
            return true;
        });
    }

    // Bytes vary with their position, so a block that is misplaced, repeated or dropped changes
    // the content and the byte comparison catches it.
    static QByteArray pattern(qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
        return bytes;
    }
    // Writes the file under the program folder, creating its parent folders first.
    QString file(const QString& relative, const QByteArray& bytes) {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        writeBytes(p, bytes);
        return p;
    }
    // Gives the file a modification time in the past, on a whole second.
    static time_t age(const QString& p) {
        // A fixed, whole-second time in the past. It differs from any file just written and
        // compares exactly with st_mtime.
        const time_t when = 1262347200;  // 2010-01-01 12:00:00 UTC
        struct utimbuf times {when, when};
        EXPECT_EQ(::utime(QFile::encodeName(p).constData(), &times), 0);
        return when;
    }
    static time_t mtimeOf(const QString& p) {
        struct stat st {};
        // Gives 0 when stat fails, so a missing file reads as a time no test expects.
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mtime : 0;
    }
    static mode_t modeOf(const QString& p) {
        struct stat st {};
        ::stat(QFile::encodeName(p).constData(), &st);
        // Keeps only the permission bits, without the file type.
        return st.st_mode & 0777;
    }
    static struct stat lstatOf(const QString& p) {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st;
    }
    // umask can only be read by setting it; the second call puts the old mask back.
    static mode_t umaskNow() {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return mask;
    }
    static void setTime(const QString& p, time_t seconds, long nanoseconds) {
        // UTIME_OMIT leaves the access time alone; the modification time is set down to the
        // nanosecond.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
    }
    static void chmodTo(const QString& p, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), mode), 0); }
    // The names in a folder (staging files left behind would show here).
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QStringList hidden(const QString& folder) {
        QStringList names;
        for (const QString& name : entries(folder))
            if (name.startsWith(u'.')) names << name;
        return names;
    }
    // The modes of the files being written into `folder`: hidden files there and
    // unnamed ones this process has open in it.
    static std::vector<mode_t> stagingModes(const QString& folder) {
        std::vector<mode_t> modes;
        for (const QString& name : hidden(folder)) modes.push_back(modeOf(folder + "/" + name));
        // The canonical path is used because the links under /proc/self/fd name resolved paths.
        const QString real = QFileInfo(folder).canonicalFilePath() + "/";
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char link[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
            const QString target = n > 0 ? QFile::decodeName(QByteArray(link, n)) : QString();
            // An unnamed or unlinked file open in the folder shows as a descriptor link under the
            // folder's path ending in " (deleted)". stat through that link gives the file's own
            // mode.
            if (target.startsWith(real) && target.endsWith(QStringLiteral(" (deleted)")))
                modes.push_back(modeOf(fds.filePath(fd)));
        }
        return modes;
    }
    QString log() { return testing_support::LogFileText(path(QStringLiteral("log.txt"))); }
    // Records the mount point so TearDown unmounts it even when the test fails.
    bool mountSmallDisk(const QString& dir) {
        if (!testing_support::MountSmallDisk(dir)) return false;
        mounted_ = dir;
        return true;
    }

    // The tests use the program-wide instance because the progress routine counts there, as the
    // second test shows.
    static cSharedFileSubs& files() { return modFW::FileSubs(); }
    testing_support::FlaggedFiles flags_;

private:
    QString mounted_;
};

TEST_F(CopyingTest, SystemCopyKeepsBytesAndTimeAndCountsInThousands) {
    // 3,000,017 bytes. Sizes are counted in thousands of bytes, so CopyFileSize is 3000.017, and
    // progress reaching the same value shows that the last piece is counted on the system path.
    const QByteArray bytes = pattern(3 * 1000 * 1000 + 17);
    const QString source = file("in/big.bin", bytes);
    const time_t when = age(source);
    const QString dest = path("out.bin");
    // An older, shorter destination must be replaced whole, leaving no tail of the old text.
    file("out.bin", "old and shorter");

    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
    EXPECT_EQ(readBytes(dest), bytes);
    EXPECT_EQ(mtimeOf(dest), when);
    EXPECT_DOUBLE_EQ(files().CopyFileSize, 3000.017);
    EXPECT_DOUBLE_EQ(files().CopyFileProgress, 3000.017);
    // No file with ".~c" in its name stays in the folder after the copy.
    EXPECT_TRUE(entries(programFolder()).filter(QStringLiteral(".~c")).isEmpty());

    const QString small = file("small.bin", pattern(500));
    EXPECT_TRUE(files().CopyFile(small, path("small copy.bin"), nullptr));
    // 500 bytes read as 0.5 through the accessor functions too.
    EXPECT_DOUBLE_EQ(files().ReadCopyFileSize(), 0.5);
    EXPECT_DOUBLE_EQ(files().ReadCopyFileProgress(), 0.5);
}

TEST_F(CopyingTest, TheProgressRoutineCountsIntoTheProgramWideInstance) {
    const QString source = file("k.bin", pattern(2500));
    // This instance's copy sets its own CopyFileSize to 0 at the start, but the progress routine
    // counts into the program-wide instance, where 2500 bytes show as 2.5.
    cSharedFileSubs own;
    EXPECT_TRUE(own.CopyFile(source, path("k.copy"), nullptr));
    EXPECT_DOUBLE_EQ(own.CopyFileSize, 0);  // set to 0 as the copy starts, never counted
    EXPECT_DOUBLE_EQ(files().CopyFileSize, 2.5);
    EXPECT_DOUBLE_EQ(files().CopyFileProgress, 2.5);
}

TEST_F(CopyingTest, BlockCopyRaisesProgressEverySixChunksAndDrawsTheBar) {
    useBlockCopy();
    forms::EnsureApplication();
    // A form holding a picture box for the bar. The form is loaded and the box sized before the
    // copy draws in it.
    forms::Form window("frmCopy");
    forms::PictureBox bar(window, "picStatus");
    window.Load();
    bar.Move(0, 0, 3000, 300);

    std::vector<ProgressCall> calls;
    files().Progress = [&](const QString& f, int32_t done, int32_t total) { calls.push_back({f, done, total}); };
    const QByteArray bytes = pattern(4000000);
    const QString source = file("four.bin", bytes);
    const time_t when = age(source);
    const QString dest = path("copy/four.bin");
    QDir().mkpath(path("copy"));

    // A destination ending in a separator names a folder, and the file keeps its source name
    // inside it, which is why dest is read.
    EXPECT_EQ(files().CopyFileWithRetCode(source, path("copy/"), &bar), 0);
    EXPECT_EQ(readBytes(dest), bytes);
    EXPECT_EQ(mtimeOf(dest), when);
    // 4,000,000 bytes make 16 chunks of 256000: 15 whole ones and a last one of 160000. The event
    // follows every sixth chunk, at 1,536,000 and 3,072,000, so it fires twice.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].file, dest);
    EXPECT_EQ(calls[0].done, 6 * 256000);
    EXPECT_EQ(calls[1].done, 12 * 256000);
    EXPECT_EQ(calls[1].total, 4000000);
    EXPECT_DOUBLE_EQ(files().CopyFileSize, 4000000.0);
    EXPECT_DOUBLE_EQ(files().CopyFileProgress, 15 * 256000.0);  // the last piece is not counted
    // The bar was painted: the box took the progress display's colours.
    EXPECT_EQ(bar.BackColor(), forms::vbWindowBackground);
    EXPECT_EQ(bar.ForeColor(), forms::vbButtonText);
    window.Unload();
}

TEST_F(CopyingTest, BlockCopySizesAtTheChunkEdges) {
    useBlockCopy();
    struct Case {
        qsizetype size;
        size_t events;
    } cases[] = {{0, 0}, {256000, 0}, {6 * 256000, 0}, {6 * 256000 + 1, 1}};
    for (const Case& c : cases) {
        size_t events = 0;
        int32_t total = 0;
        files().Progress = [&](const QString&, int32_t, int32_t t) {
            ++events;
            total = t;
        };
        const QByteArray bytes = pattern(c.size);
        const QString source = file(QStringLiteral("edge%1.bin").arg(c.size), bytes);
        const QString dest = path(QStringLiteral("edge%1.copy").arg(c.size));
        EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0) << c.size;
        EXPECT_EQ(readBytes(dest), bytes) << c.size;
        EXPECT_TRUE(QFileInfo::exists(dest)) << c.size;
        EXPECT_EQ(events, c.events) << c.size;
        if (c.events) {
            EXPECT_EQ(total, c.size);
        }
    }
}

TEST_F(CopyingTest, CopyOntoItselfIsRefusedAndKeepsTheFile) {
    const QByteArray bytes = pattern(70000);
    const QString source = file("self.bin", bytes);
    // A hard link gives the same file a second name.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(path("link.bin")).constData()), 0);
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        // Four destinations name the source file: the same path, the name in other case, the hard
        // link, and a path with "./". Each is refused with code 1, even the case variant on this
        // case-sensitive file system.
        for (const QString& dest : {source, path("SELF.BIN"), path("link.bin"), programFolder() + "/./self.bin"}) {
            EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 1) << dest.toStdString();
            EXPECT_EQ(readBytes(source), bytes);
        }
    }
    EXPECT_TRUE(log().contains(source + " is the file itself, can't copy it onto itself"));
    // Neither "SELF.BIN" nor any staging file was left behind.
    EXPECT_EQ(entries(programFolder()), QStringList({"link.bin", "log.txt", "self.bin"}));
}

TEST_F(CopyingTest, FailedCopyOnAFullDiskKeepsTheOldDestination) {
    const QString disk = path("small");
    if (!mountSmallDisk(disk)) GTEST_SKIP() << "no small file system can be mounted here";
    const QByteArray old = pattern(20000);
    const QString dest = file("small/kept.bin", old);
    // 200000 bytes do not fit on the small disk, which already holds the 20000-byte file.
    const QString source = file("large.bin", pattern(200000));

    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 1);  // the copy call failed
    EXPECT_EQ(readBytes(dest), old);
    // Only the old file remains: whatever the failed copy began to write was removed.
    EXPECT_EQ(entries(disk), QStringList{"kept.bin"});

    useBlockCopy();
    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 61);  // disk full
    EXPECT_EQ(readBytes(dest), old);
    EXPECT_EQ(entries(disk), QStringList{"kept.bin"});
    // CopyFile is the boolean form of the same copy; it is false here because the code is nonzero.
    EXPECT_FALSE(files().CopyFile(source, dest, nullptr));
}

TEST_F(CopyingTest, ReadOnlyDestinationIsReplacedUnlessItStaysReadOnly) {
    const QString source = file("new.txt", "new text");
    const QString dest = file("old.txt", "old");
    chmodTo(dest, 0444);
    // A read-only destination is made writable and replaced.
    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
    EXPECT_EQ(readBytes(dest), QByteArray("new text"));

    const QString stuck = file("stuck.txt", "stuck");
    chmodTo(stuck, 0444);
    // An immutable file cannot be made writable, so the copy gives 75, keeps the old text and logs
    // the read-only line.
    if (!flags_.SetImmutable(stuck)) GTEST_SKIP() << "the file system keeps no immutable flag";
    EXPECT_EQ(files().CopyFileWithRetCode(source, stuck, nullptr), 75);
    EXPECT_EQ(readBytes(stuck), QByteArray("stuck"));
    EXPECT_TRUE(log().contains(stuck + kReadOnlyTail));
}

TEST_F(CopyingTest, MissingSourceAndDestinationFolders) {
    const QString missing = path("nothing.txt");
    // A missing source gives 53 and a log line, and no destination is created.
    EXPECT_EQ(files().CopyFileWithRetCode(missing, path("x.txt"), nullptr), 53);
    EXPECT_FALSE(files().CopyFile(missing, path("x.txt"), nullptr));
    EXPECT_TRUE(log().contains(missing + " doesn't exist, can't copy it"));
    EXPECT_FALSE(QFileInfo::exists(path("x.txt")));

    // A destination folder that is not there: the system's copy fails, the block copy
    // ends with the run time's "path not found".
    const QString source = file("a.txt", "a");
    EXPECT_EQ(files().CopyFileWithRetCode(source, path("no/such/a.txt"), nullptr), 1);
    useBlockCopy();
    EXPECT_EQ(files().CopyFileWithRetCode(source, path("no/such/a.txt"), nullptr), 76);
    // A destination without a trailing separator is a file name.
    EXPECT_EQ(files().CopyFileWithRetCode(source, path("plain"), nullptr), 0);
    EXPECT_EQ(readBytes(path("plain")), QByteArray("a"));
}

// A refusal keeps its own code when its log line cannot be written (a full or read-only
// program folder): the line waits in the log's queue instead.
TEST_F(CopyingTest, ARefusalKeepsItsCodeWhenTheLogCannotBeWritten) {
    const QString source = file("a.txt", "a");
    const QString missing = path("nothing.txt");
    const QString blocker = file("blocker", "not a folder");
    // With Path pointing at a regular file, every attempt to write the log fails.
    rt::App().Path = blocker;  // no log file can be made in a "folder" that is a file
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        EXPECT_EQ(files().CopyFileWithRetCode(missing, path("x.txt"), nullptr), 53);
        EXPECT_EQ(files().CopyFileWithRetCode(source, source, nullptr), 1);
        // /dev/null exists but is no regular file, so it is refused with the same code as a
        // missing source.
        EXPECT_EQ(files().CopyFileWithRetCode(QStringLiteral("/dev/null"), path("x.txt"), nullptr), 53);
    }
    EXPECT_FALSE(QFileInfo::exists(path("x.txt")));
    rt::App().Path = programFolder();
}

TEST_F(CopyingTest, CopyIfNewerComparesModificationDates) {
    const QString source = file("s.txt", "source");
    age(source);
    // The aged source is copied to a missing destination. The copy keeps the source's time, so the
    // second call sees equal times and copies nothing.
    EXPECT_TRUE(files().CopyFileIfNewer(source, path("d.txt")));
    EXPECT_FALSE(files().CopyFileIfNewer(source, path("d.txt")));  // equal dates
    // A missing source gives false and creates nothing.
    EXPECT_FALSE(files().CopyFileIfNewer(path("none.txt"), path("e.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("e.txt")));
}

TEST_F(CopyingTest, MoveNeverReplacesAndLeavesTheDestinationAlone) {
    const QString source = file("from.txt", "from");
    const QString dest = file("to.txt", "to");
    chmodTo(dest, 0444);
    // A move onto an existing file fails and touches neither file. The read-only destination stays
    // read-only, though a copy would have made it writable.
    EXPECT_FALSE(files().MoveFile(source, dest));
    EXPECT_EQ(readBytes(source), QByteArray("from"));
    EXPECT_EQ(readBytes(dest), QByteArray("to"));
    EXPECT_EQ(modeOf(dest), mode_t(0444));  // still read-only

    // To a free name the move succeeds, and the source name is gone.
    EXPECT_TRUE(files().MoveFile(source, path("moved.txt")));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(readBytes(path("moved.txt")), QByteArray("from"));
}

TEST_F(CopyingTest, FolderCopyRebuildsTheTree) {
    file("src/top.txt", "top");
    file("src/sub/mid.txt", "mid");
    file("src/sub/deeper/low.bin", pattern(300000));
    // The folders of each level are created as the copy reaches them.
    files().CopyFolder(path("src"), path("dest"));
    EXPECT_EQ(readBytes(path("dest/top.txt")), QByteArray("top"));
    EXPECT_EQ(readBytes(path("dest/sub/mid.txt")), QByteArray("mid"));
    EXPECT_EQ(readBytes(path("dest/sub/deeper/low.bin")), pattern(300000));
}

TEST_F(CopyingTest, FolderCopyOfMoreThan32767FilesOverflowsBeforeCopying) {
    // Names f0..f32767 (32768 in all) as hard links of one file, so they take almost no space. The
    // count passes the 16-bit signed range, and the copy raises error 6 before it creates the
    // target.
    const QString source = path("many");
    QDir().mkpath(source);
    const QByteArray one = QFile::encodeName(source + "/f0");
    writeBytes(source + "/f0", "x");
    for (int i = 1; i <= 32767; ++i) {
        const QByteArray name = QFile::encodeName(source + QStringLiteral("/f%1").arg(i));
        ASSERT_EQ(::link(one.constData(), name.constData()), 0);
    }
    EXPECT_EQ(testing_support::ErrorOf([&] { files().CopyFolder(source, path("target")); }), 6);
    EXPECT_FALSE(QFileInfo::exists(path("target")));
}

// --- Files that are not regular files -----------------------------------------------

TEST_F(CopyingTest, ASourceThatIsNoRegularFileIsRefusedAtOnce) {
    const QString pipe = path("pipe.txt");
    // A named pipe with no writer: opening it for reading would block, so
    // ReturnsWithoutThePipesOtherEnd checks that the copy returns while nobody opens the other
    // end.
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        for (const QString& source : {pipe, QStringLiteral("/dev/null")}) {
            const QString dest = path(QStringLiteral("copy%1").arg(blockCopy));
            int32_t code = -1;
            EXPECT_TRUE(ReturnsWithoutThePipesOtherEnd(
                pipe, [&] { code = files().CopyFileWithRetCode(source, dest, nullptr); }))
                << source.toStdString();
            // Refused with the missing-source code 53 and the same log line, before any
            // destination exists.
            EXPECT_EQ(code, 53) << source.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dest));
            EXPECT_TRUE(log().contains(source + " doesn't exist, can't copy it")) << source.toStdString();
        }
    }
}

TEST_F(CopyingTest, FolderCopySkipsWhatIsNoRegularFileAndSaysSo) {
    file("src/a.txt", "a");
    file("src/sub/b.txt", "b");
    file("src/c.txt", "c");
    const QString pipe = path("src/sub/pipe");
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    // A dangling link whose target does not exist.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("src/sub/dangling")));
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), path("src/sub/up")));  // back to the top: entered once
    // A folder named c.txt at the destination makes copying c.txt fail with code 1. The failure is
    // logged, and the rest of the tree is still copied.
    ASSERT_TRUE(QDir().mkpath(path("dest/c.txt")));                       // a folder where a file goes
    EXPECT_TRUE(ReturnsWithoutThePipesOtherEnd(pipe, [&] { files().CopyFolder(path("src"), path("dest")); }));
    EXPECT_EQ(readBytes(path("dest/a.txt")), QByteArray("a"));
    EXPECT_EQ(readBytes(path("dest/sub/b.txt")), QByteArray("b"));
    // dest/sub holds only b.txt: no pipe, no link, and no second copy of the tree through "up".
    EXPECT_EQ(QDir(path("dest/sub")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"b.txt"});
    EXPECT_TRUE(QFileInfo(path("dest/c.txt")).isDir());
    const QString src = path("src/");
    // Each skipped entry logs one line naming its source path.
    for (const QString& line : {src + "sub/pipe isn't a regular file, can't copy it",
                                src + "sub/dangling doesn't exist, can't copy it",
                                src + "sub/up leads to a folder copied already, not copied again",
                                src + "c.txt couldn't be copied to " + path("dest/") + "c.txt (1)"})
        EXPECT_TRUE(log().contains(line)) << line.toStdString() << "\n" << log().toStdString();
}

// --- Staging ---------------------------------------------------------------------------

TEST_F(CopyingTest, BlockCopyKeepsTheSourcesMode) {
    useBlockCopy();
    // The copy takes the source's permission bits less the current umask, as a newly created file
    // does. The 0444 case shows that a read-only source still copies.
    for (mode_t mode : {mode_t(0600), mode_t(0755), mode_t(0640), mode_t(0444)}) {
        // The mode, in octal, in each file name keeps each case's files apart.
        const QString source = file(QStringLiteral("m%1.bin").arg(mode, 0, 8), pattern(1000));
        chmodTo(source, mode);
        const QString dest = path(QStringLiteral("m%1.copy").arg(mode, 0, 8));
        EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
        EXPECT_EQ(modeOf(dest), mode & ~umaskNow()) << std::oct << mode;
    }
}

TEST_F(CopyingTest, TheFileACopyIsWrittenIntoIsTheOwnersAlone) {
    // 4,000,000 bytes make sure a Progress event comes while the copy is under way, whether
    // staging is unnamed or uses a hidden named file.
    useBlockCopy();
    const QString source = file("secret.bin", pattern(4000000));
    chmodTo(source, 0600);
    for (bool unnamed : {true, false}) {
        win32::SetUnnamedStagingForTests(unnamed);
        QDir().mkpath(path("out"));
        const QString dest = path("out/secret.bin");
        std::vector<mode_t> seen;
        bool destinationThere = true;
        files().Progress = [&](const QString&, int32_t, int32_t) {
            // Only the first event looks, while the copy is mid-way.
            if (!seen.empty()) return;
            seen = stagingModes(path("out"));
            destinationThere = QFileInfo::exists(dest);
        };
        EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
        // Exactly one staging file, with all group and other bits clear (the 077 mask), and the
        // destination name not yet present: the copy appears under its name only at the end.
        ASSERT_EQ(seen.size(), 1u) << unnamed;
        EXPECT_EQ(seen[0] & 077, 0u) << std::oct << seen[0];
        EXPECT_FALSE(destinationThere);
        // At the end the file has the source's 0600.
        EXPECT_EQ(modeOf(dest), mode_t(0600));
        EXPECT_EQ(entries(path("out")), QStringList{"secret.bin"});
        QDir(path("out")).removeRecursively();
    }
}

// Runs `copy` in a child process whose Progress event holds it there, and kills it.
bool KilledMidCopy(cSharedFileSubs& files, const std::function<void()>& copy) {
    // The handler and the copy run inside the child. HoldHere stops the child at the first
    // progress event, so the kill lands mid-copy.
    return testing_support::KilledWhenHeld([&] {
        files.Progress = [](const QString&, int32_t, int32_t) { testing_support::HoldHere(); };
        copy();
    });
}

TEST_F(CopyingTest, AKilledCopyLeavesNoStagingFileForGood) {
    useBlockCopy();
    const QByteArray bytes = pattern(4000000);
    const QString source = file("big.bin", bytes);
    for (bool unnamed : {true, false}) {
        win32::SetUnnamedStagingForTests(unnamed);
        for (bool replacing : {false, true}) {
            QDir().mkpath(path("out"));
            const QString dest = path("out/big.bin");
            // When replacing, an old destination exists, and it must come through the kills
            // unchanged.
            if (replacing) writeBytes(dest, "old");
            // Three kills, as a user who gives up on a long copy might.
            for (int kill = 0; kill < 3; ++kill)
                ASSERT_TRUE(KilledMidCopy(files(), [&] { files().CopyFileWithRetCode(source, dest, nullptr); }));
            // Unnamed, nothing stays; named, one: each copy first removes what killed ones
            // left, and the retry removes the last.
            EXPECT_EQ(hidden(path("out")).size(), unnamed ? 0 : 1) << hidden(path("out")).join(' ').toStdString();
            if (replacing) {
                EXPECT_EQ(readBytes(dest), QByteArray("old"));
            }
            // The next full copy succeeds and leaves only the destination, removing whatever
            // staging the kills left.
            EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
            EXPECT_EQ(readBytes(dest), bytes);
            EXPECT_EQ(entries(path("out")), QStringList{"big.bin"}) << unnamed << replacing;
            QDir(path("out")).removeRecursively();
        }
    }
}

TEST_F(CopyingTest, ACopyOntoTheUsersOwnFileInAFolderThatTakesNoNewFileIsMadeInPlace) {
    const QByteArray bytes = pattern(2000000);
    const QString source = file("new.bin", bytes);
    chmodTo(source, 0640);
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        const QString folder = path(QStringLiteral("locked%1").arg(blockCopy));
        const QString dest = file(QStringLiteral("locked%1/mine.bin").arg(blockCopy), "old, and shorter");
        // The folder is made immutable, so no new file can be created in it and the copy writes
        // over the existing file itself. Its mode becomes the source's 0640 less the umask.
        if (!flags_.SetImmutable(folder)) GTEST_SKIP() << "the file system keeps no immutable flag";
        EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0) << blockCopy;
        EXPECT_EQ(readBytes(dest), bytes);
        EXPECT_EQ(modeOf(dest), mode_t(0640) & ~umaskNow());
        // No staging file was made beside the destination.
        EXPECT_EQ(entries(folder), QStringList{"mine.bin"});
    }
}

TEST_F(CopyingTest, InPlaceOnlyWhenTheSourceFits) {
    const QString disk = path("small");
    if (!mountSmallDisk(disk)) GTEST_SKIP() << "no small file system can be mounted here";
    const QByteArray old = pattern(20000);
    const QString dest = file("small/kept.bin", old);
    const QString source = file("large.bin", pattern(200000));
    // The immutable disk rules out staging, and writing in place is not tried because the source
    // does not fit. Both paths fail, and the old bytes stay.
    if (!flags_.SetImmutable(disk)) GTEST_SKIP() << "the file system keeps no immutable flag";
    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 1);
    EXPECT_EQ(readBytes(dest), old);
    useBlockCopy();
    EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 61);
    EXPECT_EQ(readBytes(dest), old);
    EXPECT_EQ(entries(disk), QStringList{"kept.bin"});
}

// --- Times, names and links ---------------------------------------------------------------

// The process's time zone for one test.
class TimeZone {
public:
    // Records whether TZ was set and its value, so the destructor restores it exactly, unsetting
    // it if it was unset.
    explicit TimeZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        // tzset makes the C library read the new TZ at once.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZone() {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool had_;
    QByteArray saved_;
};

TEST_F(CopyingTest, CopiesKeepTheExactModificationTime) {
    // The source time falls in an hour that this zone's clocks repeat and has a fraction of a
    // second. A copy that converted through local time could move by an hour or lose the fraction,
    // so both seconds and nanoseconds are compared.
    const TimeZone berlin("Europe/Berlin");
    // 2021-10-31 02:30:00.123456789 CEST, in the hour that the change to CET repeats.
    const time_t repeated = 1635640200;
    const QString source = file("autumn.txt", "autumn");
    setTime(source, repeated, 123456789);
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        const QString dest = path(QStringLiteral("autumn%1.txt").arg(blockCopy));
        EXPECT_EQ(files().CopyFileWithRetCode(source, dest, nullptr), 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(dest).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, repeated) << blockCopy;
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << blockCopy;
    }
}

TEST_F(CopyingTest, FolderCopyTakesABackslashAsPartOfAName) {
    // On Linux a backslash is an ordinary character in a name, not a separator, so names that hold
    // one must be copied as single names, for folders and files alike.
    file("src/back\\slash.txt", "one name");
    file("src/sub/in\\sub.txt", "one name in a folder");
    file("src/back\\folder/in.txt", "in a folder whose name holds one");
    file("src/back\\folder/deeper\\still/low.txt", "lower");
    files().CopyFolder(path("src"), path("dest"));
    EXPECT_EQ(readBytes(path("dest/back\\slash.txt")), QByteArray("one name"));
    EXPECT_EQ(readBytes(path("dest/sub/in\\sub.txt")), QByteArray("one name in a folder"));
    EXPECT_EQ(readBytes(path("dest/back\\folder/in.txt")), QByteArray("in a folder whose name holds one"));
    EXPECT_EQ(readBytes(path("dest/back\\folder/deeper\\still/low.txt")), QByteArray("lower"));
    // Sorted by name, the listing shows that no extra folders were made from a split name.
    EXPECT_EQ(QDir(path("dest")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"back\\folder", "back\\slash.txt", "sub"}));
    EXPECT_EQ(QDir(path("dest/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"in\\sub.txt"});
}

TEST_F(CopyingTest, ACopyOntoALinkReplacesTheLinkAndLeavesItsTarget) {
    const QString target = file("elsewhere/target.txt", "target");
    // The read-only target lies in another folder; replacing the link must not follow it there.
    chmodTo(target, 0444);
    const QString source = file("new.txt", "new");
    for (bool blockCopy : {false, true}) {
        if (blockCopy) useBlockCopy();
        const QString link = path(QStringLiteral("link%1.txt").arg(blockCopy));
        ASSERT_TRUE(QFile::link(target, link));
        EXPECT_EQ(files().CopyFileWithRetCode(source, link, nullptr), 0) << blockCopy;
        // lstat shows that the destination is now a regular file, not the link.
        EXPECT_TRUE(S_ISREG(lstatOf(link).st_mode));
        EXPECT_EQ(readBytes(link), QByteArray("new"));
        EXPECT_EQ(readBytes(target), QByteArray("target"));
        EXPECT_EQ(modeOf(target), mode_t(0444));
    }
}

// Two source names that lead, at the destination, to one file: here a folder of the
// destination and a link to it. The second never replaces what the first wrote, and
// the log says so.
TEST_F(CopyingTest, FolderCopyNeverReplacesAFileItWrote) {
    file("src/Sub/f.txt", "upper");
    file("src/sub/f.txt", "lower");
    QDir().mkpath(path("dest/Sub"));
    // dest/sub is a link to dest/Sub, so both source folders lead to one destination folder.
    ASSERT_TRUE(QFile::link(path("dest/Sub"), path("dest/sub")));
    files().CopyFolder(path("src"), path("dest"));

    const QString text = log();
    const QString tail = QStringLiteral(": that is a file this copy has written already");
    // Which file goes first depends on directory order. Exactly one of the two is logged as
    // skipped, and the file holds the other's text.
    const bool upperFirst = text.contains(path("src/sub/f.txt") + " couldn't be copied to " + path("dest/sub/f.txt") + tail);
    const bool lowerFirst = text.contains(path("src/Sub/f.txt") + " couldn't be copied to " + path("dest/Sub/f.txt") + tail);
    EXPECT_NE(upperFirst, lowerFirst) << text.toStdString();
    EXPECT_EQ(readBytes(path("dest/Sub/f.txt")), upperFirst ? QByteArray("upper") : QByteArray("lower"));
    EXPECT_EQ(entries(path("dest/Sub")), QStringList{"f.txt"});
}

// A file system that ignores case, mounted through FUSE on an image in the test's own
// folder (lowntfs-3g with ignore_case, or exfat-fuse); unmounted as the object goes,
// also when the test failed.
class CaseBlindMount {
public:
    enum class Kind { Ntfs, Exfat };

    // Each step that cannot run sets why_ and returns with mounted_ false, so the test can skip
    // with the reason. Root, /dev/fuse and the tools are checked before anything is made.
    CaseBlindMount(Kind kind, const QString& image, const QString& at) : at_(at) {
        if (::geteuid() != 0) {
            why_ = "mounting an image needs root";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse here";
            return;
        }
        const QStringList tools = kind == Kind::Ntfs ? QStringList{"mkntfs", "lowntfs-3g"}
                                                     : QStringList{"mkfs.exfat", "mount.exfat-fuse", "losetup"};
        for (const QString& tool : tools) {
            // Looks in PATH and also in /sbin and /usr/sbin.
            if (QStandardPaths::findExecutable(tool).isEmpty() &&
                QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"}).isEmpty()) {
                why_ = tool.toStdString() + " is not installed";
                return;
            }
        }
        QFile file(image);
        // The image file is created and extended to 16 MiB.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
            why_ = "no room for an image";
            return;
        }
        file.close();
        QDir().mkpath(at);
        if (kind == Kind::Ntfs) {
            if (!run("mkntfs", {"-F", "-q", "-f", image}) || !run("lowntfs-3g", {"-o", "ignore_case", image, at}))
                return;
        } else {
            QString device;
            // exfat-fuse mounts a block device, so a loop device is attached to the image. --show
            // prints the device's name, which is read back as the tool's output.
            if (!run("mkfs.exfat", {image}) || !run("losetup", {"-f", "--show", image}, &device)) return;
            device_ = device.trimmed();
            if (!run("mount.exfat-fuse", {device_, at})) return;
        }
        // Set only after every step has worked, so the destructor unmounts only what was mounted.
        mounted_ = true;
    }
    ~CaseBlindMount() {
        // Falls back to a lazy detach when the plain unmount fails, then frees the loop device if
        // one was attached.
        if (mounted_ && ::umount2(QFile::encodeName(at_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
        if (!device_.isEmpty()) QProcess::execute("losetup", {"-d", device_});
    }
    CaseBlindMount(const CaseBlindMount&) = delete;
    CaseBlindMount& operator=(const CaseBlindMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    // Runs a tool for up to 30 seconds. On a timeout, crash or nonzero exit it kills the process,
    // stores the tool's error output in why_ and returns false.
    bool run(const QString& tool, const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.start(tool, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            why_ = tool.toStdString() + " failed: " + process.readAllStandardError().trimmed().toStdString();
            return false;
        }
        if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    QString at_, device_;
    bool mounted_ = false;
    std::string why_;
};

// On a destination that ignores case, "a.txt" and "A.TXT", "Sub/f.txt" and
// "sub/f.txt" of the source are one file each: the first of each pair is copied, the
// second is logged and leaves it alone.
TEST_F(CopyingTest, FolderCopyOntoAFileSystemThatIgnoresCase) {
    // Two pairs that differ only in case, and one plain file.
    file("src/a.txt", "a");
    file("src/A.TXT", "A");
    file("src/Sub/f.txt", "Sub");
    file("src/sub/f.txt", "sub");
    file("src/other.txt", "other");
    int tried = 0;
    std::string why;
    for (const auto kind : {CaseBlindMount::Kind::Ntfs, CaseBlindMount::Kind::Exfat}) {
        const QString name = kind == CaseBlindMount::Kind::Ntfs ? "ntfs" : "exfat";
        // The disk is unmounted as each pass of the loop ends.
        const CaseBlindMount disk(kind, path(name + ".img"), path(name));
        if (!disk.mounted()) {
            why += name.toStdString() + ": " + disk.why() + "; ";
            continue;
        }
        ++tried;
        const QString dest = path(name + "/dest");
        const QString before = log();
        files().CopyFolder(path("src"), dest);
        // Only the log text this copy wrote, after what was there before.
        const QString said = log().mid(before.size());
        SCOPED_TRACE(name.toStdString() + "\n" + said.toStdString());
        const QString tail = QStringLiteral(": that is a file this copy has written already");
        const auto skipped = [&](const QString& relative) {
            return said.contains(path("src/") + relative + " couldn't be copied to " + dest + "/" + relative + tail);
        };
        // Exactly two skips, one for each pair.
        EXPECT_EQ(said.count(tail), 2);
        EXPECT_NE(skipped("a.txt"), skipped("A.TXT"));
        EXPECT_NE(skipped("Sub/f.txt"), skipped("sub/f.txt"));
        EXPECT_EQ(readBytes(dest + "/a.txt"), skipped("a.txt") ? QByteArray("A") : QByteArray("a"));
        EXPECT_EQ(readBytes(dest + "/sub/f.txt"), skipped("sub/f.txt") ? QByteArray("Sub") : QByteArray("sub"));
        EXPECT_EQ(readBytes(dest + "/other.txt"), QByteArray("other"));
        // Three entries: the surviving a.txt, the sub folder and other.txt.
        EXPECT_EQ(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    }
    // Skips only when neither file system could be mounted, giving each reason.
    if (tried == 0) GTEST_SKIP() << why;
}

}  // namespace

// The files of /proc and /sys say they hold nothing, or a page, and hold text: both
// copy paths copy it all.
TEST_F(CopyingTest, FilesWhoseSizeSaysOtherwiseAreCopiedToTheirEnd) {
    // stat reports these files as empty or as one page, yet reading them gives text, so the copy
    // must read to the end instead of trusting the size.
    const char* const names[] = {"/proc/version", "/sys/devices/system/cpu/online"};
    int checked = 0;
    for (const bool blocks : {false, true}) {
        if (blocks) useBlockCopy();
        for (const char* name : names) {
            QFile in(QString::fromLatin1(name));
            // Files that cannot be read, or that read empty, are left out; if none remain the test
            // is skipped.
            if (!in.open(QIODevice::ReadOnly)) continue;
            const QByteArray expected = in.readAll();
            if (expected.isEmpty()) continue;
            ++checked;
            // The same destination every time, so each copy replaces the last one.
            const QString dest = path(QStringLiteral("copied"));
            EXPECT_EQ(files().CopyFileWithRetCode(QString::fromLatin1(name), dest, nullptr), 0) << name;
            EXPECT_EQ(readBytes(dest), expected) << name << (blocks ? " in blocks" : "");
        }
    }
    if (checked == 0) GTEST_SKIP() << "neither /proc nor /sys can be read here";
}
