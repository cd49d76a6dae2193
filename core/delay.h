#pragma once
// Pumping events at a limited rate, pauses, and the busy pointer.
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class cSHAREDDelay {
public:
    void newDoEvents();        // pumps only when input is waiting
    void RegularDoEvents();    // pumps at most once per 0.25 s for this instance
    void Delay(float DelaySeconds);
    void DoEventss();          // pumps unconditionally
    void Sleep(int32_t milliseconds);
    void MsgWait(int32_t milliseconds);

private:
    uint32_t QueueStatus();
    void SleepApi(int32_t milliseconds);

    // The earliest time of the next pump, on the monotonic clock (never the time of day,
    // which restarts at midnight); a new instance pumps at its first call.
    double nextTime_ = std::numeric_limits<double>::lowest();
};

namespace delay_detail {
// Milliseconds from one tick count to a later one, across the wrap of the counter.
uint32_t TicksBetween(uint32_t start, uint32_t now);
// The clock the pump schedule reads (seconds, monotonic); an empty function restores
// the real one. For tests that step time instead of sleeping.
void SetClockForTests(std::function<double()> clock);
}

class cSHAREDSubs {
public:
    QString AppVersion();
    void BusyMouse();
    void BusyBGmouse();
    void BackgroundMouse();
    void NormalMouse();
    bool InIDE();

private:
    cSHAREDDelay& delay();
    std::unique_ptr<cSHAREDDelay> delay_;
};
