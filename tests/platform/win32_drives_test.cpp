// The drive table read from a mount table of our own: which mounts become letters, in
// what order, with which drive type, and how drive paths map onto them.
#include "platform/win32/drives.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace win32;

namespace {

class Win32DrivesTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Per the cases below, proc, /srv/elsewhere and /mediax get no letter, and /mnt/data,
        // listed twice, gets only one; the other nine mounts take letters in the order they are
        // listed.
        writeBytes(path("mounts"),
                   "/dev/vda / ext4 rw,relatime 0 0\n"
                   "proc /proc proc rw 0 0\n"
                   "/dev/sdz1 /media/user/USB\\040STICK vfat rw 0 0\n"
                   "server:/export /mnt/nfs nfs4 rw 0 0\n"
                   "/dev/sr9 /run/media/user/DISC iso9660 ro 0 0\n"
                   "tmpfs /mnt/ram tmpfs rw 0 0\n"
                   "/dev/nosuchdisk2 /mnt/data ext4 rw 0 0\n"
                   "/dev/nosuchdisk3 /srv/elsewhere ext4 rw 0 0\n"
                   "//srv/share /mnt/smb cifs rw 0 0\n"
                   "host:/x /mnt/ssh fuse.sshfs rw 0 0\n"
                   "tmpfs /mnt/data tmpfs rw 0 0\n"
                   "/dev/nosuchdisk5 /mediax ext4 rw 0 0\n"
                   "/dev/sr8 /mnt/dvd udf ro 0 0\n");
        // Points the drive code at this fixture's table; every test below reads it unless it sets
        // another source.
        SetMountTableForTests(path("mounts"));
    }
    void TearDown() override {
        // An empty path undoes the override, so the table written here stops being read once the
        // test ends.
        SetMountTableForTests({});
        ProgramFolderTest::TearDown();
    }
};

