#pragma once
// Timers: a control without a widget that raises Timer every Interval milliseconds
// while it is enabled and its form is loaded.
#include "platform/forms/controls.h"

#include <QPointer>

class QTimer;

namespace forms {

class Timer : public Control {
public:
    Timer(Container& container, QString name, ArraySlot slot = {});
    ~Timer() override;
    QString TypeName() const override { return QStringLiteral("Timer"); }

    int Interval();  // 0 stops the timer
    void SetInterval(int milliseconds);
    bool Enabled();
    void SetEnabled(bool enabled);

    // A tick that comes while the handler of the last one still runs is dropped.
    std::function<void()> OnTimer;

protected:
    void Attach() override;
    void Detach() override;
    void CopyFrom(Control& lowest) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    void Apply();
    void Tick();

    QPointer<QTimer> timer_;
    int interval_ = 0;
    bool enabled_ = true;
    bool ticking_ = false;
};

}  // namespace forms
