// File-time conversions, the version record, sleeping, the tick count and the input wait.
#include "platform/win32/files.h"
#include "platform/win32/system.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>
#include <sys/utsname.h>

using namespace win32;

namespace {

// FILETIME splits a count of 100-nanosecond intervals since 1601 into two 32-bit halves. This
// joins them into one 64-bit value.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME FromTicks(uint64_t t) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(t);
    ft.dwHighDateTime = DWORD(t >> 32);
    return ft;
}
// wDayOfWeek is left unset. The tests read it only from FileTimeToSystemTime's output.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st;
    st.wYear = uint16_t(y), st.wMonth = uint16_t(mo), st.wDay = uint16_t(d);
    st.wHour = uint16_t(h), st.wMinute = uint16_t(mi), st.wSecond = uint16_t(s), st.wMilliseconds = uint16_t(ms);
    return st;
}

// Tick 0 is 1601-01-01, a Monday (1). 116444736000000000 is 11644473600 seconds times 10^7, which
// lands on 1970-01-01, a Thursday (4). Weekdays count from Sunday as 0.
TEST(Win32FileTimeTest, SystemTimesAndFileTimesRoundTrip) {
    const struct {
        SYSTEMTIME st;
        uint64_t ticks;
        int weekday;
    } cases[] = {
        {Make(1601, 1, 1), 0, 1},
        {Make(1970, 1, 1), 116444736000000000ULL, 4},
        {Make(2024, 2, 29, 13, 45, 30, 123), 133536879301230000ULL, 4},
        {Make(1899, 12, 30), 94353120000000000ULL, 6},
        {Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL, 5},
    };
    for (const auto& c : cases) {
        FILETIME ft;
        ASSERT_EQ(SystemTimeToFileTime(&c.st, &ft), TRUE) << c.st.wYear;
        EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
        SYSTEMTIME back;
        ASSERT_EQ(FileTimeToSystemTime(&ft, &back), TRUE);
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.weekday) << c.st.wYear;
    }
    // Below a millisecond is dropped, not rounded.
    SYSTEMTIME st;
    // 9999 ticks are 0.9999 ms, which truncates to 0 rather than rounding up to 1.
    const FILETIME almost = FromTicks(116444736000000000ULL + 9999);
    ASSERT_EQ(FileTimeToSystemTime(&almost, &st), TRUE);
    EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(Win32FileTimeTest, InvalidTimesAreRefused) {
    // The rejected cases are: February 29 in a non-leap year, days past the month's end, month 0
    // or 13, day 0, years outside 1601 to 30827, and any time field at its limit.
    const SYSTEMTIME bad[] = {
        Make(2023, 2, 29), Make(2024, 2, 30), Make(2024, 13, 1), Make(2024, 0, 1), Make(2024, 1, 0),
        Make(2024, 4, 31), Make(1600, 12, 31), Make(30828, 1, 1), Make(2024, 1, 1, 24),
        Make(2024, 1, 1, 0, 60), Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : bad) {
        // The sentinel 42 shows that a refused conversion leaves the output untouched.
        FILETIME ft = FromTicks(42);
        // Clearing the error first proves that the failing call itself set
        // ERROR_INVALID_PARAMETER.
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&st, &ft), FALSE) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(Ticks(ft), 42u);
    }
    // With the top bit set, the value is negative as a signed 64-bit count, and all three
    // converters refuse it.
    const FILETIME negative = FromTicks(0x8000000000000000ULL);
    SYSTEMTIME st;
    FILETIME out;
    EXPECT_EQ(FileTimeToSystemTime(&negative, &st), FALSE);
    EXPECT_EQ(FileTimeToLocalFileTime(&negative, &out), FALSE);
    EXPECT_EQ(LocalFileTimeToFileTime(&negative, &out), FALSE);
    EXPECT_EQ(FileTimeToSystemTime(nullptr, &st), FALSE);
    EXPECT_EQ(SystemTimeToFileTime(nullptr, &out), FALSE);
}

