/*
 * Tests the file runtime. Files are opened under numbers 1 to 255 in Input, Output, Append or
 * Binary mode, then read by line, text or bytes and written with CR LF line ends. Existing names
 * are found without regard to case, through a folder cache that must follow every change. Things
 * that are not regular files, such as pipes, folders and devices, are refused. Files are deleted
 * by pattern and folders are made and changed. Error numbers come from errno with their standard
 * descriptions. A separate open refuses to write through links in shared folders. The fixture
 * supplies a program folder through path() and resets the runtime after each test.
 */
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/runtime/paths.h"

#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::ErrorOf;

class RuntimeFiles : public testing_support::ProgramFolderTest {
protected:
    // Reset comes before the base TearDown, so any number a test left open is closed and free
    // before the next test starts.
    void TearDown() override {
        rt::Reset();
        testing_support::ProgramFolderTest::TearDown();
    }
    // readLines uses number 1, so that number must be free when it is called. After Eof reports
    // the end, one more LineInput must raise 62.
    std::vector<QString> readLines(const QString& file) {
        std::vector<QString> lines;
        rt::Open(file, rt::OpenMode::Input, 1);
        while (!rt::Eof(1)) lines.push_back(rt::LineInput(1));
        EXPECT_EQ(ErrorOf([] { rt::LineInput(1); }), 62);
        rt::Close(1);
        return lines;
    }
};

// FreeFile returns the lowest unused number, so a closed 2 comes back before 4. The loop opens one
// file in Append under every free number up to 255. That shows one file can be open many times,
// and with all numbers taken, FreeFile raises 67.
TEST_F(RuntimeFiles, FreeFileGivesTheLowestFreeNumber) {
    EXPECT_EQ(rt::FreeFile(), 1);
    for (int n = 1; n <= 3; ++n) rt::Open(path(QString("f%1").arg(n)), rt::OpenMode::Output, n);
    EXPECT_EQ(rt::FreeFile(), 4);
    rt::Close(2);
    EXPECT_EQ(rt::FreeFile(), 2);
    EXPECT_FALSE(rt::IsOpen(2));
    for (int n = 2; n <= 255; ++n) {
        if (!rt::IsOpen(n)) rt::Open(path("same"), rt::OpenMode::Append, n);
    }
    EXPECT_EQ(ErrorOf([] { rt::FreeFile(); }), 67);
    rt::Reset();
    EXPECT_EQ(rt::FreeFile(), 1);
}

// Print ends a line with CR LF unless its third argument is false, and it writes text as UTF-8: ö
// becomes C3 B6. An empty Print writes only CR LF. Here that CR LF ends the line "twö ", whose own
// newline was suppressed.
TEST_F(RuntimeFiles, PrintWritesCrLfAndAppendAddsToTheEnd) {
    const QString f = path("out.txt");
    rt::Open(f, rt::OpenMode::Output, 1);
    rt::Print(1, "one");
    rt::Print(1, QString::fromUtf8("tw\u00f6 "), false);
    rt::Print(1, "");
    rt::Close(1);
    EXPECT_EQ(readBytes(f), QByteArray("one\r\ntw\xC3\xB6 \r\n"));
    rt::Open(f, rt::OpenMode::Append, 1);
    // Seek is 1-based. After Append it points one past the current length, so new text goes after
    // the existing bytes.
    EXPECT_EQ(rt::Seek(1), readBytes(f).size() + 1);
    rt::Print(1, "three");
    rt::Close(1);
    EXPECT_EQ(readBytes(f), QByteArray("one\r\ntw\xC3\xB6 \r\nthree\r\n"));
    rt::Open(f, rt::OpenMode::Output, 1);  // Output empties an existing file
    rt::Close(1);
    EXPECT_EQ(readBytes(f), QByteArray());
}

