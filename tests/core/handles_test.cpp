// Files by handle at 64-bit positions (a sparse file across the 4 GB boundary of the
// position halves), the disk figures and volume labels, and the two path joins.
#include "core/filesubs.h"
#include "core/modfw.h"
#include "platform/win32/disk.h"
#include "tests/support/pipes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Currency keeps four decimal places in scaled, so one byte is scaled 10000. The probe converts
// whole bytes in and out around the private SplitPosition and JoinSize.
struct HandlesProbe {
    static void Split(int64_t bytes, int32_t& low, int32_t& high) {
        cSharedFileSubs::SplitPosition(rt::Currency{bytes * 10000}, low, high);
    }
    static int64_t Join(int32_t low, int32_t high) { return cSharedFileSubs::JoinSize(low, high).scaled / 10000; }
};

namespace {

// The same scale of 10000 per byte, for the public calls.
rt::Currency bytes(int64_t n) { return rt::Currency{n * 10000}; }
int64_t wholeBytes(rt::Currency c) { return c.scaled / 10000; }

class HandlesTest : public testing_support::ProgramFolderTest {
protected:
    void TearDown() override {
        // Passing empty text here keeps the label folder of
        // VolumeLabelIsTheNameOfTheDevicesLabelLink out of the next test.
        win32::SetLabelFolderForTests({});
        ProgramFolderTest::TearDown();
    }
    cSharedFileSubs files;
};

// The low half is the lower 32 bits read as signed, and the high half is the upper bits: 2^31
// gives INT32_MIN, 2^32 - 1 gives -1, and 3 * 2^32 + 5 gives (5, 3). Join must restore each
// position exactly.
TEST_F(HandlesTest, PositionsSplitIntoSignedLowAndHighHalves) {
    struct Case {
        int64_t position;
        int32_t low, high;
    } cases[] = {
        {0, 0, 0},
        {10, 10, 0},
        {2147483647, 2147483647, 0},
        {2147483648LL, INT32_MIN, 0},
        {4294967295LL, -1, 0},
        {4294967296LL, 0, 1},
        {4294967296LL * 3 + 5, 5, 3},
        {4294967296LL + 4294967295LL, -1, 1},
    };
    for (const Case& c : cases) {
        // Starting both halves at 99 makes a case that writes neither of them fail.
        int32_t low = 99, high = 99;
        HandlesProbe::Split(c.position, low, high);
        EXPECT_EQ(low, c.low) << c.position;
        EXPECT_EQ(high, c.high) << c.position;
        EXPECT_EQ(HandlesProbe::Join(low, high), c.position);
    }
}

TEST_F(HandlesTest, ReadsAndWritesAcrossTheFourGigabyteBoundaryOfASparseFile) {
    const QString name = path("sparse.bin");
    writeBytes(name, "0123456789");
    int32_t handle = 0;
    // Starting the size at -5 shows that a successful open writes it.
    rt::Currency size = bytes(-5);
    files.API_OpenFile(name, handle, size);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(wholeBytes(size), 10);

    // Writes straddling 2^31 and 2^32, where the low half turns negative and then wraps.
    const int64_t marks[] = {2147483648LL - 3, 4294967296LL - 4, 4294967296LL * 2 + 1};
    for (int64_t at : marks) {
        std::vector<uint8_t> out{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
        int32_t block = 8;
        files.API_WriteFile(handle, bytes(at), block, out);
        EXPECT_EQ(block, 8) << at;
    }
    files.API_FileSize(handle, size);
    // The file ends 8 bytes past the last mark, at 2 * 2^32 + 9; the holes between the marks are
    // never written.
    EXPECT_EQ(wholeBytes(size), 4294967296LL * 2 + 9);
    for (int64_t at : marks) {
        std::vector<uint8_t> in(8, 0);
        int32_t block = 8;
        files.API_ReadFile(handle, bytes(at), block, in);
        EXPECT_EQ(block, 8) << at;
        EXPECT_EQ(in, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'})) << at;
    }
    // The rest of the file, then beyond its end.
    std::vector<uint8_t> tail(100, 0);
    int32_t block = 100;
    // From 2 * 2^32 + 5, only the 4 bytes up to the end at 2 * 2^32 + 9 exist, so block drops from
    // 100 to 4. Past the end, it drops to 0.
    files.API_ReadFile(handle, bytes(4294967296LL * 2 + 5), block, tail);
    EXPECT_EQ(block, 4);
    block = 100;
    files.API_ReadFile(handle, bytes(4294967296LL * 3), block, tail);
    EXPECT_EQ(block, 0);

    // SetEndOfFile shrinks the file across the boundary and then to zero; the zero size is still
    // seen through QFileInfo after the close.
    files.API_SetEndOfFile(handle, bytes(4294967296LL + 1));
    files.API_FileSize(handle, size);
    EXPECT_EQ(wholeBytes(size), 4294967296LL + 1);
    files.API_SetEndOfFile(handle, bytes(0));
    files.API_FileSize(handle, size);
    EXPECT_EQ(wholeBytes(size), 0);
    files.API_CloseFile(handle);
    EXPECT_EQ(QFileInfo(name).size(), 0);
}

TEST_F(HandlesTest, BlockSizeIsCappedAtTheArray) {
    const QString name = path("ten.bin");
    writeBytes(name, "0123456789");
    int32_t handle = -1;
    rt::Currency size;
    files.API_OpenFile(name, handle, size);
    ASSERT_NE(handle, -1);

    // Asking for more than the array holds moves only what fits: nothing past its end
    // is read into or written from.
    std::vector<uint8_t> four(4, 0);
    int32_t block = 1000;
    files.API_ReadFile(handle, bytes(2), block, four);
    EXPECT_EQ(block, 4);
    EXPECT_EQ(four, (std::vector<uint8_t>{'2', '3', '4', '5'}));
    const std::vector<uint8_t> two{'X', 'Y'};
    block = 1000;
    files.API_WriteFile(handle, bytes(8), block, two);
    EXPECT_EQ(block, 2);
    files.API_CloseFile(handle);
    // The two bytes written at 8 replace "89".
    EXPECT_EQ(readBytes(name), QByteArray("01234567XY"));

    // An array without an element 0 is out of range, as the run time says. (The name
    // is found without regard to case.)
    files.API_OpenFile(path("TEN.BIN"), handle, size);
    ASSERT_NE(handle, -1);
    std::vector<uint8_t> none;
    block = 1;
    // The empty array gives run-time error 9 even though block asks for only 1 byte.
    EXPECT_EQ(testing_support::ErrorOf([&] { files.API_ReadFile(handle, bytes(0), block, none); }), 9);
    files.API_CloseFile(handle);
}

TEST_F(HandlesTest, OpeningAMissingOrReadOnlyFileGivesNoHandle) {
    int32_t handle = 7;
    rt::Currency size = bytes(123);
    files.API_OpenFile(path("missing.bin"), handle, size);
    EXPECT_EQ(handle, -1);
    // The failed open leaves size at its earlier 123 rather than clearing it.
    EXPECT_EQ(wholeBytes(size), 123);

    const QString locked = path("locked.bin");
    writeBytes(locked, "x");
    ::chmod(QFile::encodeName(locked).constData(), 0444);
    files.API_OpenFile(locked, handle, size);
    EXPECT_EQ(handle, -1);  // opened for writing too

    // A named pipe would open (for reading and writing nobody waits), and its first read
    // would wait for ever: it is no file.
    const QString pipe = path("pipe.bin");
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    size = bytes(123);
    // The helper checks that the open returns without any writer attached to the pipe; the pipe is
    // refused with handle -1 and the size untouched.
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { files.API_OpenFile(pipe, handle, size); }));
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(wholeBytes(size), 123);
    // Closed only if the open did succeed, so a failing run leaves no handle open.
    if (handle != -1) files.API_CloseFile(handle);
}

TEST_F(HandlesTest, DiskFiguresComeFromTheFileSystemOfThePath) {
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(programFolder()).constData(), &fs), 0);
    const int64_t total = int64_t(fs.f_blocks) * int64_t(fs.f_frsize);
    // DiskSize is in thousands of bytes: bytes / 1000 at a scale of 10000 is bytes * 10. The free
    // figure is allowed a 64 MiB gap, because other writers change it between the two calls.
    EXPECT_EQ(files.DiskSize(programFolder()).scaled, total * 10);  // thousands, exact
    const int64_t free = files.DiskFree(programFolder()).scaled / 10;
    EXPECT_NEAR(double(free), double(int64_t(fs.f_bfree) * int64_t(fs.f_frsize)), 64.0 * 1024 * 1024);
    EXPECT_GT(files.DiskSize(QStringLiteral("C:\\")).scaled, 0);  // the drive table's C: is "/"
    // A missing path and a drive letter with no volume both give 0 rather than an error.
    EXPECT_EQ(files.DiskFree(path("no/such/folder")).scaled, 0);
    EXPECT_EQ(files.DiskSize(QStringLiteral("Q:\\")).scaled, 0);  // a letter no volume has

    win32::ULARGE_INTEGER toCaller = 0, all = 0, freeBytes = 0;
    ASSERT_TRUE(win32::SHGetDiskFreeSpaceA(programFolder(), &toCaller, &all, &freeBytes));
    // Bytes available to the caller can never exceed the free bytes, since space reserved on the
    // volume counts only in the latter.
    EXPECT_LE(toCaller, freeBytes);
}