// Local time follows the zone's rule for that date, daylight saving included.
class Win32LocalTimeTest : public ::testing::Test {
protected:
    // Pins a POSIX zone rule so the results do not depend on the machine's zone. The rule is
    // UTC+1, plus one more hour from the last Sunday of March to the last Sunday of October. tzset
    // makes libc reread TZ.
    void SetUp() override {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        if (tz) savedTz_ = tz;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    // Restores the saved TZ, or removes it if there was none, and then rereads the zone.
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string savedTz_;
};

// Noon UTC in January is 13:00 under the standard offset. In July, daylight saving adds an hour,
// giving 14:00.
TEST_F(Win32LocalTimeTest, ConvertsWithTheOffsetOfThatDate) {
    const struct {
        SYSTEMTIME utc;
        int localHour;
    } cases[] = {{Make(2024, 1, 15, 12, 0, 0, 250), 13}, {Make(2024, 7, 1, 12, 0, 0, 250), 14}};
    for (const auto& c : cases) {
        FILETIME utc, local, back;
        ASSERT_EQ(SystemTimeToFileTime(&c.utc, &utc), TRUE);
        ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
        SYSTEMTIME shown;
        ASSERT_EQ(FileTimeToSystemTime(&local, &shown), TRUE);
        EXPECT_EQ(shown.wHour, c.localHour);
        EXPECT_EQ(shown.wMilliseconds, 250);
        ASSERT_EQ(LocalFileTimeToFileTime(&local, &back), TRUE);
        // The local-to-UTC conversion is the exact inverse, milliseconds included.
        EXPECT_EQ(Ticks(back), Ticks(utc));
    }
}

TEST(Win32VersionTest, NeedsTheRecordSizeAndReportsTheRunningKernel) {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = 0;
    EXPECT_EQ(GetVersionExA(&info), FALSE);
    // Only the basic record size, 148 bytes, is accepted. Both 0 and a larger 156 are refused, as
    // is a null pointer.
    info.dwOSVersionInfoSize = 156;
    EXPECT_EQ(GetVersionExA(&info), FALSE);
    EXPECT_EQ(GetVersionExA(nullptr), FALSE);

    // 148 bytes is five DWORDs (20 bytes) plus the 128-character service-pack string.
    info.dwOSVersionInfoSize = 148;
    ASSERT_EQ(GetVersionExA(&info), TRUE);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    // The reported major and minor numbers must be the first two numeric parts of the uname
    // release, followed by a dot or a dash.
    const QString expected = QStringLiteral("%1.%2").arg(info.dwMajorVersion).arg(info.dwMinorVersion);
    EXPECT_TRUE(QString::fromLatin1(u.release).startsWith(expected + ".") ||
                QString::fromLatin1(u.release).startsWith(expected + "-"))
        << u.release;
    // KernelName joins the uname system name and the major.minor pair with a single space.
    EXPECT_EQ(KernelName(), QString::fromLatin1(u.sysname) + " " + expected);
    EXPECT_TRUE(QRegularExpression("^\\S+ \\d+\\.\\d+$").match(KernelName()).hasMatch());
}

TEST(Win32VersionTest, TestsCanStandInForTheKernel) {
    // The installed function fills the record in place of uname. Its return value becomes the
    // call's success.
    SetVersionForTests([](OSVERSIONINFOA* info) {
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        return true;
    });
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = 148;
    EXPECT_EQ(GetVersionExA(&info), TRUE);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_EQ(info.dwMinorVersion, 10u);
    SetVersionForTests([](OSVERSIONINFOA*) { return false; });
    EXPECT_EQ(GetVersionExA(&info), FALSE);
    info.dwOSVersionInfoSize = 1;
    EXPECT_EQ(GetVersionExA(&info), FALSE);  // the size is checked first
    // An empty function restores reporting from the running kernel.
    SetVersionForTests({});
    info.dwOSVersionInfoSize = 148;
    EXPECT_EQ(GetVersionExA(&info), TRUE);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
}

// A handler that does nothing keeps SIGALRM from ending the process while still interrupting
// sleeps.
void IgnoreSignal(int) {}

TEST(Win32SleepTest, SleepRunsItsFullLengthEvenWhenASignalArrives) {
    struct sigaction action {}, saved {};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: nanosleep is interrupted
    sigaction(SIGALRM, &action, &saved);
    struct itimerval timer {};
    // The timer fires 10 ms after being armed and every 10 ms after that, so an 80 ms Sleep is
    // interrupted about eight times.
    timer.it_value.tv_usec = 10000;
    timer.it_interval.tv_usec = 10000;
    setitimer(ITIMER_REAL, &timer, nullptr);

    const DWORD start = GetTickCount();
    Sleep(80);
    const DWORD elapsed = GetTickCount() - start;

    struct itimerval off {};
    // The timer is stopped before the old handler is restored, so no alarm arrives under the
    // default action, which would end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    // 79 rather than 80 allows both tick readings to be truncated to whole milliseconds.
    EXPECT_GE(elapsed, 79u);
    EXPECT_LT(elapsed, 2000u);
}

TEST(Win32SleepTest, TickCountFollowsTheMonotonicClockInMilliseconds) {
    const auto millisecondsNow = [] {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Truncation to DWORD makes this wrap at 2^32 ms, just as the tick count does.
        return DWORD(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
    };
    // Read between two looks at the clock, however long the machine keeps us waiting.
    const DWORD before = millisecondsNow();
    const DWORD ticks = GetTickCount();
    const DWORD after = millisecondsNow();
    EXPECT_LE(ticks - before, after - before);  // unsigned: also right across a wrap
}

class Win32InputTest : public ::testing::Test {
protected:
    // Saves the input source so that each test's replacement is undone afterwards.
    void SetUp() override { saved_ = InputStateSource(); }
    void TearDown() override { SetInputStateSource(saved_); }

private:
    std::function<bool()> saved_;
};

TEST_F(Win32InputTest, InputStateAndQueueStatusComeFromTheSource) {
    // An empty source means no input is ever reported.
    SetInputStateSource({});
    EXPECT_EQ(GetInputState(), FALSE);
    EXPECT_EQ(GetQueueStatus(0xA5), 0u);
    SetInputStateSource([] { return true; });
    EXPECT_EQ(GetInputState(), TRUE);
    // Of mask 0xA5, only key (0x1) and mouse button (0x4) can be reported. Together these give 5,
    // in both the high word (kinds present) and the low word (kinds new).
    EXPECT_EQ(GetQueueStatus(0xA5), 0x00050005u);           // key and mouse button
    EXPECT_EQ(GetQueueStatus(QS_PAINT | QS_TIMER), 0u);      // kinds the source cannot tell
    SetInputStateSource([] { return false; });
    EXPECT_EQ(GetInputState(), FALSE);
}

TEST_F(Win32InputTest, MsgWaitSleepsTheWholeTimeWithoutInput) {
    SetInputStateSource([] { return false; });
    const DWORD start = GetTickCount();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60, 0xBF), WAIT_TIMEOUT);
    // 59 allows for truncation at both tick readings.
    EXPECT_GE(GetTickCount() - start, 59u);
    // A zero time-out without input returns at once with WAIT_TIMEOUT.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0xBF), WAIT_TIMEOUT);
}

TEST_F(Win32InputTest, MsgWaitReturnsSoonAfterInputArrives) {
    const DWORD start = GetTickCount();
    // The source starts reporting input 40 ms after start, which the lambda captures by value.
    SetInputStateSource([start] { return GetTickCount() - start >= 40; });
    // Far from its time-out even on a busy machine.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, 0xBF), WAIT_OBJECT_0);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 40u);
    EXPECT_LT(elapsed, 30000u);

    SetInputStateSource([] { return true; });
    // With input already present, neither a zero nor an infinite time-out waits.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, 0xBF), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, 0xBF), WAIT_OBJECT_0);
    // A mask of nothing waits for the time alone.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, 0), WAIT_TIMEOUT);
}

TEST_F(Win32InputTest, MsgWaitHasNoObjectsToWaitFor) {
    const HANDLE h = 1;
    SetLastError(0);
    // The wait takes no handles, and passing one fails. The error is cleared first so the check
    // shows that this call set ERROR_INVALID_HANDLE.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &h, FALSE, 10, 0xBF), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