TEST_F(RuntimeFiles, LineInputEndsAtCrLfCrOrLf) {
    struct Case {
        QByteArray content;
        std::vector<QString> lines;
    };
    // Any of CR LF, CR or LF ends a line. So "a\n\r" gives "a" and an empty line, and "a\r\r\nb"
    // gives a, an empty line, and b. A NUL byte stays in the line. A byte that is not valid UTF-8
    // becomes U+DC00 plus the byte, as with 0xFF here. A partial byte-order mark is kept, as such
    // characters.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\r", {"a", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {QByteArray("x\0y\r\n", 5), {QString::fromUtf8("x\0y", 3)}},
        {"caf\xC3\xA9\xFF\n", {QString::fromUtf8("caf\u00e9") + QChar(0xDCFF)}},
        // An editor's byte-order mark is no part of the first line; only one, and only
        // at the start of the file, is dropped.
        {"\xEF\xBB\xBF" "a\r\nb", {"a", "b"}},
        {"\xEF\xBB\xBF", {""}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {QChar(0xFEFF) + QStringLiteral("a")}},
        {"a\n\xEF\xBB\xBF" "b", {"a", QChar(0xFEFF) + QStringLiteral("b")}},
        {"\xEF\xBB" "a", {QString(QChar(0xDCEF)) + QChar(0xDCBB) + QStringLiteral("a")}},
    };
    for (const auto& c : cases) {
        writeBytes(path("in.txt"), c.content);
        EXPECT_EQ(readLines(path("in.txt")), c.lines) << c.content.toHex().toStdString();
    }
    // A CR LF that straddles the read cache still counts once.
    QByteArray big(64 * 1024 - 1, 'x');
    // The CR is the 65536th byte, the last of the first 64 KiB, and the LF is the byte right after
    // it.
    big += "\r\nlast";
    writeBytes(path("big.txt"), big);
    const auto lines = readLines(path("big.txt"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 64 * 1024 - 1);
    EXPECT_EQ(lines[1], "last");
}

TEST_F(RuntimeFiles, OpenErrors) {
    writeBytes(path("a.txt"), "x");
    QDir(programFolder()).mkdir("sub");
    // A missing file in an existing folder is 53. A missing folder, or a file used as a folder, is
    // 76 in every mode.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("missing.txt"), rt::OpenMode::Input, 1); }), 53);
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("nofolder/x.txt"), rt::OpenMode::Input, 1); }), 76);
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("nofolder/x.txt"), rt::OpenMode::Output, 1); }), 76);
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("a.txt/x"), rt::OpenMode::Output, 1); }), 76);
    // Naming a folder, or giving an empty name, is 75 whether reading or writing.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("sub"), rt::OpenMode::Input, 1); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("sub"), rt::OpenMode::Output, 1); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::Open("", rt::OpenMode::Output, 1); }), 75);
    // Numbers outside 1 to 255 are 52.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("a.txt"), rt::OpenMode::Input, 0); }), 52);
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("a.txt"), rt::OpenMode::Input, 256); }), 52);
    rt::Open(path("a.txt"), rt::OpenMode::Input, 1);
    // A number already open is 55, and the first file stays open under it. Printing to that Input
    // file is then 54.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("a.txt"), rt::OpenMode::Input, 1); }), 55);
    EXPECT_EQ(ErrorOf([] { rt::Print(1, "x"); }), 54);
    // Reading or testing Eof on a number that is not open is 52.
    EXPECT_EQ(ErrorOf([] { rt::LineInput(2); }), 52);
    EXPECT_EQ(ErrorOf([] { rt::Eof(2); }), 52);
    EXPECT_NO_THROW(rt::Close(2));  // closing a number that is not open does nothing
    EXPECT_NO_THROW(rt::Close(999));
    // Root can write a file whatever its mode bits, so the read-only check runs only for other
    // users.
    if (!testing_support::RunningAsRoot()) {
        writeBytes(path("ro.txt"), "x");
        chmod(rt::NativePath(path("ro.txt")).c_str(), 0444);
        EXPECT_EQ(ErrorOf([&] { rt::Open(path("ro.txt"), rt::OpenMode::Output, 3); }), 75);
    }
}

