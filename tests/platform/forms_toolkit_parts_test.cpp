// The list view, toolbar and tab strip: their parts (column headers, buttons with their
// drop-down lists, tabs) in the Qt widgets, by name, across loads, and their events.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>

using namespace forms_toolkit_test;

namespace {

// Each toolbar button click, drop-down entry click and tab click is appended to events as text
// with its 1-based indexes, so tests can check both order and arguments.
class PartsForm : public forms::Form {
public:
    PartsForm() : Form("frmParts") {
        tbrMain.OnButtonClick = [this](int index) { events.push_back(QStringLiteral("button %1").arg(index)); };
        tbrMain.OnButtonMenuClick = [this](int button, int entry) {
            events.push_back(QStringLiteral("entry %1.%2").arg(button).arg(entry));
        };
        tabViews.OnClick = [this] { events.push_back(QStringLiteral("tab %1").arg(tabViews.SelectedTab())); };
    }

    forms::ListView lvwFiles{*this, "lvwFiles"};
    forms::Toolbar tbrMain{*this, "tbrMain"};
    forms::TabStrip tabViews{*this, "tabViews"};
    std::vector<QString> events;

protected:
    // Widths are in twips. Only the second button, "Save", gets a drop-down, with two entries.
    void Design() override {
        lvwFiles.AddColumnHeader("Name", 2400);
        lvwFiles.AddColumnHeader("Size", 900);
        tbrMain.AddButton("Open", "Opens a file");
        tbrMain.AddButton("Save");
        tbrMain.AddButtonMenu(2, "Save");
        tbrMain.AddButtonMenu(2, "Save as");
        tabViews.AddTab("List");
        tabViews.AddTab("Details");
    }
};

// Collections and their items come back as Variants holding property objects, and Obj unwraps one.
std::shared_ptr<forms::PropertyObject> Obj(const rt::Variant& value) { return value.As<forms::PropertyObject>(); }

using FormsToolkitParts = ToolkitTest;

// Names are matched without regard to case ("columnheaders", "text"). Item indexes start at 1
// while Qt columns, actions and tabs start at 0, so header 2 is column 1. At 15 twips per pixel,
// 2400 twips is 160 pixels and 1500 twips is 100.
TEST_F(FormsToolkitParts, PartsShowInTheirWidgetsAndCanBeChangedByName) {
    PartsForm form;
    auto* tree = qobject_cast<QTreeWidget*>(form.lvwFiles.Widget());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->columnCount(), 2);
    EXPECT_EQ(tree->headerItem()->text(1), "Size");
    EXPECT_EQ(tree->header()->sectionSize(0), 160) << "2400 twips";

    const auto headers = Obj(form.lvwFiles.Get("columnheaders"));
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->Get("Count").CLng(), 2);
    const auto size = Obj(headers->Get("Item", 2));
    EXPECT_EQ(size->Get("Text").CStr(), "Size");
    EXPECT_EQ(size->Get("Index").CLng(), 2);
    size->Set("text", rt::Variant("Bytes"));
    size->Set("Width", rt::Variant(1500.0));
    EXPECT_EQ(form.lvwFiles.ColumnHeaderText(2), "Bytes");
    EXPECT_EQ(tree->headerItem()->text(1), "Bytes");
    EXPECT_EQ(tree->header()->sectionSize(1), 100);

    auto* bar = qobject_cast<QToolBar*>(form.tbrMain.Widget());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 2);
    QAction* save = bar->actions().at(1);
    ASSERT_NE(save->menu(), nullptr);
    EXPECT_EQ(save->menu()->actions().at(1)->text(), "Save as");
    // Setting a button's Caption or ToolTipText by name changes its QAction at once.
    const auto buttons = Obj(form.tbrMain.Get("Buttons"));
    const auto open = Obj(buttons->Get("Item", 1));
    EXPECT_EQ(open->Get("ToolTipText").CStr(), "Opens a file");
    open->Set("Caption", rt::Variant("Load"));
    open->Set("ToolTipText", rt::Variant("Loads"));
    EXPECT_EQ(bar->actions().at(0)->text(), "Load");
    EXPECT_EQ(bar->actions().at(0)->toolTip(), "Loads");
    const auto entries = Obj(Obj(buttons->Get("Item", 2))->Get("ButtonMenus"));
    EXPECT_EQ(entries->Get("Count").CLng(), 2);
    Obj(entries->Get("Item", 2))->Set("Text", rt::Variant("Save a copy"));
    EXPECT_EQ(save->menu()->actions().at(1)->text(), "Save a copy");
    EXPECT_EQ(form.tbrMain.ButtonMenuText(2, 2), "Save a copy");
    // A button given no AddButtonMenu still has a ButtonMenus collection, with Count 0.
    EXPECT_EQ(Obj(Obj(buttons->Get("Item", 1))->Get("ButtonMenus"))->Get("Count").CLng(), 0);

    auto* tabs = qobject_cast<QTabBar*>(form.tabViews.Widget());
    ASSERT_NE(tabs, nullptr);
    const auto tab = Obj(Obj(form.tabViews.Get("Tabs"))->Get("Item", 2));
    tab->Set("Caption", rt::Variant("All details"));
    EXPECT_EQ(tabs->tabText(1), "All details");
    EXPECT_EQ(form.tabViews.TabCaption(2), "All details");
    form.Unload();
}

