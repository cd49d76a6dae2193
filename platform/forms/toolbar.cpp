/*
 * Keeps buttons_ as the model of the bar, with each button's caption, tool tip and list entries,
 * and mirrors it in Qt. MakeButton adds one QAction per button and MakeEntry one per entry,
 * creating the button's QMenu at its first entry. Triggered actions come back by index through
 * life-token-guarded lambdas to the Raise methods, which run the handlers under RunGuarded.
 * ButtonAt and EntryAt check the 1-based indices for the accessors. The Buttons property exposes
 * the same model as collections of PropertyObjects that call those accessors by index.
 */
#include "platform/forms/toolbar.h"

#include "platform/forms/eventguard.h"
#include "platform/forms/internal.h"
#include "platform/forms/parts.h"
#include "platform/runtime/error.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace forms {

using namespace internal;

Toolbar::Toolbar(Container& container, QString name, ArraySlot slot)
    : WidgetControl(container, std::move(name), slot) {}

QToolBar* Toolbar::bar() { return static_cast<QToolBar*>(widget()); }

void Toolbar::Attach() {
    // Clears the model before the base makes a new bar, so a reloaded toolbar starts with no
    // buttons.
    buttons_.clear();
    WidgetControl::Attach();
}

QWidget* Toolbar::MakeWidget(QWidget* parent) {
    auto* toolbar = new QToolBar(parent);
    // Buttons show their captions; they have no pictures here.
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    return toolbar;
}

Toolbar::Button& Toolbar::ButtonAt(int index) {
    EnsureLoaded();
    CheckPartIndex(index, static_cast<int>(buttons_.size()));
    // Indexes count from 1: button 1 is buttons_[0], and 0 or anything past the size fails
    // CheckPartIndex before the vector is touched.
    return buttons_[index - 1];
}

Toolbar::Entry& Toolbar::EntryAt(int button, int entry) {
    Button& b = ButtonAt(button);
    CheckPartIndex(entry, static_cast<int>(b.entries.size()));
    return b.entries[entry - 1];
}

// The Qt side of a button: its action on the bar, and its list once it has entries.
void Toolbar::MakeButton(int index) {
    Button& b = buttons_[index - 1];
    b.action = bar()->addAction(b.caption);
    b.action->setToolTip(b.toolTip);
    const rt::Life::Token token = LifeToken();
    // The lambda keeps the index, not the Button: buttons_ reallocates as buttons are added, which
    // would leave a reference dangling.
    QObject::connect(b.action, &QAction::triggered, b.action, [this, token, index] {
        if (!token.Gone()) RaiseButtonClick(index);
    });
    for (int e = 1; e <= static_cast<int>(b.entries.size()); ++e) MakeEntry(index, e);
}

void Toolbar::MakeEntry(int button, int entry) {
    Button& b = buttons_[button - 1];
    // The list is made at the first entry; MenuButtonPopup splits the tool button so its face
    // still triggers the button and only its arrow opens the list.
    if (!b.menu) {
        b.menu = new QMenu(bar());
        b.action->setMenu(b.menu);
        if (auto* tool = qobject_cast<QToolButton*>(bar()->widgetForAction(b.action)))
            tool->setPopupMode(QToolButton::MenuButtonPopup);
    }
    Entry& e = b.entries[entry - 1];
    e.action = b.menu->addAction(e.text);
    const rt::Life::Token token = LifeToken();
    QObject::connect(e.action, &QAction::triggered, e.action, [this, token, button, entry] {
        if (!token.Gone()) RaiseButtonMenuClick(button, entry);
    });
}

void Toolbar::RaiseButtonClick(int index) {
    // The handler is copied into the guarded call, so a handler that reassigns OnButtonClick while
    // it runs does not destroy the function being run.
    if (OnButtonClick) RunGuarded(Where("ButtonClick"), [handler = OnButtonClick, index] { handler(index); });
}

void Toolbar::RaiseButtonMenuClick(int button, int entry) {
    if (OnButtonMenuClick)
        RunGuarded(Where("ButtonMenuClick"), [handler = OnButtonMenuClick, button, entry] { handler(button, entry); });
}

int Toolbar::AddButton(const QString& caption, const QString& toolTipText) {
    EnsureLoaded();
    buttons_.push_back({caption, toolTipText, {}, nullptr, nullptr});
    const int index = static_cast<int>(buttons_.size());
    MakeButton(index);
    return index;
}

int Toolbar::ButtonCount() {
    EnsureLoaded();
    return static_cast<int>(buttons_.size());
}

QString Toolbar::ButtonCaption(int index) { return ButtonAt(index).caption; }

void Toolbar::SetButtonCaption(int index, const QString& caption) {
    Button& b = ButtonAt(index);
    b.caption = caption;
    b.action->setText(caption);
}

QString Toolbar::ButtonToolTipText(int index) { return ButtonAt(index).toolTip; }

