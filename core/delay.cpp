/*
 * Pauses and event pumping for the program, and the busy mouse pointer. cSHAREDDelay pumps the
 * message queue in three ways: only when input waits, at most once per 0.25 s on a monotonic clock
 * that tests can replace, or always. Its long pauses sleep in half-second slices that pump waiting
 * input and stop at a shutdown request. cSHAREDSubs sets the pointer and then pumps through its
 * own cSHAREDDelay, made on first use, whose schedule is separate from the one modFW::Delay()
 * hands out.
 */
#include "core/delay.h"

#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/forms/screen.h"
#include "platform/forms/shutdown.h"
#include "platform/runtime/app.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/variant.h"
#include "platform/win32/system.h"

#include <cmath>

namespace {
constexpr double kPumpInterval = 0.25;   // seconds between pumps of one instance
constexpr int32_t kSliceMs = 500;        // a long pause sleeps in slices of this length
constexpr int32_t kLongestPlainSleepMs = 1000;
// Key, mouse-button, paint and hot-key input.
constexpr win32::UINT kQueueStatusMask =
    win32::QS_KEY | win32::QS_MOUSEBUTTON | win32::QS_PAINT | win32::QS_HOTKEY;
// All input and posted messages (everything but sent messages).
constexpr win32::DWORD kMsgWaitMask = win32::QS_KEY | win32::QS_MOUSEMOVE | win32::QS_MOUSEBUTTON |
                                      win32::QS_POSTMESSAGE | win32::QS_TIMER | win32::QS_PAINT |
                                      win32::QS_HOTKEY;
static_assert(kQueueStatusMask == 0xA5 && kMsgWaitMask == 0xBF);

// Kept in a function-local static and built on first use. It stays empty until a test sets it, and
// while it is empty now() reads the monotonic clock.
std::function<double()>& clockSeam() {
    static std::function<double()> clock;
    return clock;
}
double now() { return clockSeam() ? clockSeam()() : rt::MonotonicSeconds(); }
}  // namespace

// Unsigned subtraction wraps, so a counter that passed its maximum still gives the right gap: from
// 0xFFFFFF00 to 0x100 is 0x200, which is 512 ms.
uint32_t delay_detail::TicksBetween(uint32_t start, uint32_t now) { return now - start; }

void delay_detail::SetClockForTests(std::function<double()> clock) { clockSeam() = std::move(clock); }

void cSHAREDDelay::newDoEvents() {
    if (win32::GetInputState()) forms::DoEvents();
}

void cSHAREDDelay::RegularDoEvents() {
    if (now() > nextTime_) {
        forms::DoEvents();
        // The next time is taken after the pump, so time spent handling events does not count
        // toward the interval.
        nextTime_ = now() + kPumpInterval;
    }
}

void cSHAREDDelay::Delay(float DelaySeconds) {
    if (!(DelaySeconds > 0)) DelaySeconds = 0;  // a negative pause (or not a number) is none
    float rest = DelaySeconds;
    // A pause of up to one second, 1.0 included, is a single sleep with no pump and no shutdown
    // check. A pause of 2.7 s sleeps in four slices of 500 ms, then 700 ms.
    if (DelaySeconds > 1) {
        const float whole = std::floor(DelaySeconds);
        const double slices = 2.0 * whole;
        for (double i = 0; i < slices; ++i) {
            // A logout or kill ends the pause: the program's shutdown waits for it.
            if (forms::ShutdownRequested()) return;
            SleepApi(kSliceMs);
            newDoEvents();
        }
        rest = DelaySeconds - whole;
        if (rest <= 0) return;
    }
    SleepApi(static_cast<int32_t>(rt::RoundHalfEven(static_cast<double>(rest) * 1000.0)));
}

void cSHAREDDelay::DoEventss() { forms::DoEvents(); }

void cSHAREDDelay::Sleep(int32_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    // Longer sleeps go through Delay, so they pump waiting input and end at a shutdown request.
    if (milliseconds <= kLongestPlainSleepMs) {
        SleepApi(milliseconds);
    } else {
        Delay(static_cast<float>(milliseconds / 1000.0));
    }
}

void cSHAREDDelay::MsgWait(int32_t milliseconds) {
    uint32_t remaining = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
    uint32_t start = win32::GetTickCount();
    for (;;) {
        // Returns early when input or a posted message arrives. Waking at 300 ms of a 1000 ms wait
        // leaves 700 ms for the next round, after any waiting input is pumped.
        win32::MsgWaitForMultipleObjects(0, nullptr, win32::FALSE, remaining, kMsgWaitMask);
        const uint32_t now = win32::GetTickCount();
        const uint32_t elapsed = delay_detail::TicksBetween(start, now);
        if (elapsed >= remaining) return;
        remaining -= elapsed;
        start = now;
        newDoEvents();
    }
}

uint32_t cSHAREDDelay::QueueStatus() { return win32::GetQueueStatus(kQueueStatusMask); }

void cSHAREDDelay::SleepApi(int32_t milliseconds) {
    // A negative count is clamped before the cast to DWORD, where it would become a huge wait.
    win32::Sleep(static_cast<win32::DWORD>(milliseconds > 0 ? milliseconds : 0));
}

QString cSHAREDSubs::AppVersion() {
    const rt::AppInfo& app = rt::App();
    return QStringLiteral("%1.%2.%3").arg(app.Major).arg(app.Minor).arg(app.Revision);
}

void cSHAREDSubs::BusyMouse() {
    forms::Screen().SetMousePointer(forms::vbHourglass);
    delay().RegularDoEvents();
}

void cSHAREDSubs::BusyBGmouse() {
    forms::Screen().SetMousePointer(forms::vbArrowHourglass);
    delay().RegularDoEvents();
}

void cSHAREDSubs::BackgroundMouse() { BusyBGmouse(); }

void cSHAREDSubs::NormalMouse() {
    forms::Screen().SetMousePointer(forms::vbDefault);
    delay().RegularDoEvents();
}

bool cSHAREDSubs::InIDE() { return false; }

cSHAREDDelay& cSHAREDSubs::delay() {
    // Made on first use and kept for the life of this object.
    if (!delay_) delay_ = std::make_unique<cSHAREDDelay>();
    return *delay_;
}

namespace {
std::unique_ptr<cSHAREDDelay> delaySlot;
std::unique_ptr<cSHAREDSubs> subsSlot;
}  // namespace

cSHAREDDelay& modFW::Delay() { return Instance(delaySlot); }
cSHAREDSubs& modFW::Subs() { return Instance(subsSlot); }