// Opening a named pipe waits for its other end, for ever when nobody comes; a device has
// nothing to read as a file. Neither is opened as one, by any mode; writing may still go
// to a character device.
TEST_F(RuntimeFiles, WhatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
    // The link points at the pipe, so the refusal must also hold when the name reaches the pipe
    // through a symlink.
    const QString pipe = path("pipe.txt");
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    const QString link = path("link.txt");
    ASSERT_EQ(::symlink(rt::NativePath(pipe).c_str(), rt::NativePath(link).c_str()), 0);
    struct Case {
        const char* what;
        QString path;
        rt::OpenMode mode;
        rt::OpenAccess access;
    };
    const Case cases[] = {
        {"Input", pipe, rt::OpenMode::Input, rt::OpenAccess::Default},
        {"Input through a link", link, rt::OpenMode::Input, rt::OpenAccess::Read},
        {"Binary read", pipe, rt::OpenMode::Binary, rt::OpenAccess::Read},
        {"Binary", pipe, rt::OpenMode::Binary, rt::OpenAccess::Default},
        {"Binary write", pipe, rt::OpenMode::Binary, rt::OpenAccess::Write},
        {"Output", pipe, rt::OpenMode::Output, rt::OpenAccess::Default},
        {"Append", pipe, rt::OpenMode::Append, rt::OpenAccess::Default},
        {"Input of a device", "/dev/zero", rt::OpenMode::Input, rt::OpenAccess::Default},
        {"Binary read of a device", "/dev/zero", rt::OpenMode::Binary, rt::OpenAccess::Read},
    };
    // Each open must return while nobody holds the pipe's other end. It must raise 75 and leave
    // number 1 closed. Reset clears the runtime between cases.
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(
            pipe, [&] { error = ErrorOf([&] { rt::Open(c.path, c.mode, 1, c.access); }); }))
            << c.what << " waited on the pipe";
        EXPECT_EQ(error, 75) << c.what;
        EXPECT_FALSE(rt::IsOpen(1)) << c.what;
        rt::Reset();
    }
    QDir(programFolder()).mkdir("sub");
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("sub"), rt::OpenMode::Binary, 1, rt::OpenAccess::Read); }), 75);

    // /dev/null is a character device, and writing to it in Output and Append is allowed, unlike
    // reading a device.
    for (const rt::OpenMode mode : {rt::OpenMode::Output, rt::OpenMode::Append}) {
        rt::Open("/dev/null", mode, 1);
        rt::Print(1, "gone");
        rt::Close(1);
    }
    // What the refusal tells a caller of the descriptor itself (the copies look at it).
    errno = 0;
    // At the descriptor level, FileKinds::Regular refuses a pipe and a character device with
    // EACCES, and a folder with EISDIR. Only RegularOrCharacterDevice lets /dev/null through.
    EXPECT_EQ(rt::OpenFileDescriptor(rt::NativePath(pipe), O_RDONLY, 0, rt::FileKinds::Regular), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(rt::OpenFileDescriptor(rt::NativePath(path("sub")), O_RDONLY, 0, rt::FileKinds::Regular), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(rt::OpenFileDescriptor("/dev/null", O_WRONLY, 0, rt::FileKinds::Regular), -1);
    EXPECT_EQ(errno, EACCES);
    const int device = rt::OpenFileDescriptor("/dev/null", O_WRONLY, 0, rt::FileKinds::RegularOrCharacterDevice);
    EXPECT_GE(device, 0);
    if (device >= 0) ::close(device);
    writeBytes(path("plain.txt"), "x");
    const int plain = rt::OpenFileDescriptor(rt::NativePath(path("plain.txt")), O_RDONLY, 0, rt::FileKinds::Regular);
    ASSERT_GE(plain, 0);
    // A regular file opened this way must not keep O_NONBLOCK, so reads block as usual. It must
    // carry FD_CLOEXEC, so an exec does not pass the descriptor on.
    EXPECT_EQ(::fcntl(plain, F_GETFL) & O_NONBLOCK, 0);  // a file reads as it always did
    EXPECT_NE(::fcntl(plain, F_GETFD) & FD_CLOEXEC, 0);
    ::close(plain);
}

TEST_F(RuntimeFiles, ExistingNamesResolveWithoutRegardToCaseButNewOnesNever) {
    QDir(programFolder()).mkpath("Tasks");
    writeBytes(path("Tasks/MyTask.txt"), "line\r\n");
    // An existing file is found under any spelling of its folder and name. PathOf reports the
    // spelling on disk. Append and FileLen resolve the same way, so "more" lands in the one
    // existing file.
    rt::Open(path("tasks/mytask.TXT"), rt::OpenMode::Input, 1);
    EXPECT_EQ(rt::PathOf(1), path("Tasks/MyTask.txt"));
    EXPECT_EQ(rt::LineInput(1), "line");
    rt::Close(1);
    rt::Open(path("TASKS/MYTASK.TXT"), rt::OpenMode::Append, 1);
    rt::Print(1, "more");
    rt::Close(1);
    EXPECT_EQ(readBytes(path("Tasks/MyTask.txt")), QByteArray("line\r\nmore\r\n"));
    EXPECT_EQ(rt::FileLen(path("tasks/MYTASK.txt")), 12);

    // A new file is created under the exact name, and its folder is not looked up.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("tasks/new.txt"), rt::OpenMode::Output, 1); }), 76);
    rt::Open(path("Tasks/New.txt"), rt::OpenMode::Output, 1);
    rt::Close(1);
    EXPECT_TRUE(QFile::exists(path("Tasks/New.txt")));

    // Two names that differ only in case: no unique match, so nothing is found.
    writeBytes(path("Tasks/twin.txt"), "1");
    writeBytes(path("Tasks/TWIN.txt"), "2");
    // When two names differ only in case, a spelling that matches neither exactly is ambiguous:
    // Open gives 53 and ResolveExistingPath gives an empty string. A spelling that matches one of
    // them exactly still resolves to that file.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("Tasks/Twin.txt"), rt::OpenMode::Input, 1); }), 53);
    EXPECT_EQ(rt::ResolveExistingPath(path("Tasks/Twin.txt")), "");
    EXPECT_EQ(rt::ResolveExistingPath(path("Tasks/twin.txt")), path("Tasks/twin.txt"));
}

// A save under another spelling of an existing name writes a file of its own: the file
// that is there keeps its bytes, whichever name (and whichever folder spelling) is given.
TEST_F(RuntimeFiles, OutputNeverEmptiesAFileWhoseNameDiffersOnlyInCase) {
    QDir(programFolder()).mkpath("Docs");
    writeBytes(path("Docs/report.txt"), "keep me\r\n");
    for (const char* name : {"Docs/REPORT.TXT", "Docs/report.TXT", "Docs/Report.txt"}) {
        SCOPED_TRACE(name);
        // Output takes the name exactly as given, and PathOf reports it that way. On this
        // case-sensitive disk, each spelling becomes a file of its own.
        rt::Open(path(name), rt::OpenMode::Output, 1);
        EXPECT_EQ(rt::PathOf(1), path(name));
        rt::Print(1, "new");
        rt::Close(1);
        EXPECT_EQ(readBytes(path(name)), QByteArray("new\r\n"));
        EXPECT_EQ(readBytes(path("Docs/report.txt")), QByteArray("keep me\r\n"));
    }
    // The folder is not looked up either: no file is made in a folder of another spelling.
    EXPECT_EQ(ErrorOf([&] { rt::Open(path("docs/report.txt"), rt::OpenMode::Output, 1); }), 76);
    EXPECT_EQ(readBytes(path("Docs/report.txt")), QByteArray("keep me\r\n"));
}

TEST(RuntimePaths, ResolveExistingPath) {
    // The folder name carries the process id, so test runs at the same time do not share it.
    const QString base = QDir::tempPath() + "/opalrun-resolve-" + QString::number(getpid());
    QDir().mkpath(base + "/Data/Sub");
    QFile(base + "/Data/Sub/File.TXT").open(QIODevice::WriteOnly);
    EXPECT_EQ(rt::ResolveExistingPath(base + "/Data/Sub/File.TXT"), base + "/Data/Sub/File.TXT");
    // Backslashes count as separators, and the result uses forward slashes with each component
    // spelled as on disk.
    EXPECT_EQ(rt::ResolveExistingPath(base + "\\data\\SUB\\file.txt"), base + "/Data/Sub/File.TXT");
    // A trailing slash is kept.
    EXPECT_EQ(rt::ResolveExistingPath(base + "/data/sub/"), base + "/Data/Sub/");
    // "." and ".." stay as written, while the components around them take their disk spelling.
    EXPECT_EQ(rt::ResolveExistingPath(base + "/data/./sub/../SUB/file.txt"), base + "/Data/./Sub/../Sub/File.TXT");
    EXPECT_EQ(rt::ResolveExistingPath(base + "/data/other.txt"), "");
    EXPECT_EQ(rt::ResolveExistingPath(""), "");
    // NormalizeSeparators turns every backslash, including a trailing one, into a forward slash.
    EXPECT_EQ(rt::NormalizeSeparators("a\\b/c\\"), "a/b/c/");
    QDir(base).removeRecursively();
}

// The look-up without regard to case keeps what it read of a folder between calls;
// every change of the folder's names shows at the next call.
TEST_F(RuntimeFiles, CaseLookUpsFollowEveryChangeOfTheFolder) {
    const QString folder = path("Docs");
    QDir().mkpath(folder);
    const auto at = [&](const char* name) { return folder + u'/' + QString::fromUtf8(name); };
    const auto resolve = [&](const char* name) { return rt::ResolveExistingPath(at(name)); };
    const auto native = [&](const char* name) { return QFile::encodeName(at(name)).toStdString(); };
    writeBytes(at("Report.txt"), "1");
    EXPECT_EQ(resolve("report.TXT"), at("Report.txt"));
    EXPECT_EQ(resolve("other.txt"), "");

    // Each step changes the folder behind the runtime's back, then asks one lookup. The cache must
    // not answer from what it read before. A new twin makes the name ambiguous, a removal ends the
    // ambiguity, and a rename shows the new name and drops the old one. A new subfolder must also
    // show up.
    const struct {
        const char* did;
        std::function<void()> change;
        const char* asked;
        const char* found;  // "" for nothing
    } steps[] = {
        {"a second spelling", [&] { writeBytes(at("REPORT.txt"), "2"); }, "report.txt", ""},
        {"the first removed", [&] { ::unlink(native("Report.txt").c_str()); }, "report.txt", "REPORT.txt"},
        {"renamed", [&] { ::rename(native("REPORT.txt").c_str(), native("Other.txt").c_str()); }, "OTHER.TXT",
         "Other.txt"},
        {"the old name gone", [] {}, "report.txt", ""},
        {"a folder made", [&] { QDir().mkpath(at("Sub")); }, "sub", "Sub"},
        {"the folder replaced",
         [&] {
             ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + ".old").constData());
             QDir().mkpath(folder);
             writeBytes(at("Fresh.txt"), "3");
         },
         "FRESH.txt", "Fresh.txt"},
        {"nothing of the old folder", [] {}, "other.txt", ""},
    };
    for (const auto& step : steps) {
        step.change();
        // A step whose found name is empty expects an empty string, meaning nothing was resolved.
        EXPECT_EQ(resolve(step.asked), *step.found ? at(step.found) : QString()) << step.did;
    }
}

