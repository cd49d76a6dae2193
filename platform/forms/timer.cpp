/*
 * A control with no widget that drives a QTimer parented to its form's window and raises Timer
 * through Fire on each timeout. Attach resets the fields and makes the QTimer, and Detach stops it
 * and schedules its deletion. Each setter stores its field and calls Apply, which runs the QTimer
 * only while the timer is enabled with a positive interval. A life token keeps a late timeout, or
 * a handler that returns after the control's life has ended, from touching the object.
 */
#include "platform/forms/timer.h"

#include "platform/forms/form.h"
#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

#include <QMainWindow>
#include <QTimer>

namespace forms {

using namespace internal;

Timer::Timer(Container& container, QString name, ArraySlot slot) : Control(container.OwnerForm(), std::move(name), slot) {}

Timer::~Timer() {
    if (Attached()) Detach();
}

void Timer::Attach() {
    BeginLife();
    interval_ = 0;
    enabled_ = true;
    ticking_ = false;
    timer_ = new QTimer(Parent().Window());
    const rt::Life::Token token = LifeToken();
    QObject::connect(timer_, &QTimer::timeout, timer_, [this, token] {
        if (!token.Gone()) Tick();
    });
}

void Timer::Detach() {
    EndLife();
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    timer_ = nullptr;
}

void Timer::Apply() {
    // QTimer::start restarts the countdown, so setting Interval to 250 again on a running timer
    // puts its next tick 250 ms from now.
    if (enabled_ && interval_ > 0) timer_->start(interval_);
    else timer_->stop();
}

void Timer::Tick() {
    if (ticking_) return;
    ticking_ = true;
    const rt::Life::Token token = LifeToken();
    Fire("Timer", OnTimer, &ControlArrayBase::OnTimer);
    // The handler may end this control's life; ticking_ is then left untouched, and the next
    // Attach clears it.
    if (!token.Gone()) ticking_ = false;
}

int Timer::Interval() {
    EnsureLoaded();
    return interval_;
}

void Timer::SetInterval(int milliseconds) {
    EnsureLoaded();
    if (milliseconds < 0) rt::Raise(380);
    interval_ = milliseconds;
    Apply();
}

bool Timer::Enabled() {
    EnsureLoaded();
    return enabled_;
}

void Timer::SetEnabled(bool enabled) {
    EnsureLoaded();
    enabled_ = enabled;
    Apply();
}

void Timer::CopyFrom(Control& lowest) {
    Control::CopyFrom(lowest);
    auto& other = static_cast<Timer&>(lowest);
    interval_ = other.interval_;
    enabled_ = other.enabled_;
    Apply();
}

bool Timer::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("interval")) value = Long(interval_);
    else if (name == QLatin1String("enabled")) value = Bool(enabled_);
    else return Control::GetProperty(name, index, value);
    return true;
}

bool Timer::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("interval")) SetInterval(value.CLng());
    else if (name == QLatin1String("enabled")) SetEnabled(value.CBool());
    else return Control::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
