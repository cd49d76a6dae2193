#pragma once
// Menus: a form's menu bar of top-level menus, their items in order, separators
// (caption "-"), access keys ("&File"), and menu-item arrays that grow and shrink at
// run time in their place within the parent menu.
//
//   forms::Menu mnuFile{*this, "mnuFile"};          // top level, in the menu bar
//   forms::Menu mnuRescan{mnuFile, "mnuRescan"};    // an item of File
//   forms::Menu pbarQuit{mnuFile, "pbarQuit"};      // caption "-": a separator
//   forms::MenuArray mnuFolder{mnuTray, "mnuFolder"};
//
// A top-level menu that is not visible stays out of the menu bar and can still be
// popped up with Form::PopupMenu. A menu with items raises Click when it opens.
#include "platform/forms/controls.h"

#include <optional>
#include <utility>

#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace forms {

class MenuArray;

class Menu : public Control {
public:
    Menu(Form& form, QString name, ArraySlot slot = {});
    Menu(Menu& parent, QString name, ArraySlot slot = {});
    ~Menu() override;

    QString TypeName() const override { return QStringLiteral("Menu"); }

    QString Caption();
    void SetCaption(const QString& caption);
    bool Visible();
    void SetVisible(bool visible);
    bool Enabled();
    void SetEnabled(bool enabled);
    bool Checked();
    void SetChecked(bool checked);

    Menu* ParentMenu() const { return parent_; }
    // The items now loaded, in menu order.
    std::vector<Menu*> Items();
    // Chooses the item as the user does (nothing when it is disabled).
    void PerformClick();

    QAction* Action();  // loads the form
    QMenu* Submenu();   // nullptr for an item without items of its own
    // For a menu that another process reads (a panel that shows the tray icon's menu
    // itself): the Qt menu with every item in it, kept so from now on, each change of the
    // items joining it at the next turn of the event loop rather than when it is about
    // to show. nullptr while the form is not loaded (this never loads it) or for an item
    // without items of its own.
    QMenu* SharedSubmenu();
    // For that reader: told true when changes of a shared menu's items begin (a scan),
    // false once they have all joined it, so that it can take them as one.
    void SetJoinWatch(std::function<void(bool joining)> watch) { joinWatch_ = std::move(watch); }

protected:
    void Attach() override;
    void Detach() override;
    void CopyFrom(Control& lowest) override;
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override;
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override;

private:
    friend class Form;
    friend class MenuArray;
    struct Entry {
        Control* control = nullptr;
        ControlArrayBase* array = nullptr;
    };

    bool VisibleSetting() const { return visible_; }
    // The action that follows `item` among entries already attached; nullptr to append.
    template <class E>
    static QAction* ActionAfter(const std::vector<E>& entries, const Menu* item);
    void ApplyAll();
    void Insert();
    void SyncItems();
    void JoinSoon();  // a shared menu's items join it at the next turn of the event loop
    void EndJoin();   // tells the join watch that every change has joined
    void MakeAction();  // an attached item's action, when it has none yet
    static void FillArray(MenuArray& array, const QStringList& captions, const std::function<QString(int)>& tagOf);

    Menu* parent_ = nullptr;
    std::vector<Entry> children_;
    QPointer<QAction> action_;
    QPointer<QMenu> submenu_;
    QString caption_;
    bool visible_ = true;
    bool enabled_ = true;
    bool checked_ = false;
    bool checkable_ = false;   // checked at some time since it was attached
    bool itemsStale_ = false;  // array elements wait to join submenu_
    bool shared_ = false;      // items join submenu_ as they change
    bool joinPosted_ = false;
    bool joining_ = false;  // the join watch was told of changes not yet joined
    std::function<void(bool)> joinWatch_;
};

// mnuFolder(0 .. n) inside a menu.
class MenuArray : public ControlArray<Menu, Menu> {
public:
    MenuArray(Menu& parent, QString name);
    ~MenuArray() override;

    // Captions made from outside text (file names): every "&" shows as itself instead
    // of marking an access key. Caption still reads back the text as it was set.
    bool LiteralCaptions() const { return literalCaptions_; }
    void SetLiteralCaptions(bool literal);

    // Indexes past 32767, for an array of one element per outside thing (a task file)
    // that may be more than a 16-bit index counts; other arrays stop at 32767.
    void SetLongIndexes(bool on);

    // Elements 0 to captions.size() - 1 in one pass, element i with caption captions[i]
    // and Tag tags[i] ("" past its end): an element that exists is kept, a missing one
    // is loaded as Load(i) loads it. Elements from captions.size() on stay as they are.
    // A fill past the array's range raises 340 for the first index past it; the
    // elements before that are filled.
    // The elements load when the array or its menu is next used (a tray menu of
    // thousands of tasks costs nothing until it is opened).
    void SetItems(const QStringList& captions, const QStringList& tags);
    // The same with element i's Tag made by tagOf(i) as the element loads.
    void SetItemsTaggedBy(const QStringList& captions, std::function<QString(int)> tagOf);
    // Unloads every element from index `first` on, as Unload would, those of a fill not
    // loaded yet included, without loading that fill.
    void UnloadFrom(int first);

protected:
    void LoadPending() override;
    void ForgetPending() override;

private:
    Menu& parent_;
    bool literalCaptions_ = false;
    // A fill not loaded yet.
    struct Fill {
        QStringList captions;
        std::function<QString(int)> tagOf;
    };
    std::optional<Fill> pending_;
};

// Runs in place of showing a pop-up menu (tests choose an item here); an empty
// function brings the real menus back.
using PopupMenuSeam = std::function<void(Menu& menu)>;
void SetPopupMenuSeam(PopupMenuSeam seam);

}  // namespace forms
