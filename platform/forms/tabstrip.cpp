/*
 * Keeps a TabStrip control's captions in its own list and mirrors them on a QTabBar, so the count
 * and captions are answered from the list while the chosen tab comes from the bar. Every public
 * call first loads the control with EnsureLoaded, and calls that take an index check the 1-based
 * value with CheckPartIndex before turning it into the bar's 0-based one. The bar's currentChanged
 * fires Click, except while quiet_ is raised around adding or removing tabs. By name, Tabs gives a
 * collection whose items read and write one tab's caption through these same calls.
 */
#include "platform/forms/tabstrip.h"

#include "platform/forms/internal.h"
#include "platform/forms/parts.h"
#include "platform/runtime/error.h"

#include <QTabBar>

namespace forms {

using namespace internal;

TabStrip::TabStrip(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

QTabBar* TabStrip::tabs() { return static_cast<QTabBar*>(widget()); }

void TabStrip::Attach() {
    // Cleared before the base Attach, so a control attached again starts with no tabs and no quiet
    // count left over.
    captions_.clear();
    quiet_ = 0;
    WidgetControl::Attach();
}

QWidget* TabStrip::MakeWidget(QWidget* parent) {
    auto* bar = new QTabBar(parent);
    bar->setDrawBase(true);
    bar->setExpanding(false);
    const rt::Life::Token token = LifeToken();
    QObject::connect(bar, &QTabBar::currentChanged, bar, [this, token] {
        // The token makes the lambda do nothing once the control is gone; with quiet_ above zero,
        // the change that adding or removing tabs causes raises no Click.
        if (!token.Gone() && quiet_ == 0) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    return bar;
}

int TabStrip::AddTab(const QString& caption) {
    EnsureLoaded();
    // Adding the first tab to an empty bar moves its current index from -1 to 0, which would fire
    // Click; the quiet count holds it back.
    ++quiet_;
    tabs()->addTab(caption);
    --quiet_;
    captions_.push_back(caption);
    // The new tab's 1-based index: after the third add the list holds 3 captions, so 3.
    return static_cast<int>(captions_.size());
}

int TabStrip::TabCount() {
    EnsureLoaded();
    return static_cast<int>(captions_.size());
}

QString TabStrip::TabCaption(int index) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(captions_.size()));
    // Index 1 reads captions_[0].
    return captions_[index - 1];
}

void TabStrip::SetTabCaption(int index, const QString& caption) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(captions_.size()));
    captions_[index - 1] = caption;
    tabs()->setTabText(index - 1, caption);
}

void TabStrip::ClearTabs() {
    EnsureLoaded();
    ++quiet_;
    while (tabs()->count() > 0) tabs()->removeTab(tabs()->count() - 1);
    --quiet_;
    captions_.clear();
}

int TabStrip::SelectedTab() {
    EnsureLoaded();
    // The bar's current index is -1 with no tabs, so this gives 0.
    return tabs()->currentIndex() + 1;
}

void TabStrip::SetSelectedTab(int index) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(captions_.size()));
    // Not made quiet: a choice made in code fires Click when the current tab changes.
    tabs()->setCurrentIndex(index - 1);
}

void TabStrip::CopyFrom(Control& lowest) {
    // Each caption goes through AddTab, so the list and the bar stay in step.
    for (const QString& caption : static_cast<TabStrip&>(lowest).captions_) AddTab(caption);
    WidgetControl::CopyFrom(lowest);
}

rt::ObjectRef TabStrip::TabObject(int index) {
    // Each read goes through TabCaption, so an index that later falls outside the count raises
    // then.
    auto get = [this, index](const QString& name, std::optional<int>, rt::Variant& value) {
        if (name == QLatin1String("caption")) value = Text(TabCaption(index));
        else if (name == QLatin1String("index")) value = Long(index);
        else return false;
        return true;
    };
    auto set = [this, index](const QString& name, std::optional<int>, const rt::Variant& value) {
        if (name != QLatin1String("caption")) return false;
        SetTabCaption(index, value.CStr());
        return true;
    };
    return std::make_shared<PropertyObject>(LifeToken(), get, set);
}

bool TabStrip::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("tabs")) {
        value = rt::Variant(MakePartCollection(
            LifeToken(), [this] { return static_cast<int>(captions_.size()); },
            [this](int i) { return TabObject(i); }));
    } else if (name == QLatin1String("selectedtab")) {
        value = Long(SelectedTab());
    } else {
        return WidgetControl::GetProperty(name, index, value);
    }
    return true;
}

bool TabStrip::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("tabs")) rt::Raise(383, QStringLiteral("Property is read-only"));
    if (name == QLatin1String("selectedtab")) {
        SetSelectedTab(value.CInt());
        return true;
    }
    return WidgetControl::SetProperty(name, index, value);
}

}  // namespace forms
