#pragma once
// Version information, sleeping, the tick count and the input queue.
#include "platform/win32/types.h"

#include <QString>
#include <functional>

namespace win32 {

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize = 0;   // must be 148
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    QString szCSDVersion;
};
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// Reports the NT family (2) with the running kernel's major and minor version.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// The running system as the kernel names it, for example "Linux 6.1".
QString KernelName();
// For tests: fill the record with this instead (return false for a failing call).
void SetVersionForTests(std::function<bool(OSVERSIONINFOA*)> fill);

void Sleep(DWORD milliseconds);
DWORD GetTickCount();   // CLOCK_MONOTONIC in milliseconds, wrapping at 2^32

constexpr UINT QS_KEY = 0x0001;
constexpr UINT QS_MOUSEMOVE = 0x0002;
constexpr UINT QS_MOUSEBUTTON = 0x0004;
constexpr UINT QS_POSTMESSAGE = 0x0008;
constexpr UINT QS_TIMER = 0x0010;
constexpr UINT QS_PAINT = 0x0020;
constexpr UINT QS_SENDMESSAGE = 0x0040;
constexpr UINT QS_HOTKEY = 0x0080;
constexpr UINT QS_ALLINPUT = 0x04FF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

BOOL GetInputState();             // keyboard or mouse-button input waiting
// High word: the kinds of input waiting; low word: the kinds that arrived since the
// last look. Both come from the input-state source, which knows key and button input.
DWORD GetQueueStatus(UINT flags);
// There are no waitable objects here: count must be 0 (else WAIT_FAILED). Waits up to
// the time (INFINITE: for ever) and returns WAIT_OBJECT_0 + count as soon as the
// input-state source reports input, WAIT_TIMEOUT otherwise. A wake mask of 0 waits
// for the time alone.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// The source of the input state: the forms layer installs its own when it creates the
// application; tests install theirs. An empty function means "no input ever waits".
void SetInputStateSource(std::function<bool()> source);
std::function<bool()> InputStateSource();   // the one installed now (tests restore it)

}  // namespace win32
