#include "platform/forms/menus.h"

#include "platform/forms/eventguard.h"
#include "platform/forms/form.h"
#include "platform/forms/internal.h"
#include "platform/runtime/error.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QSet>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace forms {

using namespace internal;

namespace {

// Above 0 while a fill loads the elements of a menu array: the elements join an open
// menu together at the end of the fill, not one by one (each join walks the whole menu).
int fillDepth = 0;

PopupMenuSeam& Seam() {
    static PopupMenuSeam seam;
    return seam;
}

// A menu taller than the screen scrolls (arrows at both ends, the wheel, Home, End and
// the page keys) instead of spreading over the screen in columns, which leaves every
// entry beyond the screen's edge out of reach: the tray menu holds one entry per task.
class ScrollingMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// One for every menu, drawn as the application's own style draws.
QStyle* MenuStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new ScrollingMenuStyle(QStyleFactory::create(internal::ProgramStyleName()));
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

namespace internal {

bool PopupMenuSeamInstalled() { return static_cast<bool>(Seam()); }

void RunPopupMenuSeam(Menu& menu) {
    const PopupMenuSeam seam = Seam();
    seam(menu);
}

}  // namespace internal

void SetPopupMenuSeam(PopupMenuSeam seam) { Seam() = std::move(seam); }

template <class E>
QAction* Menu::ActionAfter(const std::vector<E>& entries, const Menu* item) {
    bool passed = false;
    auto consider = [&](Control* control) -> QAction* {
        auto* menu = static_cast<Menu*>(control);
        if (passed && menu != item && menu->action_) return menu->action_;
        if (menu == item) passed = true;
        return nullptr;
    };
    for (const E& entry : entries) {
        if (entry.control) {
            if (QAction* action = consider(entry.control)) return action;
        } else {
            // Within the item's own array, start at the item: a growing array then finds
            // its place without walking every element before it.
            const auto& elements = entry.array->elements();
            auto it = elements.begin();
            if (!passed && item->Array() == entry.array) it = elements.find(item->Index());
            for (; it != elements.end(); ++it)
                if (QAction* action = consider(it->second.get())) return action;
        }
    }
    return nullptr;
}

Menu::Menu(Form& form, QString name, ArraySlot slot) : Control(form, std::move(name), slot) {
    if (!slot.array) form.RegisterTopMenu(this);
}

Menu::Menu(Menu& parent, QString name, ArraySlot slot)
    : Control(parent.Parent(), std::move(name), slot), parent_(&parent) {
    if (!slot.array) parent.children_.push_back({this, nullptr});
}

Menu::~Menu() {
    if (Attached()) Detach();
    if (parent_ && !Array()) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const Entry& e) { return e.control == this; }),
                       siblings.end());
    }
}

MenuArray::MenuArray(Menu& parent, QString name) : ControlArray<Menu, Menu>(parent, std::move(name)), parent_(parent) {
    parent.children_.push_back({nullptr, this});
}

MenuArray::~MenuArray() {
    DropAll();
    auto& siblings = parent_.children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const Menu::Entry& e) { return e.array == this; }),
                   siblings.end());
}

