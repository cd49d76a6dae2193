/*
 * Tests cSharedOSInfo by replacing the version call with win32::SetVersionForTests, so each test
 * decides which version record the class reads. One test feeds a table of Windows records and
 * checks the name and the platform flags given for each. Another makes the call fail, and a third
 * leaves the real call in place on the running system. TearDown clears the replacement with an
 * empty function, so no fed record reaches a later test.
 */
#include "core/logging.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "platform/win32/system.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>

namespace {

class OSInfoTest : public testing_support::ProgramFolderTest {
protected:
    void TearDown() override {
        win32::SetVersionForTests({});
        ProgramFolderTest::TearDown();
    }

    // Feeds this record to every version call; records the size each call set.
    void feed(win32::DWORD platform, win32::DWORD major, win32::DWORD minor, win32::DWORD build) {
        // The lambda copies the four numbers and captures this, so that every later version call
        // appends the size it was given to sizes_. It returns true, which reads as a call that
        // succeeded.
        win32::SetVersionForTests([=, this](win32::OSVERSIONINFOA* info) {
            sizes_.push_back(info->dwOSVersionInfoSize);
            info->dwPlatformId = platform;
            info->dwMajorVersion = major;
            info->dwMinorVersion = minor;
            info->dwBuildNumber = build;
            return true;
        });
    }

    // True when a fed NT record carries the running kernel's version, which is how the
    // record of this platform is told from a Windows one.
    static bool likeRunningKernel(win32::DWORD platform, win32::DWORD major, win32::DWORD minor) {
        // The first "digits.digits" in the kernel name is taken. For example, "Linux 6.2.0" gives
        // 6 and 2, so a fed record of 2, 6, 2 would be skipped.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(\\d+)\\.(\\d+)")).match(win32::KernelName());
        return platform == 2 && m.hasMatch() && m.captured(1).toUInt() == major && m.captured(2).toUInt() == minor;
    }

    std::vector<win32::DWORD> sizes_;
};

// The table's names show how the class reads the records. NT 6.0 is told apart from 6.1 and later,
// each 5.x minor has its own name, and platform 1 is named by its minor: 0, 10, 90 or anything
// else.
TEST_F(OSInfoTest, WindowsRecordsAreNamedByTheTable) {
    struct Case {
        win32::DWORD platform, major, minor, build;
        QString name;
        bool is95, isNT, xpOrGreater;
    } cases[] = {
        {2, 10, 0, 19045, "WINNT7+", false, true, true},
        {2, 7, 0, 9999, "WINNT7+", false, true, true},
        {2, 6, 0, 6002, "Vista/Svr2008", false, true, true},
        {2, 6, 1, 7601, "WINNT6+", false, true, true},
        {2, 6, 2, 9200, "WINNT6+", false, true, true},
        {2, 5, 0, 2195, "Win2K", false, true, false},
        {2, 5, 1, 2600, "WinXP", false, true, true},
        {2, 5, 2, 3790, "XP64/Svr2003", false, true, true},
        {2, 5, 3, 4000, "WINNT5+", false, true, true},
        {2, 4, 0, 1381, "WinNT", false, true, false},
        {2, 3, 51, 1057, "WinNT", false, true, false},
        {1, 4, 0, 950, "Win95", true, false, false},
        {1, 4, 10, 2222, "Win98", true, false, false},
        {1, 4, 90, 3000, "WinME", true, false, false},
        {1, 4, 3, 1111, "WIN32", true, false, false},
        {0, 5, 1, 2600, "", false, false, false},
        // The platform tests look at single bits of the identifier.
        {3, 6, 1, 7601, "", true, true, false},
    };
    cSharedOSInfo info;
    int checked = 0;
    for (const Case& c : cases) {
        // A skipped case would be named after this system's kernel rather than by the table.
        if (likeRunningKernel(c.platform, c.major, c.minor)) continue;  // reads as this system
        SCOPED_TRACE(QStringLiteral("%1 %2.%3").arg(c.platform).arg(c.major).arg(c.minor).toStdString());
        feed(c.platform, c.major, c.minor, c.build);
        EXPECT_EQ(info.fOSName(), c.name);
        EXPECT_EQ(info.GetWinPlatform(), static_cast<int32_t>(c.platform));
        EXPECT_EQ(info.IsWindows95(), c.is95);
        EXPECT_EQ(info.IsWindowsNT(), c.isNT);
        EXPECT_EQ(info.IsXPorGreater(), c.xpOrGreater);
        ++checked;
    }
    // 15 of the 17 cases must be checked, so at most two may match the running kernel.
    EXPECT_GE(checked, 15);
    // 148 is the size of OSVERSIONINFOA: five DWORDs of 20 bytes plus a 128-character field.
    for (win32::DWORD size : sizes_) EXPECT_EQ(size, 148u);
    EXPECT_EQ(modFW::LoggingIfCreated(), nullptr);  // nothing went wrong, nothing queued
}

// The call fills in an XP-like NT record but returns false, so every result must come out empty,
// zero or false.
TEST_F(OSInfoTest, FailingVersionCallGivesNothing) {
    win32::SetVersionForTests([](win32::OSVERSIONINFOA* info) {
        info->dwPlatformId = 2;  // a failing call's record is not read
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        return false;
    });
    cSharedOSInfo info;
    EXPECT_EQ(info.fOSName(), QString());
    EXPECT_EQ(info.GetWinPlatform(), 0);
    EXPECT_FALSE(info.IsWindows95());
    EXPECT_FALSE(info.IsWindowsNT());
    EXPECT_FALSE(info.IsXPorGreater());
}

// No record is fed here, so the name comes from the running kernel and the platform reads as NT.
TEST_F(OSInfoTest, RunningSystemIsNamedAsItsKernelNamesItself) {
    cSharedOSInfo& info = modFW::OSInfo();
    EXPECT_EQ(info.fOSName(), win32::KernelName());
    EXPECT_TRUE(info.fOSName().startsWith(QStringLiteral("Linux ")));
    EXPECT_EQ(info.GetWinPlatform(), 2);
    EXPECT_TRUE(info.IsWindowsNT());
    EXPECT_FALSE(info.IsWindows95());
}

}  // namespace