// A copy onto a new name looks for another spelling of it: the folder is not read
// again for every such name. A file system that sets a folder's access time at every
// reading shows it.
TEST_F(RuntimeFiles, ACaseLookUpReadsAFolderOnlyWhenItChangedUnseen) {
    const QString disk = path("strict");
    QDir().mkpath(disk);
    // strictatime makes every reading of a folder set its access time. Mounting needs privileges,
    // so the test skips where it cannot mount.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", MS_STRICTATIME, "size=1m") != 0)
        GTEST_SKIP() << "no file system can be mounted here";
    struct Unmount {
        QString at;
        // The destructor unmounts the disk however the test ends.
        ~Unmount() { testing_support::UnmountDisk(at); }
    } unmount{disk};
    const QString folder = disk + "/Into";
    QDir().mkpath(folder);
    writeBytes(folder + "/Kept.txt", "k");
    EXPECT_EQ(rt::ResolveExistingPath(folder + "/kept.TXT"), folder + "/Kept.txt");
    const std::string native = QFile::encodeName(folder).toStdString();
    // Only the access time is set, to an old value, and UTIME_OMIT leaves the modification time
    // alone. Afterwards, any listing of the folder would overwrite that access time.
    const struct timespec long_ago[2] = {{978350400, 0}, {0, UTIME_OMIT}};  // the access time alone
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), long_ago, 0), 0);

    // Each round looks up a name that is missing, writes the file, then looks it up under another
    // case. After 20 rounds, the folder's access time must still hold the old value.
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("/Copy%1.txt").arg(i);
        EXPECT_EQ(rt::ResolveExistingPath(folder + name.toLower()), "");  // not there yet
        writeBytes(folder + name, "c");
        EXPECT_EQ(rt::ResolveExistingPath(folder + name.toUpper()), folder + name);
    }
    struct stat st {};
    ASSERT_EQ(::stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, long_ago[0].tv_sec) << "the folder was read again";
}

