// Whole text files, file facts and names, on real files in a private program folder.
#include "core/filesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/datetime.h"
#include "tests/support/logsupport.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Converts a Qt path to the local 8-bit encoding, so that names with non-ASCII characters reach
// stat, utimensat, mkfifo and truncate as the file system stores them.
std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

// Reads the last write time straight from stat, apart from the code under test, so the checks
// compare against what the file system itself holds.
struct timespec mtimeOf(const QString& p) {
    struct stat st {};
    ::stat(native(p).c_str(), &st);
    return st.st_mtim;
}
// Same as mtimeOf for the last access time, which lets a test show that setting a file's date
// leaves this time alone.
struct timespec atimeOf(const QString& p) {
    struct stat st {};
    ::stat(native(p).c_str(), &st);
    return st.st_atim;
}

// Sets both times in whole seconds. AT_FDCWD with flags 0 resolves relative names from the working
// directory and follows symbolic links. A failing ASSERT returns only from this helper, not from
// the calling test.
void setTimes(const QString& p, time_t atime, time_t mtime) {
    const struct timespec times[2] = {{atime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(p).c_str(), times, 0), 0);
}

class TextFilesTest : public testing_support::ProgramFolderTest {
protected:
    // The immutable flag is released before the base teardown, since a file carrying it cannot be
    // changed or deleted, not even by root.
    void TearDown() override {
        immutable_.Release();
        ProgramFolderTest::TearDown();
    }
    // Writes the bytes under the program folder and returns the full path, first creating any
    // missing parent folders so that nested names such as "a/b.txt" work.
    QString file(const QString& relative, const QByteArray& bytes) {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        writeBytes(p, bytes);
        return p;
    }
    // mkpath succeeds when the folder already exists, so a test can ask for the same folder twice.
    QString folder(const QString& relative) {
        QDir(programFolder()).mkpath(relative);
        return path(relative);
    }
    // Mode 0644 and no opener. A reader of this pipe would wait for a writer, so the tests call
    // the code under test through ReturnsWithoutThePipesOtherEnd.
    QString fifo(const QString& relative) {
        const QString p = path(relative);
        EXPECT_EQ(::mkfifo(native(p).c_str(), 0644), 0);
        return p;
    }
    // False when the file system or the user's rights cannot set the flag; callers then skip the
    // checks that depend on it.
    bool makeImmutable(const QString& p) { return immutable_.SetImmutable(p); }
    static int queued() { return testing_support::QueuedLogEntries(); }
    // Every queued entry, by way of the log file.
    QString logged() { return testing_support::LogFileText(path("log.txt")); }

    // gtest builds a fresh fixture for each test, so every test gets its own instance and starts
    // with nothing queued.
    cSharedFileSubs files;

private:
    testing_support::FlaggedFiles immutable_;
};