void Menu::Attach() {
    BeginLife();
    caption_.clear();
    visible_ = enabled_ = true;
    checked_ = checkable_ = false;
    QMainWindow* window = Parent().Window();
    const rt::Life::Token token = LifeToken();
    action_ = nullptr;
    joinPosted_ = false;
    EndJoin();
    if (!children_.empty()) {
        submenu_ = new QMenu(window);
        submenu_->setStyle(MenuStyle());
        action_ = submenu_->menuAction();
        QObject::connect(submenu_, &QMenu::aboutToShow, submenu_, [this, token] {
            if (!token.Gone()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
            if (!token.Gone()) SyncItems();
        });
    } else if (!parent_) {
        MakeAction();
    }
    // An item of a menu gets its action when the menu is about to show or the action is
    // asked for: a scan that loads thousands of task entries makes none of them.
    ApplyAll();
    Insert();
}

void Menu::MakeAction() {
    if (action_ || !Attached()) return;
    action_ = new QAction(Parent().Window());
    const rt::Life::Token token = LifeToken();
    QObject::connect(action_, &QAction::triggered, action_, [this, token] {
        if (!token.Gone()) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    });
    ApplyAll();
}

void Menu::Insert() {
    if (parent_) {
        // Qt inserts an action in time linear in the menu's length, so a task scan that
        // loads thousands of array elements one by one would take quadratic time. Items
        // join the menu together when it is about to show, or when it is asked for.
        parent_->itemsStale_ = true;
        if (fillDepth == 0 && parent_->submenu_->isVisible()) parent_->SyncItems();
        else parent_->JoinSoon();
    } else {
        QMenuBar* bar = Parent().LoadedWindow()->menuBar();
        bar->insertAction(ActionAfter(Parent().TopMenus(), this), action_);
        Parent().UpdateMenuBar();
    }
}

void Menu::Detach() {
    EndLife();
    QAction* action = action_;
    if (action) {
        if (parent_ && parent_->submenu_) {
            parent_->JoinSoon();  // a shared menu's watch hears of the change first
            // A menu that goes with its form keeps its entries: an open menu lays itself
            // out anew at every entry it loses, measuring all it still holds, and each
            // entry taken out is an event of its own. It closes, and the window takes it
            // and them at once (below).
            if (!Parent().destroying_) parent_->submenu_->removeAction(action);
            else if (parent_->submenu_->isVisible()) parent_->submenu_->hide();
        } else if (!parent_ && Parent().LoadedWindow() && Parent().LoadedWindow()->menuWidget())
            Parent().LoadedWindow()->menuBar()->removeAction(action);
    }
    // Deleted later: this may run inside the action's own signal. A form that goes
    // deletes its window later, and with it every menu and action of the window, menus
    // first (they were made first), so that no action is taken out of a menu one by one.
    if (!Parent().destroying_) {
        if (submenu_) submenu_->deleteLater();
        else if (action) action->deleteLater();
    }
    action_ = nullptr;
    submenu_ = nullptr;
    if (!parent_ && !Parent().destroying_) Parent().UpdateMenuBar();
}

void MenuArray::SetLiteralCaptions(bool literal) {
    literalCaptions_ = literal;
    for (int index : Indexes()) {
        auto& item = static_cast<Menu&>(Element(index));
        if (item.action_) item.ApplyAll();
    }
}

void MenuArray::SetItems(const QStringList& captions, const QStringList& tags) {
    SetItemsTaggedBy(captions, [tags](int i) { return i < tags.size() ? tags[i] : QString(); });
}

void MenuArray::SetLongIndexes(bool on) { SetHighestIndex(on ? std::numeric_limits<int>::max() : 32767); }

void MenuArray::SetItemsTaggedBy(const QStringList& captions, std::function<QString(int)> tagOf) {
    // A fill not loaded yet that this one covers whole goes unseen: this one loads or
    // reuses every element that it would load, and sets each anew.
    if (pending_ && pending_->captions.size() <= captions.size()) pending_.reset();
    LoadPending();
    if (captions.isEmpty()) return;
    Parent().Load();
    // A fill past the range loads as far as the loads would, and raises their error now.
    const qsizetype room = qsizetype(HighestIndex()) + 1;
    const bool past = captions.size() > room;
    pending_.emplace(Fill{past ? captions.first(room) : captions, std::move(tagOf)});
    // The menu takes the new entries when it is about to show.
    parent_.itemsStale_ = true;
    if (parent_.submenu_ && parent_.submenu_->isVisible()) parent_.SyncItems();
    else parent_.JoinSoon();
    if (past) RaiseNoElement(static_cast<int>(room));
}

void MenuArray::UnloadFrom(int first) {
    Parent().Load();
    first = std::max(first, 0);
    // What a fill not loaded yet would put from `first` on is never loaded.
    std::optional<Fill> fill = std::move(pending_);
    pending_.reset();
    if (fill && fill->captions.size() > first) fill->captions.resize(first);
    for (int index : Indexes())
        if (index >= first) Unload(index);
    if (fill && !fill->captions.isEmpty()) pending_ = std::move(fill);
}

void MenuArray::LoadPending() {
    if (!pending_) return;
    const Fill fill = std::move(*pending_);
    pending_.reset();
    Menu::FillArray(*this, fill.captions, fill.tagOf);
}

void MenuArray::ForgetPending() { pending_.reset(); }

void Menu::FillArray(MenuArray& array, const QStringList& captions, const std::function<QString(int)>& tagOf) {
    const int count = static_cast<int>(captions.size());
    const auto& elements = array.elements();
    // One walk through the elements in index order beside the captions: an element that
    // exists costs no search, and only a new one is looked up after it was loaded.
    auto it = elements.lower_bound(0);
    Menu* parent = nullptr;
    {
        ++fillDepth;
        struct Done {
            ~Done() { --fillDepth; }
        } done;
        for (int i = 0; i < count; ++i, ++it) {
            if (it == elements.end() || it->first != i) {
                array.Load(i);
                it = elements.find(i);
            }
            auto& item = static_cast<Menu&>(*it->second);
            parent = item.parent_;
            item.caption_ = captions[i];
            item.ApplyAll();
            item.SetTag(tagOf(i));
        }
    }
    // An open menu shows the whole fill at once.
    if (fillDepth == 0 && parent && parent->submenu_ && parent->submenu_->isVisible()) parent->SyncItems();
}

void Menu::ApplyAll() {
    // Once checked, an item stays checkable (as its action would).
    checkable_ = checkable_ || checked_;
    if (!action_) return;
    const bool separator = caption_ == QLatin1String("-");
    const auto* array = dynamic_cast<const MenuArray*>(Array());
    QString text = separator ? QString() : caption_;
    if (array && array->LiteralCaptions()) text.replace(u'&', QStringLiteral("&&"));
    action_->setSeparator(separator);
    action_->setText(text);
    action_->setVisible(visible_);
    action_->setEnabled(enabled_);
    action_->setCheckable(checkable_);
    action_->setChecked(checked_);
}

QAction* Menu::Action() {
    EnsureLoaded();
    MakeAction();
    return action_;
}

QMenu* Menu::Submenu() {
    EnsureLoaded();
    SyncItems();
    return submenu_;
}

QMenu* Menu::SharedSubmenu() {
    if (!Attached() || !submenu_) return nullptr;
    shared_ = true;
    SyncItems();
    return submenu_;
}

void Menu::JoinSoon() {
    if (!shared_ || joinPosted_ || !submenu_) return;
    joinPosted_ = true;
    if (!joining_ && joinWatch_) {
        joining_ = true;
        joinWatch_(true);
    }
    // One join for a whole scan's changes.
    QTimer::singleShot(0, submenu_, [this, token = LifeToken()] {
        if (token.Gone()) return;
        joinPosted_ = false;
        SyncItems();
        EndJoin();
    });
}

// Puts the items that are loaded but not yet in the Qt menu into it, in their order:
// going backwards, each goes before the item that follows it, which is there already.
void Menu::SyncItems() {
    // Entries that a fill left for later load first (they mark the menu stale again).
    for (const Entry& entry : children_)
        if (entry.array) entry.array->LoadPending();
    if (!itemsStale_ || !submenu_) {
        EndJoin();
        return;
    }
    itemsStale_ = false;
    std::vector<QAction*> wanted;
    for (Menu* item : Items()) {
        item->MakeAction();
        if (item->action_) wanted.push_back(item->action_);
    }
    const QList<QAction*> now = submenu_->actions();
    QSet<QAction*> present(now.begin(), now.end());
    // An open menu lays itself out anew at every action it gets, measuring every entry:
    // a fill of thousands would take quadratic time. The actions join it as they join a
    // closed menu, and the open menu is laid out once afterwards.
    const bool open = submenu_->isVisible() && qsizetype(wanted.size()) > now.size() + 1;
    if (open) submenu_->setAttribute(Qt::WA_WState_Visible, false);
    QAction* next = nullptr;
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) {
        if (!present.contains(*it)) {
            submenu_->insertAction(next, *it);
            present.insert(*it);
        }
        next = *it;
    }
    if (open) {
        submenu_->setAttribute(Qt::WA_WState_Visible, true);
        submenu_->resize(submenu_->sizeHint());
        submenu_->update();
    }
    EndJoin();
}