// The nine lettered mounts take C through K in table order, so L is past the end. A and B are
// never handed out.
TEST_F(Win32DrivesTest, LettersFollowMountOrderWithTypesFromTheFileSystem) {
    const struct {
        QString root;
        UINT type;
        QString folder;
    } cases[] = {
        {"C:\\", DRIVE_FIXED, "/"},
        {"D:\\", DRIVE_REMOVABLE, "/media/user/USB STICK"},
        {"E:\\", DRIVE_REMOTE, "/mnt/nfs"},
        {"F:\\", DRIVE_CDROM, "/run/media/user/DISC"},
        {"G:\\", DRIVE_RAMDISK, "/mnt/ram"},
        {"H:\\", DRIVE_RAMDISK, "/mnt/data"},  // mounted twice: one letter, the top mount's type
        {"I:\\", DRIVE_REMOTE, "/mnt/smb"},
        {"J:\\", DRIVE_REMOTE, "/mnt/ssh"},
        {"K:\\", DRIVE_CDROM, "/mnt/dvd"},
        {"L:\\", DRIVE_NO_ROOT_DIR, ""},
        {"A:\\", DRIVE_NO_ROOT_DIR, ""},
        {"B:\\", DRIVE_NO_ROOT_DIR, ""},
        {"Z:\\", DRIVE_NO_ROOT_DIR, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root.toStdString();
        EXPECT_EQ(DriveRoot(c.root[0]), c.folder) << c.root.toStdString();
        // A lower-case letter must find the same folder as the upper-case one.
        EXPECT_EQ(DriveRoot(c.root[0].toLower()), c.folder) << c.root.toStdString();
    }
}

// Only a letter, a colon and at most one slash or backslash name a drive, in either case. A digit,
// two letters or anything after the root gives DRIVE_NO_ROOT_DIR.
TEST_F(Win32DrivesTest, OnlyTheDriveFormNamesADrive) {
    const struct {
        QString text;
        UINT type;
    } cases[] = {
        {"d:", DRIVE_REMOVABLE}, {"D:/", DRIVE_REMOVABLE}, {"c:\\", DRIVE_FIXED}, {"", DRIVE_NO_ROOT_DIR},
        {"C", DRIVE_NO_ROOT_DIR}, {"C:\\Windows", DRIVE_NO_ROOT_DIR}, {"/", DRIVE_NO_ROOT_DIR},
        {"1:\\", DRIVE_NO_ROOT_DIR}, {"CC:\\", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases) EXPECT_EQ(GetDriveTypeA(c.text), c.type) << c.text.toStdString();
}

// The drive part is replaced by its folder and backslashes become slashes. For example, C's root
// is "/", so "c:\data\notes.txt" becomes "/data/notes.txt". Unknown letters, relative paths, local
// paths and UNC paths come back unchanged.
TEST_F(Win32DrivesTest, DrivePathsMapOntoTheirFolders) {
    const struct {
        QString in, out;
    } cases[] = {
        {"C:\\", "/"},
        {"C:", "/"},
        {"c:\\data\\notes.txt", "/data/notes.txt"},
        {"C:/data/", "/data/"},
        {"D:\\docs\\a.txt", "/media/user/USB STICK/docs/a.txt"},
        {"e:", "/mnt/nfs"},
        {"L:\\x", "L:\\x"},  // no such drive: left as it is
        {"relative\\x", "relative\\x"},
        {"/already/local", "/already/local"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(MapDrivePath(c.in), c.out) << c.in.toStdString();
}

TEST_F(Win32DrivesTest, WithoutAMountTableOnlyCRemains) {
    // A table that cannot be read still leaves C as the fixed root, but no other letter.
    SetMountTableForTests(path("no-such-file"));
    EXPECT_EQ(GetDriveTypeA("C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("D:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(DriveRoot('D'), QString());
}

TEST_F(Win32DrivesTest, AtMostTheLettersUpToZ) {
    QByteArray table;
    // Thirty mounts, none of them at /.
    for (int i = 0; i < 30; ++i) table += "/dev/x" + QByteArray::number(i) + " /mnt/v" + QByteArray::number(i) + " ext4 rw 0 0\n";
    writeBytes(path("many"), table);
    SetMountTableForTests(path("many"));
    // C keeps "/", as in the test without a table, so D takes /mnt/v0. Z is the 23rd letter from
    // D, so it takes /mnt/v22, and /mnt/v23 to /mnt/v29 get no letter.
    EXPECT_EQ(DriveRoot('Z'), "/mnt/v22");
    EXPECT_EQ(GetDriveTypeA("Z:"), DRIVE_FIXED);
}

// A refresh asks about every letter; inside a snapshot the table is read once, and the
// answers are the ones each call gives on its own.
TEST_F(Win32DrivesTest, ASnapshotReadsTheTableOnceAndAnswersAlike) {
    // The fixture's bytes are read before the counting source is installed, so the per-call
    // answers and the snapshot answers come from the same table.
    const QByteArray table = readBytes(path("mounts"));
    std::vector<UINT> alone;
    std::vector<QString> rootsAlone;
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        alone.push_back(GetDriveTypeA(QString(QChar(c)) + ":\\"));
        rootsAlone.push_back(DriveRoot(QChar(c)));
    }
    int reads = 0;
    // From here on, every read of the table goes through this lambda, so `reads` counts them.
    SetMountSourceForTests([&] {
        ++reads;
        return table;
    });
    {
        const DriveTableSnapshot outer;
        for (char16_t c = u'A'; c <= u'Z'; ++c) {
            const DriveTableSnapshot inner;  // nested: still the outer one's copy
            EXPECT_EQ(GetDriveTypeA(QString(QChar(c)) + ":\\"), alone[c - u'A']);
            EXPECT_EQ(DriveRoot(QChar(c)), rootsAlone[c - u'A']);
            EXPECT_EQ(MapDrivePath(QString(QChar(c)) + ":\\x"),
                      rootsAlone[c - u'A'].isEmpty() ? QString(QChar(c)) + ":\\x"
                                                     : QString(rootsAlone[c - u'A']).append(c == u'C' ? "x" : "/x"));
        }
        // The 26 nested snapshots and their 78 calls all share the outer snapshot's single read.
        EXPECT_EQ(reads, 1);
    }
    {
        const DriveTableSnapshot next;  // a new refresh sees what was mounted meanwhile
        EXPECT_EQ(GetDriveTypeA("D:"), DRIVE_REMOVABLE);
        EXPECT_EQ(GetDriveTypeA("E:"), DRIVE_REMOTE);
    }
    // The second snapshot adds exactly one read.
    EXPECT_EQ(reads, 2);
    GetDriveTypeA("D:");
    GetDriveTypeA("E:");
    EXPECT_EQ(reads, 4) << "outside a snapshot every call reads the table";
    SetMountSourceForTests({});
}

// An escape is unescaped only when all three digits are octal and the value fits a byte. Short,
// non-octal, too-large or trailing escapes stay as written.
TEST_F(Win32DrivesTest, MountFieldsUnescapeOnlyWholeOctalEscapes) {
    const struct {
        QByteArray field;
        QString root;
    } cases[] = {
        {"/mnt/a\\040b", "/mnt/a b"},
        {"/mnt/tab\\011x", "/mnt/tab\tx"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"/mnt/short\\04", "/mnt/short\\04"},
        {"/mnt/nine\\049", "/mnt/nine\\049"},
        {"/mnt/big\\777", "/mnt/big\\777"},
        {"/mnt/end\\", "/mnt/end\\"},
        {"/mnt/plain", "/mnt/plain"},
    };
    for (const auto& c : cases) {
        // Each case is a one-line table, so its only mount takes D.
        SetMountSourceForTests([&] { return "/dev/x " + c.field + " ext4 rw 0 0\n"; });
        EXPECT_EQ(DriveRoot('D'), c.root) << c.field.toStdString();
    }
    // Drops the custom source so later tests read the fixture's file again.
    SetMountSourceForTests({});
}

}  // namespace