// Only an existing regular file, even an empty one, gives true. A missing file, a folder and the
// empty name give false, and none of them is logged.
TEST_F(TextFilesTest, LoadGivesFalseAndEmptyTextOnlyWhenThereIsNoFile) {
    const struct {
        QString name;
        bool result;
    } cases[] = {
        {file("empty.txt", ""), true},
        {path("missing.txt"), false},
        {folder("a folder"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Preset to non-empty text, so a call that leaves its output untouched is caught.
        QString text = "left over";
        EXPECT_EQ(files.LoadTextFile(c.name, text), c.result) << c.name.toStdString();
        EXPECT_EQ(text, "") << c.name.toStdString();
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(TextFilesTest, WholeFilesTravelByteForByteWithoutAByteOrderMark) {
    // The explicit length 12 covers the 3 mark bytes, the 8 bytes from 'a' to 'd' and the
    // literal's closing zero, which a C-string constructor would stop at. Bytes 0xFF and 0xFE are
    // not valid UTF-8.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF" "a\r\nb\nc\rd", 12) + QByteArray(1, '\0') +
                             "e\xFF\xFE" + QString("ü€ 名前").toUtf8() + "\r\n";
    const QString source = file("in.txt", bytes);
    QString text;
    ASSERT_TRUE(files.ReadTextFile(source, text));
    EXPECT_EQ(text.at(0), QChar(0xFEFF));  // the mark's bytes are text like any other
    EXPECT_TRUE(text.contains(QChar(0)));
    EXPECT_TRUE(text.contains("a\r\nb\nc\rd"));
    EXPECT_TRUE(text.contains(QString("ü€ 名前")));
    // Saving the text that was read must give back every byte, mark included. Reading and saving
    // are therefore exact inverses, with no mark removed or added.
    ASSERT_TRUE(files.SaveTextFile(path("out.txt"), text));
    EXPECT_EQ(readBytes(path("out.txt")), bytes);
    EXPECT_EQ(queued(), 0);
}

// Write replaces old content completely, even when it is longer, and empty text still creates a
// zero-length file.
TEST_F(TextFilesTest, WriteMakesExactlyTheTextAndAppendAddsALineEnd) {
    ASSERT_TRUE(files.WriteTextFile(path("abc.txt"), "abc"));
    EXPECT_EQ(readBytes(path("abc.txt")), "abc");
    file("longer.txt", "a much longer old content");
    ASSERT_TRUE(files.WriteTextFile(path("longer.txt"), "new"));
    EXPECT_EQ(readBytes(path("longer.txt")), "new");
    ASSERT_TRUE(files.WriteTextFile(path("empty.txt"), ""));
    EXPECT_TRUE(QFileInfo::exists(path("empty.txt")));
    EXPECT_EQ(QFileInfo(path("empty.txt")).size(), 0);

    // Append creates a missing file and adds "\r\n" after each text; empty text adds only the line
    // end.
    files.AppendToTextFile(path("app.txt"), "abc");
    EXPECT_EQ(readBytes(path("app.txt")), "abc\r\n");
    files.AppendToTextFile(path("app.txt"), "");
    EXPECT_EQ(readBytes(path("app.txt")), "abc\r\n\r\n");
    EXPECT_EQ(queued(), 0);
}

TEST_F(TextFilesTest, WriteIntoAMissingFolderIsFalseAndAppendDoesNothing) {
    // The failed open queues exactly one entry. Append to the same missing folder then creates
    // nothing.
    EXPECT_FALSE(files.WriteTextFile(path("no/such/x.txt"), "abc"));
    EXPECT_EQ(queued(), 1);  // the opener's entry
    files.AppendToTextFile(path("no/such/x.txt"), "abc");
    EXPECT_FALSE(QFileInfo::exists(path("no/such/x.txt")));
}

TEST_F(TextFilesTest, AFailedWriteIsFalseAndLogged) {
    // /dev/full opens normally but every write to it fails for lack of space. The log line shows
    // this reported as error 61, with the file name.
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(files.WriteTextFile("/dev/full", "abc"));
    EXPECT_TRUE(logged().contains("Disk full (61) writing /dev/full in WriteTextFile of module cFile"));
}

TEST_F(TextFilesTest, AFileThatExistsButCannotBeReadIsFalse) {
    QStringList unreadable;
    // This sysfs file can be written but never read, not even by root, so it tests the read
    // failure on any account.
    if (QFileInfo::exists("/sys/bus/pci/rescan")) unreadable << "/sys/bus/pci/rescan";  // write-only, root too
    // Root ignores permission bits, so the mode-0 file can only test a read failure for an
    // ordinary user.
    if (!testing_support::RunningAsRoot()) {
        const QString locked = file("locked.txt", "secret");
        ::chmod(native(locked).c_str(), 0);
        unreadable << locked;
    }
    // A named pipe (opening it would wait for a writer) and a device are no files at all:
    // False and no text, as for a missing file.
    const QString pipe = fifo("pipe");
    // The pipe and /dev/zero are tested next to the unreadable files. Each must return without a
    // writer on the pipe, with false and empty text.
    for (const QString& p : unreadable + QStringList{pipe, "/dev/zero"}) {
        QString text = "left over";
        bool result = true;
        EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { result = files.LoadTextFile(p, text); }))
            << p.toStdString() << " waited on the pipe";
        EXPECT_FALSE(result) << p.toStdString();
        EXPECT_EQ(text, "") << p.toStdString();
    }
    const QString log = logged();
    // LoadTextFile appears in the log exactly when there was an unreadable regular file; the pipe
    // and the device add nothing to it.
    EXPECT_EQ(log.count("in LoadTextFile of module cFile") > 0, !unreadable.isEmpty()) << log.toStdString();
    if (unreadable.isEmpty()) return;
    EXPECT_TRUE(log.contains("Path/File access error (75) in LoadTextFile of module cFile")) << log.toStdString();
    // With both unreadable files present, at least 4 such lines are expected.
    EXPECT_GE(log.count("in LoadTextFile of module cFile"), 2 * unreadable.size());  // one per failed step
}

TEST_F(TextFilesTest, TaskSizedAndOddFiles) {
    QByteArray task;
    // 100000 quoted program paths, each ending in "\r\n", a list large enough to load as a task
    // file.
    for (int i = 0; i < 100000; ++i) task += "\"/usr/bin/item" + QByteArray::number(i) + "\"\r\n";
    const QString big = file("task.txt", task);
    QString text;
    ASSERT_TRUE(files.LoadTextFile(big, text));
    // The bytes are all ASCII, so each byte gives one character and the sizes must match.
    EXPECT_EQ(text.size(), task.size());
    // The final "\r\n" ends the last line without starting a new one, so the count is exactly
    // 100000.
    EXPECT_EQ(files.LinesInFile(big), 100000);

    // A single 3 MiB line with no line end, which must still count as one line.
    const QByteArray line(3 * 1024 * 1024, 'x');
    const QString longLine = file("long.txt", line);
    ASSERT_TRUE(files.LoadTextFile(longLine, text));
    EXPECT_EQ(text.size(), line.size());
    EXPECT_EQ(files.LinesInFile(longLine), 1);
}

TEST_F(TextFilesTest, LoadedTextIsTheSequenceAtATimeConversionOfTheFile) {
    // Sizes around the read and conversion slices (64 KiB), with valid UTF-8, bytes that
    // do not decode and sequences across the slice edges.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 9);
    const QByteArray valid = QStringLiteral("Grüße, € und 😀 ").toUtf8();
    // Sizes: empty, a single byte, one byte below and one above 64 KiB, and 200 KiB plus 3.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(64 * 1024 - 1), qsizetype(64 * 1024 + 1),
                                 qsizetype(200 * 1024 + 3)}) {
        QByteArray bytes;
        while (bytes.size() < size) {
            const int k = kind(rng);
            if (k == 0)
                bytes += char(byte(rng));
            else if (k < 4)
                bytes += valid;
            else
                bytes += "plain text\r\n";
        }
        // Cutting to the exact size can split a multi-byte sequence at the end, which the loader
        // must handle the same way as the reference conversion.
        bytes.truncate(size);
        const QString p = file(QStringLiteral("t%1.txt").arg(size), bytes);
        QString text = QStringLiteral("before");
        ASSERT_TRUE(files.LoadTextFile(p, text));
        // EXPECT_TRUE keeps a mismatch from printing both texts of up to 200 KiB. Converting back
        // with ToAnsi must give the original bytes, so no undecodable byte is lost.
        EXPECT_TRUE(text == rt::FromAnsiByteByByte(bytes.constData(), bytes.size())) << size;
        EXPECT_EQ(rt::ToAnsi(text), bytes) << size;
    }
}