TEST_F(HandlesTest, VolumeLabelIsTheNameOfTheDevicesLabelLink) {
    EXPECT_EQ(files.VolumeLabel(path("no/such")), QString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(programFolder()).constData(), &st), 0);
    const QString labels = path("labels");
    QDir().mkpath(labels);
    win32::SetLabelFolderForTests(labels);
    EXPECT_EQ(files.VolumeLabel(programFolder()), QString());  // no label at all
    // A device node with the folder's file system's number, named as udev names it.
    const QByteArray node = QFile::encodeName(labels + "/My\\x20Disk");
    // Making a device node needs privileges the test may lack, so the test is skipped without
    // them.
    if (::mknod(node.constData(), S_IFBLK | 0600, st.st_dev) != 0) GTEST_SKIP() << "no device nodes here";
    EXPECT_EQ(files.VolumeLabel(programFolder()), QStringLiteral("My Disk"));
}

TEST_F(HandlesTest, RemoveSlashFromEndAndCombineTakeOneSeparator) {
    struct Case {
        const char* path;
        const char* expected;
    } removes[] = {{"", ""}, {"/lang/", "/lang"}, {"/lang//", "/lang/"}, {"C:\\Lang\\", "C:\\Lang"}, {"/lang", "/lang"}};
    for (const Case& c : removes)
        EXPECT_EQ(files.RemoveSlashFromEnd(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected)) << c.path;

    struct Join {
        const char *path, *name, *expected;
    } joins[] = {
        {"", "name.txt", "name.txt"},      {"/base", "", "/base"},
        {"/base", "/name", "/base/name"},  {"/base/", "name", "/base/name"},
        {"/base", "//name", "/base//name"}, {"C:\\base", "\\name", "C:\\base/name"},
    };
    for (const Join& j : joins) {
        const rt::Variant v = files.Combine(QString::fromLatin1(j.path), QString::fromLatin1(j.name));
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.CStr(), QString::fromLatin1(j.expected)) << j.path << " + " << j.name;
    }
}

}  // namespace