TEST_F(RuntimeFiles, BinaryAccessAndInputText) {
    const QString f = path("data.bin");
    // A new Binary file is empty and at Eof. PutBytes of 11 bytes moves the 1-based position to
    // 12.
    rt::Open(f, rt::OpenMode::Binary, 1);
    EXPECT_EQ(rt::Lof(1), 0);
    EXPECT_TRUE(rt::Eof(1));
    rt::PutBytes(1, QByteArray("hello world"));
    EXPECT_EQ(rt::Seek(1), 12);
    // Seek to 7, then a 1-byte write, replaces the w of "world" in place. The file length stays
    // 11.
    rt::Seek(1, 7);
    rt::PutBytes(1, "W");
    rt::Seek(1, 1);
    EXPECT_EQ(rt::GetBytes(1, 5), QByteArray("hello"));
    EXPECT_EQ(rt::GetBytes(1, 100), QByteArray(" World"));  // a short read at the end
    EXPECT_TRUE(rt::Eof(1));
    EXPECT_EQ(rt::Lof(1), 11);
    // Position 0 is 63, since positions start at 1. Print is not allowed on a Binary file and
    // raises 54.
    EXPECT_EQ(ErrorOf([] { rt::Seek(1, 0); }), 63);
    EXPECT_EQ(ErrorOf([] { rt::Print(1, "x"); }), 54);
    rt::Close(1);

    writeBytes(f, "caf\xC3\xA9\xFE");
    rt::Open(f, rt::OpenMode::Input, 2);
    // Asking InputText for Lof bytes reads the whole file. Those six bytes give five characters,
    // the invalid 0xFE being kept as U+DCFE. Reading past the end is 62.
    EXPECT_EQ(rt::InputText(2, rt::Lof(2)), QString::fromUtf8("caf\u00e9") + QChar(0xDCFE));
    EXPECT_EQ(ErrorOf([] { rt::InputText(2, 1); }), 62);
    rt::Close(2);
}