// An index outside 1..Count raises 35600, by name or through a typed call. Item without an index
// raises 450, and an unknown property or a collection the control lacks raises 438. Setting Count
// or a whole collection raises 383.
TEST_F(FormsToolkitParts, WrongIndexesNamesAndUnloadedFormsRaise) {
    PartsForm form;
    const auto headers = Obj(form.lvwFiles.Get("ColumnHeaders"));
    const auto tabs = Obj(form.tabViews.Get("Tabs"));
    const auto header = Obj(headers->Get("Item", 1));
    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    const Case cases[] = {
        {"item 0", [&] { headers->Get("Item", 0); }, 35600},
        {"item past the count", [&] { tabs->Get("Item", 3); }, 35600},
        {"item without index", [&] { tabs->Get("Item"); }, 450},
        {"a typed call past the count", [&] { form.tbrMain.ButtonCaption(3); }, 35600},
        {"an entry past its button's count", [&] { form.tbrMain.ButtonMenuText(1, 1); }, 35600},
        {"unknown property", [&] { header->Get("Caption"); }, 438},
        {"Count is read-only", [&] { headers->Set("Count", rt::Variant(3)); }, 383},
        {"the collection is read-only", [&] { form.lvwFiles.Set("ColumnHeaders", rt::Variant(1)); }, 383},
        {"a list view has no tabs", [&] { form.lvwFiles.Get("Tabs"); }, 438},
    };
    for (const Case& c : cases) EXPECT_EQ(testing_support::ErrorOf(c.call), c.error) << c.what;

    // Property objects fetched before Unload raise 91 afterwards. The typed calls that follow load
    // the form again from Design. The toolbar then has two actions, not four, so a reload does not
    // add the parts twice.
    form.Unload();
    EXPECT_EQ(testing_support::ErrorOf([&] { header->Get("Text"); }), 91) << "gone with the unloaded form";
    EXPECT_EQ(testing_support::ErrorOf([&] { headers->Get("Count"); }), 91);
    // The next load starts from the design again.
    EXPECT_EQ(form.lvwFiles.ColumnHeaderCount(), 2);
    EXPECT_EQ(form.tbrMain.ButtonCount(), 2);
    EXPECT_EQ(form.tbrMain.ButtonMenuCount(2), 2);
    EXPECT_EQ(form.tabViews.TabCount(), 2);
    EXPECT_EQ(qobject_cast<QToolBar*>(form.tbrMain.Widget())->actions().size(), 2);
    form.Unload();
}

// After load the first tab is selected and no tab event has fired. A performed click and a
// triggered QAction both give a button event, and SetSelectedTab and a Qt index change both give a
// 1-based tab event. AddTab after load raises none, hence five events.
TEST_F(FormsToolkitParts, ButtonsEntriesAndTabsRaiseTheirEvents) {
    PartsForm form;
    EXPECT_EQ(form.tabViews.SelectedTab(), 1);
    EXPECT_TRUE(form.events.empty()) << "adding tabs chooses none";

    form.tbrMain.PerformButtonClick(1);
    form.tbrMain.PerformButtonMenuClick(2, 2);
    qobject_cast<QToolBar*>(form.tbrMain.Widget())->actions().at(1)->trigger();  // as a click does
    form.tabViews.SetSelectedTab(2);
    qobject_cast<QTabBar*>(form.tabViews.Widget())->setCurrentIndex(0);  // as a click does
    form.tabViews.AddTab("More");
    EXPECT_EQ(form.events, (std::vector<QString>{"button 1", "entry 2.2", "button 2", "tab 2", "tab 1"}));

    // While the toolbar is disabled, PerformButtonClick raises no event.
    form.tbrMain.SetEnabled(false);
    form.tbrMain.PerformButtonClick(1);
    EXPECT_EQ(form.events.size(), 5u) << "a disabled toolbar takes no click";
    form.Unload();
}

}  // namespace