// "\n" and "\r" each end a line on their own, "\r\n" ends one line, a final line end adds nothing
// and a zero byte is no line end. Missing files, folders and pipes count 0, and none of them is
// logged.
TEST_F(TextFilesTest, LinesInFileCountsEveryLineEnd) {
    const struct {
        QByteArray bytes;
        int lines;
    } cases[] = {
        {"", 0}, {"a", 1}, {"a\r\nb", 2}, {"a\r\n", 1}, {"\r\n\r\n", 2}, {"a\nb\rc", 3}, {QByteArray("a\0b", 3), 1},
    };
    // Numbers the files so that each case writes its own.
    int n = 0;
    for (const auto& c : cases) {
        const QString p = file(QString("lines%1.txt").arg(n++), c.bytes);
        EXPECT_EQ(files.LinesInFile(p), c.lines) << c.bytes.toStdString();
    }
    EXPECT_EQ(files.LinesInFile(path("missing.txt")), 0);
    EXPECT_EQ(files.LinesInFile(folder("dir")), 0);
    const QString pipe = fifo("pipe");
    int pipeLines = -1;
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { pipeLines = files.LinesInFile(pipe); }));
    EXPECT_EQ(pipeLines, 0);
    EXPECT_EQ(queued(), 0);
}

TEST_F(TextFilesTest, SizesAndDates) {
    // The times are set from the local date, so FileDate must give back the same date.
    const QString five = file("five.txt", "12345");
    const rt::Date when = rt::DateTimeOf(2021, 3, 4, 5, 6, 7);
    setTimes(five, rt::ToTimeT(when), rt::ToTimeT(when));
    EXPECT_EQ(files.FileSize(five), 5);
    EXPECT_EQ(files.FileDate(five), when);
    // A missing name gives size 0 and a date whose serial is 0.0; a folder also gives size 0.
    EXPECT_EQ(files.FileSize(path("missing")), 0);
    EXPECT_EQ(files.FileDate(path("missing")).serial, 0.0);
    EXPECT_EQ(files.FileSize(folder("dir")), 0);

    // The 32-bit size holds the largest value it can for a file of 2 GB or more.
    const QString huge = file("huge.bin", "");
    // truncate grows the file without writing any data. 3 * 1024^3 = 3221225472 is larger than
    // 2147483647, so FileSize must give the int32 maximum.
    ASSERT_EQ(::truncate(native(huge).c_str(), 3LL * 1024 * 1024 * 1024), 0);
    EXPECT_EQ(files.FileSize(huge), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(queued(), 0);
}

// FolderDate reads the folder's last write time, with or without a trailing slash. The empty name,
// a missing path and a plain file give serial 0.0.
TEST_F(TextFilesTest, FolderDateIsTheFoldersLastWriteTime) {
    const QString dir = folder("dated");
    const rt::Date when = rt::DateTimeOf(2020, 12, 31, 23, 59, 58);
    setTimes(dir, rt::ToTimeT(when), rt::ToTimeT(when));
    const QString afile = file("plain.txt", "x");
    const struct {
        QString name;
        double serial;
    } cases[] = {
        {dir, when.serial}, {dir + "/", when.serial}, {"", 0.0}, {path("missing"), 0.0}, {afile, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(files.FolderDate(c.name).serial, c.serial) << c.name.toStdString();
    EXPECT_EQ(queued(), 0);
}

TEST_F(TextFilesTest, SetFileDateTimeSetsOnlyTheLastWriteTime) {
    const QString p = file("f.txt", "x");
    // Both times are first set to the same known second, so any change made by SetFileDateTime
    // shows up.
    setTimes(p, 1000000000, 1000000000);
    const rt::Date when = rt::DateTimeOf(2019, 7, 14, 12, 30, 45);  // summer: the zone's own offset applies
    ASSERT_TRUE(files.SetFileDateTime(p, when));
    EXPECT_EQ(mtimeOf(p).tv_sec, rt::ToTimeT(when));
    EXPECT_EQ(atimeOf(p).tv_sec, 1000000000);
    EXPECT_EQ(files.FileDate(p), when);
    EXPECT_FALSE(files.SetFileDateTime(path("missing.txt"), when));

    const QString frozen = file("frozen.txt", "x");
    setTimes(frozen, 1000000000, 1000000000);
    // The refused change on an immutable file is checked only where the flag can be set; the old
    // time must remain.
    if (makeImmutable(frozen)) {
        EXPECT_FALSE(files.SetFileDateTime(frozen, when));
        EXPECT_EQ(mtimeOf(frozen).tv_sec, 1000000000);
    }
}

using NameMember = QString (cSharedFileSubs::*)(const QString&);

// Each case calls its member through a member pointer and accepts both '\\' and '/' as separators.
// FileWithoutExt and Fileroot cut at the last dot even when it lies in a folder name:
// "C:\\my.folder\\notes" gives "C:\\my". LastFolder ignores one trailing separator, so a lone
// separator gives "".
TEST_F(TextFilesTest, NamesAreTakenApartWithoutTheDisk) {
    const struct {
        const char* member;
        NameMember fn;
        QString in, out;
    } cases[] = {
        {"FileWithoutExt", &cSharedFileSubs::FileWithoutExt, "C:\\my.folder\\notes", "C:\\my"},
        {"FileWithoutExt", &cSharedFileSubs::FileWithoutExt, "/home/u/notes.txt", "/home/u/notes"},
        {"FileWithoutExt", &cSharedFileSubs::FileWithoutExt, "a.b.txt", "a.b"},
        {"FileWithoutExt", &cSharedFileSubs::FileWithoutExt, "notes", "notes"},
        {"FileWithoutExt", &cSharedFileSubs::FileWithoutExt, "dot.", "dot"},
        {"Fileroot", &cSharedFileSubs::Fileroot, "x/y.z", "x/y"},
        {"FileExPath", &cSharedFileSubs::FileExPath, "C:/data/notes.txt", "notes.txt"},
        {"FileExPath", &cSharedFileSubs::FileExPath, "notes.txt", "notes.txt"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "C:\\a\\b\\", "b"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "C:\\a\\b", "b"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "/home/u/docs/", "docs"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "/home/u/docs", "docs"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "C:\\", "C:"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "x", "x"},
        {"LastFolder", &cSharedFileSubs::LastFolder, "\\", ""},
        {"LastFolder", &cSharedFileSubs::LastFolder, "/", ""},
        {"LastFolder", &cSharedFileSubs::LastFolder, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ((files.*c.fn)(c.in), c.out) << c.member << "(" << c.in.toStdString() << ")";
    EXPECT_EQ(queued(), 0);
}

TEST_F(TextFilesTest, CleanStringMakesAUsableName) {
    const struct {
        QString in, out;
    } cases[] = {
        {"a/b:c", "a b c"},
        {"a\\*?<>|&,%b", "a         b"},
        {"CON", "CON1"}, {"PRN", "PRN1"}, {"NUL", "NUL1"}, {"AUX", "AUX1"},
        {"con", "con"},
        {"\"PRN\"", "PRN"},  // quotes go after the reserved names are checked
        {" CON ", "CON"},
        {"  my \"best\" file  ", "my  best  file"},
        {QString("a") + QChar(0) + "b", QString("a") + QChar(0) + "b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        QString s = c.in;
        files.CleanString(s);
        EXPECT_EQ(s, c.out) << c.in.toStdString();
    }
}

}  // namespace

// What a read to the end gives, whatever the file's size says; empty when unreadable.
static QByteArray readToTheEnd(const char* name) {
    QByteArray bytes;
    // O_CLOEXEC keeps the descriptor out of any process started during the test.
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    // Reads in 4 KiB pieces until read gives 0 or an error, without trusting st_size, which for
    // these files is 0 or a page.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// The files of /proc and /sys say they hold nothing, or a page, and hold text.
TEST_F(TextFilesTest, FilesWhoseSizeSaysOtherwiseAreReadToTheirEnd) {
    const struct {
        const char* name;
        bool steady;  // the same text at every read
    } cases[] = {{"/proc/version", true}, {"/sys/devices/system/cpu/online", true}, {"/proc/cpuinfo", false}};
    int checked = 0;
    for (const auto& c : cases) {
        const QByteArray expected = readToTheEnd(c.name);
        // A file that is missing or unreadable here is left out; the test is skipped when no file
        // could be checked.
        if (expected.isEmpty()) continue;
        ++checked;
        QString text;
        EXPECT_TRUE(files.LoadTextFile(c.name, text)) << c.name;
        if (c.steady) {
            EXPECT_EQ(text, rt::FromAnsi(expected)) << c.name;
        }
        EXPECT_EQ(text.count(u'\n'), expected.count('\n')) << c.name;
        EXPECT_EQ(files.LinesInFile(c.name), expected.count('\n')) << c.name;
    }
    if (checked == 0) GTEST_SKIP() << "neither /proc nor /sys can be read here";
    EXPECT_EQ(queued(), 0);
}