TEST_F(RuntimeFiles, LargeReadsAfterSmallOnesGiveEveryByteOnce) {
    // A small read fills the cache; a large one takes the rest of the cache, then reads
    // straight into its array.
    QByteArray all;
    // Every seventh byte has its high bit set, so the data is not plain ASCII.
    for (int i = 0; i < 300000; ++i) all += char('a' + i % 26 + (i % 7 == 0 ? 128 : 0));
    const QString f = path("big.bin");
    writeBytes(f, all);
    rt::Open(f, rt::OpenMode::Binary, 1);
    QByteArray got = rt::GetBytes(1, 10);
    got += rt::GetBytes(1, 200000);
    got += rt::GetBytes(1, 3);
    // Asking for more than is left returns only the rest, so the four reads together must equal
    // the file byte for byte.
    got += rt::GetBytes(1, 1000000);  // more than is left
    EXPECT_TRUE(got == all);
    EXPECT_TRUE(rt::Eof(1));
    // Seek is 1-based, so position 65541 reads from offset 65540. That offset lies past the first
    // 64 KiB.
    rt::Seek(1, 65536 + 5);
    EXPECT_TRUE(rt::GetBytes(1, 150000) == all.mid(65536 + 4, 150000));
    rt::Close(1);
}

TEST_F(RuntimeFiles, FileFacts) {
    writeBytes(path("f.txt"), "12345");
    EXPECT_EQ(rt::FileLen(path("f.txt")), 5);
    const rt::Date when = rt::FileDateTime(path("f.txt"));
    // The modification time comes back as a local serial within five seconds of Now.
    EXPECT_NEAR(when.serial, rt::Now().serial, 5.0 / 86400);
    EXPECT_EQ(ErrorOf([&] { rt::FileLen(path("none")); }), 53);
    EXPECT_EQ(ErrorOf([&] { rt::FileDateTime(path("none")); }), 53);
    // Missing files and the empty name are both 53.
    EXPECT_EQ(ErrorOf([] { rt::FileLen(""); }), 53);
}

TEST_F(RuntimeFiles, KillByPatternAndByName) {
    QDir dir(programFolder());
    for (const char* n : {"a.txt", "b.TXT", "c.log", "ab.txt", "noext"}) writeBytes(path(n), "x");
    dir.mkdir("folder.txt");
    // In a pattern, "?" matches exactly one character, and the extension matches without regard to
    // case, so b.TXT goes too but ab.txt stays.
    rt::Kill(path("?.txt"));
    EXPECT_FALSE(QFile::exists(path("a.txt")));
    EXPECT_FALSE(QFile::exists(path("b.TXT")));
    EXPECT_TRUE(QFile::exists(path("ab.txt")));
    // A backslash before the pattern counts as a separator.
    rt::Kill(programFolder() + "\\*.txt");
    EXPECT_FALSE(QFile::exists(path("ab.txt")));
    EXPECT_TRUE(QFile::exists(path("c.log")));
    EXPECT_TRUE(dir.exists("folder.txt"));  // folders never match
    // A pattern that matches nothing is 53. "*.*" also matches names that have no dot.
    EXPECT_EQ(ErrorOf([&] { rt::Kill(path("*.txt")); }), 53);
    rt::Kill(path("*.*"));  // also the name without a dot
    EXPECT_FALSE(QFile::exists(path("noext")));
    EXPECT_FALSE(QFile::exists(path("c.log")));

    writeBytes(path("Plain.txt"), "x");
    writeBytes(path("other.txt"), "x");
    // A name without wildcards resolves without regard to case, just like Open. A missing name is
    // 53, a folder is 75, and a missing folder is 76 with or without a pattern.
    rt::Kill(path("plain.TXT"));
    EXPECT_FALSE(QFile::exists(path("Plain.txt")));
    EXPECT_TRUE(QFile::exists(path("other.txt")));
    EXPECT_EQ(ErrorOf([&] { rt::Kill(path("plain.txt")); }), 53);
    EXPECT_EQ(ErrorOf([&] { rt::Kill(path("folder.txt")); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::Kill(path("nofolder/x.txt")); }), 76);
    EXPECT_EQ(ErrorOf([&] { rt::Kill(path("nofolder/*.txt")); }), 76);
}