void Toolbar::SetButtonToolTipText(int index, const QString& text) {
    Button& b = ButtonAt(index);
    b.toolTip = text;
    b.action->setToolTip(text);
}

int Toolbar::AddButtonMenu(int button, const QString& text) {
    Button& b = ButtonAt(button);
    b.entries.push_back({text, nullptr});
    const int entry = static_cast<int>(b.entries.size());
    MakeEntry(button, entry);
    return entry;
}

int Toolbar::ButtonMenuCount(int button) { return static_cast<int>(ButtonAt(button).entries.size()); }

QString Toolbar::ButtonMenuText(int button, int entry) { return EntryAt(button, entry).text; }

void Toolbar::SetButtonMenuText(int button, int entry, const QString& text) {
    Entry& e = EntryAt(button, entry);
    e.text = text;
    e.action->setText(text);
}

void Toolbar::ClearButtons() {
    EnsureLoaded();
    // After this, AddButton numbers buttons from 1 again.
    bar()->clear();
    // Later: this may run inside one of their own signals.
    for (Button& b : buttons_) {
        if (b.action) b.action->deleteLater();
        if (b.menu) b.menu->deleteLater();
    }
    buttons_.clear();
}

void Toolbar::PerformButtonClick(int index) {
    Button& b = ButtonAt(index);
    // trigger emits triggered, so the click takes the same path through RaiseButtonClick as a
    // user's; on a disabled toolbar nothing happens.
    if (Enabled()) b.action->trigger();
}

void Toolbar::PerformButtonMenuClick(int button, int entry) {
    Entry& e = EntryAt(button, entry);
    if (Enabled()) e.action->trigger();
}

void Toolbar::CopyFrom(Control& lowest) {
    // Each copied button and entry goes through AddButton and AddButtonMenu, so it gets its own
    // actions on this bar rather than sharing the other toolbar's.
    const std::vector<Button>& other = static_cast<Toolbar&>(lowest).buttons_;
    for (const Button& b : other) {
        const int index = AddButton(b.caption, b.toolTip);
        for (const Entry& e : b.entries) AddButtonMenu(index, e.text);
    }
    WidgetControl::CopyFrom(lowest);
}

rt::ObjectRef Toolbar::EntryObject(int button, int entry) {
    // The object holds indices, not references: every read goes back through ButtonMenuText. It
    // therefore reads whatever button and entry hold those indices when it is used, and raises
    // 35600 once they are out of range.
    auto get = [this, button, entry](const QString& name, std::optional<int>, rt::Variant& value) {
        if (name == QLatin1String("text")) value = Text(ButtonMenuText(button, entry));
        else if (name == QLatin1String("index")) value = Long(entry);
        else return false;
        return true;
    };
    auto set = [this, button, entry](const QString& name, std::optional<int>, const rt::Variant& value) {
        // Only Text can be written; Index and any other name return false.
        if (name != QLatin1String("text")) return false;
        SetButtonMenuText(button, entry, value.CStr());
        return true;
    };
    return std::make_shared<PropertyObject>(LifeToken(), get, set);
}

rt::ObjectRef Toolbar::ButtonObject(int index) {
    auto get = [this, index](const QString& name, std::optional<int>, rt::Variant& value) {
        if (name == QLatin1String("caption")) {
            value = Text(ButtonCaption(index));
        } else if (name == QLatin1String("tooltiptext")) {
            value = Text(ButtonToolTipText(index));
        } else if (name == QLatin1String("index")) {
            value = Long(index);
        } else if (name == QLatin1String("buttonmenus")) {
            // Called only for its index check, so a bad index raises here and not when the
            // collection is first used.
            ButtonAt(index);
            // The count is read through ButtonMenuCount on each use, so the collection follows
            // entries added later.
            value = rt::Variant(MakePartCollection(
                LifeToken(), [this, index] { return ButtonMenuCount(index); },
                [this, index](int entry) { return EntryObject(index, entry); }));
        } else {
            return false;
        }
        return true;
    };
    auto set = [this, index](const QString& name, std::optional<int>, const rt::Variant& value) {
        if (name == QLatin1String("caption")) SetButtonCaption(index, value.CStr());
        else if (name == QLatin1String("tooltiptext")) SetButtonToolTipText(index, value.CStr());
        else return false;
        return true;
    };
    return std::make_shared<PropertyObject>(LifeToken(), get, set);
}

bool Toolbar::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("buttons")) {
        value = rt::Variant(MakePartCollection(
            LifeToken(), [this] { return static_cast<int>(buttons_.size()); },
            [this](int i) { return ButtonObject(i); }));
        return true;
    }
    return WidgetControl::GetProperty(name, index, value);
}

bool Toolbar::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    // Buttons itself cannot be replaced, though the captions, tool tips and entry texts of its
    // items can still be set.
    if (name == QLatin1String("buttons")) rt::Raise(383, QStringLiteral("Property is read-only"));
    return WidgetControl::SetProperty(name, index, value);
}

}  // namespace forms