void Menu::EndJoin() {
    if (!joining_ || joinPosted_) return;
    joining_ = false;
    if (joinWatch_) joinWatch_(false);
}

QString Menu::Caption() {
    EnsureLoaded();
    return caption_;
}

void Menu::SetCaption(const QString& caption) {
    EnsureLoaded();
    caption_ = caption;
    ApplyAll();
}

bool Menu::Visible() {
    EnsureLoaded();
    return visible_;
}

void Menu::SetVisible(bool visible) {
    EnsureLoaded();
    visible_ = visible;
    if (action_) action_->setVisible(visible);
    if (!parent_) Parent().UpdateMenuBar();
}

bool Menu::Enabled() {
    EnsureLoaded();
    return enabled_;
}

void Menu::SetEnabled(bool enabled) {
    EnsureLoaded();
    enabled_ = enabled;
    if (action_) action_->setEnabled(enabled);
}

bool Menu::Checked() {
    EnsureLoaded();
    return checked_;
}

void Menu::SetChecked(bool checked) {
    EnsureLoaded();
    checked_ = checked;
    ApplyAll();
}

std::vector<Menu*> Menu::Items() {
    EnsureLoaded();
    std::vector<Menu*> items;
    for (const Entry& entry : children_) {
        if (entry.control) items.push_back(static_cast<Menu*>(entry.control));
        else
            for (const auto& [index, element] : entry.array->elements()) items.push_back(static_cast<Menu*>(element.get()));
    }
    return items;
}

void Menu::PerformClick() {
    EnsureLoaded();
    if (!enabled_) return;
    if (submenu_) Fire("Click", OnClick, &ControlArrayBase::OnClick);
    else Action()->trigger();
}

void Menu::CopyFrom(Control& lowest) {
    Control::CopyFrom(lowest);
    auto& other = static_cast<Menu&>(lowest);
    caption_ = other.caption_;
    visible_ = other.visible_;
    enabled_ = other.enabled_;
    checked_ = other.checked_;
    ApplyAll();
}

bool Menu::GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) {
    if (name == QLatin1String("caption")) value = Text(caption_);
    else if (name == QLatin1String("visible")) value = Bool(visible_);
    else if (name == QLatin1String("enabled")) value = Bool(enabled_);
    else if (name == QLatin1String("checked")) value = Bool(checked_);
    else return Control::GetProperty(name, index, value);
    return true;
}

bool Menu::SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) {
    if (name == QLatin1String("caption")) SetCaption(value.CStr());
    else if (name == QLatin1String("visible")) SetVisible(value.CBool());
    else if (name == QLatin1String("enabled")) SetEnabled(value.CBool());
    else if (name == QLatin1String("checked")) SetChecked(value.CBool());
    else return Control::SetProperty(name, index, value);
    return true;
}

}  // namespace forms
