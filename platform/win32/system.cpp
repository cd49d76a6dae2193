/*
 * Stands in for the Windows version, sleep, tick-count and input-queue calls on a POSIX system.
 * Version figures come from uname's release string unless a test has installed a filler, and the
 * input state comes from an installed source function. Both hooks sit in function-local statics
 * behind one mutex. Callers copy the function out under the lock and call it after the lock is
 * released, so a hook that installs hooks does not deadlock. MsgWaitForMultipleObjects polls that
 * source between short sleeps until its deadline.
 */
#include "platform/win32/system.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>
#include <sys/utsname.h>

namespace win32 {

namespace {

struct KernelVersion {
    QString sysname;
    DWORD major = 0, minor = 0, build = 0;
};

// "6.1.0-18-amd64" gives 6, 1 and 0: the leading digits of the first three parts.
KernelVersion RunningKernel() {
    KernelVersion v;
    struct utsname u {};
    // When uname fails, the name is empty and every figure is 0, yet GetVersionExA still reports
    // success.
    if (uname(&u) != 0) return v;
    v.sysname = QString::fromLocal8Bit(u.sysname);
    const QStringList parts = QString::fromLocal8Bit(u.release).split('.');
    DWORD* fields[] = {&v.major, &v.minor, &v.build};
    // A part that does not start with a digit gives 0, and a release with fewer than three parts
    // leaves the missing fields at 0.
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        qsizetype n = 0;
        while (n < parts[i].size() && parts[i][n].isDigit()) ++n;
        *fields[i] = parts[i].left(n).toUInt();
    }
    return v;
}

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

std::function<bool(OSVERSIONINFOA*)>& versionOverride() {
    static std::function<bool(OSVERSIONINFOA*)> fill;
    return fill;
}

std::function<bool()>& inputSource() {
    static std::function<bool()> source;
    return source;
}

constexpr DWORD kVersionInfoSize = 148;
constexpr int kPollMilliseconds = 10;

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The size must be exactly 148. A null record or any other size fails without touching the
    // record.
    if (!info || info->dwOSVersionInfoSize != kVersionInfoSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The filler is copied out under the lock and called outside it, so a filler that calls
    // SetVersionForTests cannot deadlock.
    std::function<bool(OSVERSIONINFOA*)> fill;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        fill = versionOverride();
    }
    // The record is left as the filler wrote it, and only its bool decides TRUE or FALSE.
    if (fill) return fill(info) ? TRUE : FALSE;
    const KernelVersion v = RunningKernel();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion.clear();
    return TRUE;
}

QString KernelName() {
    const KernelVersion v = RunningKernel();
    return QStringLiteral("%1 %2.%3").arg(v.sysname).arg(v.major).arg(v.minor);
}

void SetVersionForTests(std::function<bool(OSVERSIONINFOA*)> fill) {
    std::lock_guard<std::mutex> lock(stateMutex());
    versionOverride() = std::move(fill);
}

// The pause always runs to its end: a signal only shortens one nanosleep.
void Sleep(DWORD milliseconds) {
    // The time is split into seconds and nanoseconds: 1500 ms becomes {1, 500000000}.
    struct timespec left {
        time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L
    };
    // nanosleep writes the unslept rest into `left`, so each retry sleeps only what remains. Any
    // error other than EINTR ends the pause early.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

DWORD GetTickCount() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The count is summed in 64 bits before it is cut to 32, so seconds times 1000 cannot overflow
    // first.
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return DWORD(ms);  // a 32-bit count of milliseconds: it wraps after 49.7 days
}

BOOL GetInputState() {
    std::function<bool()> source = InputStateSource();
    return source && source() ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT flags) {
    // Only key and mouse-button input can be reported. With input waiting and flags QS_ALLINPUT
    // (0x04FF), kinds 0x5 survive the mask, giving 0x00050005.
    const DWORD kinds = GetInputState() ? (QS_KEY | QS_MOUSEBUTTON) : 0;
    const DWORD masked = kinds & flags & 0xFFFFu;
    return (masked << 16) | masked;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    // Any nonzero handle count fails, because nothing here can be waited on.
    if (count != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const bool wakeOnInput = (wakeMask & 0xFFFFu) != 0;
    // A zero timeout checks once and never sleeps.
    if (milliseconds == 0) return wakeOnInput && GetInputState() ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        DWORD slice = kPollMilliseconds;
        if (milliseconds != INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) return WAIT_TIMEOUT;
            // The last slice is cut to what is left: a 25 ms wait sleeps 10, 10, then 5.
            slice = DWORD(std::min<long long>(left.count(), kPollMilliseconds));
        }
        Sleep(slice);
        // Input is only checked after each slice, so a wake comes up to one slice late.
        if (wakeOnInput && GetInputState()) return WAIT_OBJECT_0 + count;
    }
}

void SetInputStateSource(std::function<bool()> source) {
    std::lock_guard<std::mutex> lock(stateMutex());
    inputSource() = std::move(source);
}

std::function<bool()> InputStateSource() {
    std::lock_guard<std::mutex> lock(stateMutex());
    return inputSource();
}

}  // namespace win32
