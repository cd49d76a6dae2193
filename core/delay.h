#pragma once
// Pumping events at a limited rate, pauses, and the busy pointer.
#include <QString>
#include <cstdint>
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

    double nextTime_ = 0.0;    // on the monotonic clock
};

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