TEST_F(RuntimeFiles, FoldersAndTheCurrentFolder) {
    rt::MkDir(path("new"));
    EXPECT_TRUE(QDir(path("new")).exists());
    // Making a folder that already exists is 75, and making one inside a missing folder is 76.
    EXPECT_EQ(ErrorOf([&] { rt::MkDir(path("new")); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::MkDir(path("missing/new")); }), 76);
    writeBytes(path("new/f"), "x");
    // Removing a folder that is not empty is 75, and removing a missing one is 76. RmDir resolves
    // case, so "NEW" removes "new".
    EXPECT_EQ(ErrorOf([&] { rt::RmDir(path("new")); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::RmDir(path("gone")); }), 76);
    QFile::remove(path("new/f"));
    rt::RmDir(path("NEW"));
    EXPECT_FALSE(QDir(path("new")).exists());

    struct Restore {
        QString folder = rt::CurDir();
        // The destructor puts back the current folder, so later tests are not run from inside the
        // program folder.
        ~Restore() { rt::ChDir(folder); }
    } restore;
    rt::MkDir(path("Here"));
    // ChDir resolves case, and CurDir reports the canonical path. A relative name given to Open is
    // then taken from the new current folder.
    rt::ChDir(path("here"));
    EXPECT_EQ(rt::CurDir(), QDir(path("Here")).canonicalPath());
    rt::Open("relative.txt", rt::OpenMode::Output, 1);
    rt::Close(1);
    EXPECT_TRUE(QFile::exists(path("Here/relative.txt")));
    EXPECT_EQ(ErrorOf([&] { rt::ChDir(path("nowhere")); }), 76);
}

TEST(RuntimeErrors, ErrnoMapping) {
    using rt::ErrnoContext;
    struct Case {
        int err;
        ErrnoContext context;
        int number;
    };
    // The same errno can give different numbers by context. ENOENT is 53 in general but 76 when
    // making or removing a folder. EEXIST is 75 in both of those contexts.
    const std::vector<Case> cases = {
        {ENOENT, ErrnoContext::General, 53},      {ENOENT, ErrnoContext::MakeFolder, 76},
        {ENOENT, ErrnoContext::RemoveFolder, 76}, {ENOTDIR, ErrnoContext::General, 76},
        {EACCES, ErrnoContext::General, 75},      {EPERM, ErrnoContext::General, 75},
        {EROFS, ErrnoContext::General, 75},       {EISDIR, ErrnoContext::OpenExisting, 75},
        {EEXIST, ErrnoContext::MakeFolder, 75},   {ENOTEMPTY, ErrnoContext::RemoveFolder, 75},
        {EEXIST, ErrnoContext::RemoveFolder, 75}, {ETXTBSY, ErrnoContext::General, 70},
        {EBUSY, ErrnoContext::General, 70},       {ENOSPC, ErrnoContext::General, 61},
        {EDQUOT, ErrnoContext::General, 61},      {EMFILE, ErrnoContext::General, 67},
        {ENFILE, ErrnoContext::General, 67},      {EIO, ErrnoContext::General, 57},
        {ENAMETOOLONG, ErrnoContext::General, 52}, {EINVAL, ErrnoContext::General, 52},
        {EBADF, ErrnoContext::General, 52},       {ENXIO, ErrnoContext::General, 68},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::ErrorFromErrno(c.err, c.context), c.number) << c.err;

    // With the path, a missing file in an existing folder is 53 and a missing folder 76.
    const QString tmp = QDir::tempPath();
    // With a path given, ENOENT becomes 53 when the file's folder exists and 76 when it does not.
    // Backslashes in the path count as separators.
    EXPECT_EQ(rt::ErrorFromErrno(ENOENT, ErrnoContext::OpenExisting, tmp + "/no-such-file"), 53);
    EXPECT_EQ(rt::ErrorFromErrno(ENOENT, ErrnoContext::OpenExisting, tmp + "/no-such-folder/f"), 76);
    EXPECT_EQ(rt::ErrorFromErrno(ENOENT, ErrnoContext::General, tmp + "\\no-such-folder\\f"), 76);
}

TEST(RuntimeErrors, NumbersCarryTheStandardDescriptions) {
    struct Case {
        int number;
        const char* text;
    };
    const std::vector<Case> cases = {
        {5, "Invalid procedure call or argument"}, {9, "Subscript out of range"},
        {13, "Type mismatch"}, {52, "Bad file name or number"}, {53, "File not found"},
        {61, "Disk full"}, {62, "Input past end of file"}, {75, "Path/File access error"},
        {76, "Path not found"}, {94, "Invalid use of Null"},
        {457, "This key is already associated with an element of this collection"},
        {12345, "Application-defined or object-defined error"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::ErrorDescription(c.number), QString::fromLatin1(c.text));
    const rt::Error e(61);
    EXPECT_EQ(e.Description, "Disk full");
    // Error(number) takes the standard description, and what() appends the number in parentheses.
    // A description passed in replaces the standard one.
    EXPECT_STREQ(e.what(), "Disk full (61)");
    EXPECT_EQ(rt::Error(5, "mine", "src").Description, "mine");
}

TEST_F(RuntimeFiles, AFullDeviceRaisesDiskFull) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    rt::Open("/dev/full", rt::OpenMode::Output, 1);
    // Each of Print, PrintBytes and PutBytes raises 61 from the call itself. The error does not
    // wait for Close.
    EXPECT_EQ(ErrorOf([] { rt::Print(1, "x"); }), 61);
    EXPECT_EQ(ErrorOf([] { rt::PrintBytes(1, "x"); }), 61);
    rt::Close(1);
    rt::Open("/dev/full", rt::OpenMode::Binary, 1);
    EXPECT_EQ(ErrorOf([] { rt::PutBytes(1, "x"); }), 61);
    rt::Close(1);
}

TEST_F(RuntimeFiles, AFullFileSystemRaisesDiskFull) {
    const QString mountPoint = path("small");
    if (!testing_support::MountSmallDisk(mountPoint))
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    int number = 0;
    {
        rt::Open(mountPoint + "/fill.txt", rt::OpenMode::Output, 1);
        const QString line(1000, QLatin1Char('x'));
        // About a megabyte is written in 1000-character lines, stopping at the first error. That
        // error is kept for the check after unmounting.
        for (int i = 0; i < 1000 && number == 0; ++i) number = ErrorOf([&] { rt::Print(1, line); });
        rt::Close(1);
    }
    // The file is closed first, since an open file would keep the mount busy.
    testing_support::UnmountDisk(mountPoint);
    EXPECT_EQ(number, 61);
}

}  // namespace

namespace {

// lstat gives the mode of the name itself, not of what a link points to. An absent name gives 0,
// which no S_ISREG check accepts.
mode_t lmodeOf(const QString& p) {
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode : 0;
}

// A folder others may write to: what a name holds there is replaced, never written
// through, and appending takes only the user's own file with no other name.
TEST_F(RuntimeFiles, SharedFolderFilesAreNeverWrittenThroughAnotherName) {
    const QString target = path("precious");
    writeBytes(target, "keep me");
    const QString linked = path("linked"), hard = path("hard"), own = path("own");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(path("dangling")).constData()), 0);

    // In Output mode, each kind of name ends up as a regular file with mode 0600 that holds only
    // the new text. That covers a symlink, a hard link, a dangling symlink and a new name. The
    // shared target keeps its bytes, and the dangling link's target is never created.
    for (const QString& name : {linked, hard, path("dangling"), path("fresh")}) {
        SCOPED_TRACE(name.toStdString());
        rt::OpenInSharedFolder(name, rt::OpenMode::Output, 1);
        rt::Print(1, "report", false);
        rt::Close(1);
        EXPECT_TRUE(S_ISREG(lmodeOf(name)));
        EXPECT_EQ(lmodeOf(name) & 0777, mode_t(0600));
        EXPECT_EQ(readBytes(name), QByteArray("report"));
    }
    EXPECT_EQ(readBytes(target), QByteArray("keep me"));
    EXPECT_FALSE(QFile::exists(path("nowhere")));

    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(linked + "2").constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(hard + "2").constData()), 0);
    // Append refuses a symlink and a file with a second hard link, with 75. No number is left open
    // and the target is unchanged.
    EXPECT_EQ(ErrorOf([&] { rt::OpenInSharedFolder(linked + "2", rt::OpenMode::Append, 1); }), 75);
    EXPECT_EQ(ErrorOf([&] { rt::OpenInSharedFolder(hard + "2", rt::OpenMode::Append, 1); }), 75);
    EXPECT_FALSE(rt::IsOpen(1));
    EXPECT_EQ(readBytes(target), QByteArray("keep me"));

    writeBytes(own, "a");
    // The user's own file with a single name is appended to in place.
    rt::OpenInSharedFolder(own, rt::OpenMode::Append, 1);
    rt::Print(1, "b", false);
    rt::Close(1);
    EXPECT_EQ(readBytes(own), QByteArray("ab"));
    // Input mode is refused here with 5.
    EXPECT_EQ(ErrorOf([&] { rt::OpenInSharedFolder(own, rt::OpenMode::Input, 1); }), 5);
}

}  // namespace
