// Menus: the menu bar, order and separators, invisible top-level menus that pop up,
// and menu-item arrays that grow and shrink in their place.
#include "tests/platform/forms_toolkit_fixture.h"

#include "platform/forms/internal.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include <memory>

using namespace forms_toolkit_test;

namespace {

class MenuForm : public forms::Form {
public:
    MenuForm() : Form("frmMain") {
        mnuRescan.OnClick = [this] { clicks.push_back("Rescan"); };
        mnuFolder.OnClick = [this](int index) { clicks.push_back(QStringLiteral("Folder %1").arg(index)); };
        mnuQuit.OnClick = [this] { clicks.push_back("Quit"); };
    }

    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuRescan{mnuFile, "mnuRescan"};
    forms::Menu pbarQuit{mnuFile, "pbarQuit"};
    forms::Menu mnuEnd{mnuFile, "mnuEnd"};
    forms::Menu mnuHelp{*this, "mnuHelp"};
    forms::Menu mnuAbout{mnuHelp, "mnuAbout"};
    forms::Menu mnuTray{*this, "mnuTray"};
    forms::Menu mnuQuit{mnuTray, "mnuQuit"};
    forms::Menu pbar1{mnuTray, "pbar1"};
    forms::MenuArray mnuFolder{mnuTray, "mnuFolder"};
    forms::Menu pbar2{mnuTray, "pbar2"};
    forms::Menu mnuShow{mnuTray, "mnuShow"};

    std::vector<QString> clicks;

protected:
    void Design() override {
        mnuFile.SetCaption("&File");
        mnuRescan.SetCaption("&Rescan");
        pbarQuit.SetCaption("-");
        mnuEnd.SetCaption("&Quit");
        mnuHelp.SetCaption("&Help");
        mnuAbout.SetCaption("&About");
        mnuTray.SetCaption("Tray");
        mnuTray.SetVisible(false);
        mnuQuit.SetCaption("Quit");
        pbar1.SetCaption("-");
        mnuFolder.Load(0);
        mnuFolder[0].SetCaption("Folder");
        pbar2.SetCaption("-");
        mnuShow.SetCaption("Show Main");
    }
};

// The entries of a Qt menu as text, separators as "-", hidden ones left out.
QStringList Entries(QWidget* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible()) continue;
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return entries;
}

using FormsToolkitMenus = ToolkitTest;

TEST_F(FormsToolkitMenus, MenuBarHoldsTheVisibleTopLevelMenusInOrder) {
    MenuForm form;
    QMenuBar* bar = form.Window()->menuBar();
    EXPECT_EQ(Entries(bar), (QStringList{"&File", "&Help"})) << "the tray menu stays out";
    EXPECT_EQ(Entries(form.mnuFile.Submenu()), (QStringList{"&Rescan", "-", "&Quit"}));
    EXPECT_EQ(form.mnuFile.Items(), (std::vector<forms::Menu*>{&form.mnuRescan, &form.pbarQuit, &form.mnuEnd}));
    EXPECT_GT(form.MenuBarHeightPixels(), 0);

    // A separator can become an item and back.
    form.pbarQuit.SetCaption("Between");
    EXPECT_EQ(Entries(form.mnuFile.Submenu()), (QStringList{"&Rescan", "Between", "&Quit"}));
    form.pbarQuit.SetCaption("-");

    form.mnuRescan.PerformClick();
    form.mnuRescan.SetEnabled(false);
    form.mnuRescan.PerformClick();
    EXPECT_EQ(form.clicks, std::vector<QString>{"Rescan"}) << "a disabled item takes no click";

    // With no visible top-level menu the bar goes, and the inner area grows.
    const double inner = form.ScaleHeight();
    form.mnuFile.SetVisible(false);
    form.mnuHelp.SetVisible(false);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_GT(form.ScaleHeight(), inner);
    form.Unload();
}

// Whether this process has loaded one of Qt's image-format plug-ins.
bool ImagePlugInsLoaded() { return testing_support::ReadBytes(QStringLiteral("/proc/self/maps")).contains("/imageformats/"); }

// Every menu bar makes a button for menus that do not fit, with an arrow from the style's
// picture files; reading them loads every image plug-in. The arrow is read when the
// button is first drawn, and it is the style's own.
TEST_F(FormsToolkitMenus, AMenuBarReadsItsOverflowArrowOnlyWhenItIsDrawn) {
    if (ImagePlugInsLoaded()) GTEST_SKIP() << "an earlier test in this process loaded the image plug-ins";
    MenuForm form;
    QMenuBar* bar = form.Window()->menuBar();
    auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(overflow->icon().isNull());
    EXPECT_FALSE(ImagePlugInsLoaded()) << "the menu bar read its pictures as it was made";

    // Too narrow for File and Help: the button shows, with the style's arrow.
    form.Move(0, 0, 600, 2400);
    form.Show();
    ASSERT_TRUE(WaitFor([&] { return overflow->isVisible(); })) << "the bar does not overflow";
    overflow->grab();
    const std::unique_ptr<QStyle> plain(QStyleFactory::create(forms::internal::ProgramStyleName()));
    ASSERT_NE(plain, nullptr);
    const QIcon arrow = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_EQ(overflow->icon().availableSizes(), arrow.availableSizes());
    for (int size : {8, 16, 32})
        EXPECT_EQ(overflow->icon().pixmap(size).toImage(), arrow.pixmap(size).toImage()) << size;
    form.Unload();
}

TEST_F(FormsToolkitMenus, MenuArrayGrowsAndShrinksInItsPlace) {
    MenuForm form;
    // The Qt menu as it is asked for (its items join it then, or when it shows).
    const auto tray = [&] { return form.mnuTray.Submenu(); };
    EXPECT_EQ(Entries(tray()), (QStringList{"Quit", "-", "Folder", "-", "Show Main"}));

    form.mnuFolder[0].SetCaption("a");
    form.mnuFolder.Load(1);
    form.mnuFolder.Load(2);
    EXPECT_EQ(form.mnuFolder[1].Caption(), "a") << "a new element starts as the lowest one";
    EXPECT_TRUE(form.mnuFolder[1].Visible());
    form.mnuFolder[1].SetCaption("b");
    form.mnuFolder[2].SetCaption("c");
    EXPECT_EQ(Entries(tray()), (QStringList{"Quit", "-", "a", "b", "c", "-", "Show Main"}));
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder.Load(1); }), 360);

    form.mnuFolder.Unload(1);
    EXPECT_EQ(Entries(tray()), (QStringList{"Quit", "-", "a", "c", "-", "Show Main"}));
    form.mnuFolder.Unload(0);
    form.mnuFolder.Unload(2);
    EXPECT_EQ(Entries(tray()), (QStringList{"Quit", "-", "-", "Show Main"}));
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder.Unload(0); }), 340);
    EXPECT_EQ(form.mnuFolder.Count(), 0);

    // An empty array keeps its place for the next element.
    form.mnuFolder.Load(0);
    form.mnuFolder[0].SetCaption("again");
    form.mnuFolder.Load(1);
    form.mnuFolder[1].SetCaption("after");
    EXPECT_EQ(Entries(tray()), (QStringList{"Quit", "-", "again", "after", "-", "Show Main"}));

    // The array's handler gets the index of the element chosen.
    form.mnuFolder[1].PerformClick();
    EXPECT_EQ(form.clicks, std::vector<QString>{"Folder 1"});
    form.mnuFolder[1].SetTag("/tasks/after.txt");
    EXPECT_EQ(form.mnuFolder[1].Get("Tag").CStr(), "/tasks/after.txt");
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder[1].Get("Fontname"); }), 438);

    // Unloading the form drops the run-time elements; the design comes back.
    form.Unload();
    EXPECT_EQ(form.mnuFolder.Count(), 1);
    EXPECT_EQ(form.mnuFolder[0].Caption(), "Folder");
    form.Unload();
}

// Elements loaded one by one join the Qt menu when it is about to show, all in their
// place, and captions made from outside text show their "&" as itself.
TEST_F(FormsToolkitMenus, ArrayElementsJoinTheMenuInOrderWhenItShows) {
    MenuForm form;
    QMenu* tray = form.mnuTray.Submenu();
    form.mnuFolder.SetLiteralCaptions(true);
    form.mnuFolder[0].SetCaption("Tom & Jerry");
    for (int i = 1; i <= 300; ++i) {
        form.mnuFolder.Load(i);
        form.mnuFolder[i].SetCaption(QStringLiteral("R&D %1").arg(i));
    }
    emit tray->aboutToShow();
    const QStringList entries = Entries(tray);
    ASSERT_EQ(entries.size(), 305);
    EXPECT_EQ(entries.mid(0, 4), (QStringList{"Quit", "-", "Tom && Jerry", "R&&D 1"}));
    EXPECT_EQ(entries.mid(302), (QStringList{"R&&D 300", "-", "Show Main"}));
    EXPECT_EQ(form.mnuFolder[0].Caption(), "Tom & Jerry");

    // The program's own captions keep their access keys; so does an array that is not
    // marked, and marking it afterwards changes what its elements show.
    EXPECT_EQ(Entries(form.mnuFile.Submenu()), (QStringList{"&Rescan", "-", "&Quit"}));
    form.mnuFolder.SetLiteralCaptions(false);
    EXPECT_EQ(form.mnuFolder[1].Action()->text(), "R&D 1");
    form.mnuFolder.SetLiteralCaptions(true);
    EXPECT_EQ(form.mnuFolder[1].Action()->text(), "R&&D 1");

    // Unloading and loading again in the middle keeps the order.
    form.mnuFolder.Unload(150);
    form.mnuFolder.Load(150);
    form.mnuFolder[150].SetCaption("back");
    EXPECT_EQ(Entries(form.mnuTray.Submenu()).at(152), "back");
    form.Unload();
}

// SetItems makes or reuses elements 0 .. n-1 in one pass with their captions and tags;
// a new element starts from the lowest as Load makes it, and elements past n stay.
TEST_F(FormsToolkitMenus, SetItemsFillsTheArrayInOnePassKeepingWhatExists) {
    MenuForm form;
    QMenu* tray = form.mnuTray.Submenu();
    form.mnuFolder.SetLiteralCaptions(true);
    form.mnuFolder[0].SetEnabled(false);
    form.mnuFolder.Load(5);
    form.mnuFolder[5].SetCaption("five");
    forms::Menu* first = &form.mnuFolder[0];

    form.mnuFolder.SetItems({"A & B", "b", "c"}, {"/t/A & B.txt", "/t/b.TXT"});
    EXPECT_EQ(&form.mnuFolder[0], first) << "an element that exists is reused";
    EXPECT_EQ(form.mnuFolder.Indexes(), (std::vector<int>{0, 1, 2, 5}));
    EXPECT_EQ(form.mnuFolder[0].Caption(), "A & B");
    EXPECT_EQ(form.mnuFolder[0].Tag(), "/t/A & B.txt");
    EXPECT_EQ(form.mnuFolder[1].Tag(), "/t/b.TXT");
    EXPECT_EQ(form.mnuFolder[2].Tag(), "") << "past the tags";
    EXPECT_FALSE(form.mnuFolder[1].Enabled()) << "a new element starts as the lowest one";
    emit tray->aboutToShow();
    EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "A && B", "b", "c", "five", "-", "Show Main"}));

    // Again on a shown menu with an action already made: the caption shows at once.
    form.mnuFolder.SetItems({"x"}, {"/t/x.txt"});
    EXPECT_EQ(form.mnuFolder[0].Action()->text(), "x");
    EXPECT_EQ(form.mnuFolder[1].Caption(), "b");
    form.mnuFolder.SetItems({}, {});
    EXPECT_EQ(form.mnuFolder.Count(), 4);

    // An index past the array's range ends the pass with its error.
    QStringList many;
    for (int i = 0; i <= 32768; ++i) many << QStringLiteral("t%1").arg(i);
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder.SetItems(many, {}); }), 340);
    EXPECT_EQ(form.mnuFolder.UBound(), 32767);
    EXPECT_EQ(form.mnuFolder[32767].Caption(), "t32767");
    form.Unload();
}

// A fill loads its elements when the array or the menu is next used: the menu opened
// first shows them, an unload before any use forgets them.
TEST_F(FormsToolkitMenus, AFillLoadsWhenItsMenuOpensOrItsArrayIsUsed) {
    {
        MenuForm form;
        QMenu* tray = form.mnuTray.Submenu();
        form.mnuFolder.SetItems({"a", "b"}, {"/t/a.txt", "/t/b.txt"});
        emit tray->aboutToShow();
        EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "a", "b", "-", "Show Main"}));
        tray->actions()[3]->trigger();
        EXPECT_EQ(form.clicks, std::vector<QString>{"Folder 1"});
        form.Unload();
    }
    {
        MenuForm form;
        form.Load();
        const std::vector<int> designed = form.mnuFolder.Indexes();
        form.mnuFolder.SetItems({"a", "b", "c", "d"}, {});
        form.Unload();
        form.Load();
        EXPECT_EQ(form.mnuFolder.Indexes(), designed) << "nothing of the fill outlives the form";
        form.mnuFolder.SetItems({"a", "b", "c", "d"}, {});
        EXPECT_EQ(form.mnuFolder.Count(), 4);
        EXPECT_EQ(form.mnuFolder[3].Caption(), "d");
        form.Unload();
    }
}

// An array of long indexes takes a fill past 32767 whole, without an error, and neither
// that fill nor a refill after cutting it short loads anything until the menu is used:
// then every entry is in it, the last one runs, and the array grows on from there.
TEST_F(FormsToolkitMenus, AnArrayOfLongIndexesTakesAFillPast32767AndLoadsItWhenUsed) {
    MenuForm form;
    form.mnuFolder.SetLongIndexes(true);
    form.Load();
    QStringList first, second;
    for (int i = 0; i < 33000; ++i) first << QStringLiteral("t%1").arg(i);
    for (int i = 0; i < 32800; ++i) second << QStringLiteral("u%1").arg(i);
    // A loaded element takes hundreds of bytes; a fill left for later, next to none.
    const double before = testing_support::AllocatedBytes();
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder.SetItems(first, {}); }), 0);
    form.mnuFolder.UnloadFrom(int(second.size()));
    form.mnuFolder.SetItems(second, {});
    EXPECT_LT(testing_support::AllocatedBytes() - before, 16.0 * first.size())
        << "a fill was loaded before its menu was used";

    QMenu* tray = form.mnuTray.Submenu();
    const QStringList entries = Entries(tray);
    ASSERT_EQ(entries.size(), second.size() + 4);
    EXPECT_EQ(entries.mid(0, 3), (QStringList{"Quit", "-", "u0"}));
    EXPECT_EQ(entries.mid(second.size() + 1), (QStringList{"u32799", "-", "Show Main"}));
    tray->actions()[second.size() + 1]->trigger();
    EXPECT_EQ(form.clicks, std::vector<QString>{"Folder 32799"});
    EXPECT_EQ(form.mnuFolder.UBound(), 32799);
    form.mnuFolder.Load(33000);
    EXPECT_EQ(form.mnuFolder[33000].Caption(), "u0") << "a new element starts as the lowest one";
    EXPECT_EQ(ErrorOf([&] { form.mnuFolder.Load(-1); }), 340);
    form.Unload();
}

// A menu that another process reads (a panel showing the tray menu itself) is never
// opened here: its fills join it at the next turn of the event loop, and it gives no
// menu (and loads nothing) while its form is not loaded.
TEST_F(FormsToolkitMenus, ASharedMenuTakesEveryFillWithoutOpening) {
    MenuForm form;
    EXPECT_EQ(form.mnuTray.SharedSubmenu(), nullptr);
    EXPECT_FALSE(form.IsLoaded()) << "asking loads nothing";
    form.Load();
    QMenu* tray = form.mnuTray.SharedSubmenu();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "Folder", "-", "Show Main"}));
    form.mnuFolder.SetItems({"a", "b", "c"}, {"/t/a.txt", "/t/b.txt", "/t/c.txt"});
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "a", "b", "c", "-", "Show Main"}));
    form.mnuFolder.Unload(2);
    form.mnuFolder.SetItems({"x", "y"}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "x", "y", "-", "Show Main"}));
    tray->actions()[3]->trigger();
    EXPECT_EQ(form.clicks, std::vector<QString>{"Folder 1"});
    form.Unload();
    QCoreApplication::processEvents();
    form.Load();
    QMenu* again = form.mnuTray.SharedSubmenu();
    ASSERT_NE(again, nullptr) << "a reloaded form gives its new menu";
    form.mnuFolder.SetItems({"p", "q"}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries(again), (QStringList{"Quit", "-", "p", "q", "-", "Show Main"}));
    form.Unload();
}

// Counts the actions a menu gets or loses (`kind`: ActionAdded or ActionRemoved) while
// it is open, or at any time: each one is an event, and makes an open menu lay itself
// out anew, measuring every entry it holds.
class OpenMenuChanges : public QObject {
public:
    OpenMenuChanges(QMenu* menu, QEvent::Type kind, bool openOnly = true)
        : menu_(menu), kind_(kind), openOnly_(openOnly) {
        menu->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == kind_ && (menu_->isVisible() || !openOnly_)) ++count;
        return false;
    }

private:
    QMenu* menu_;
    QEvent::Type kind_;
    bool openOnly_;
};

// A fill while its menu is open: the menu shows every entry in order at once, laid out
// for them, and lays itself out once for the whole fill rather than once per entry
// (which made a long fill take quadratic time).
TEST_F(FormsToolkitMenus, AFillOfAnOpenMenuJoinsItAtOnce) {
    MenuForm form;
    form.Show();
    QMenu* tray = form.mnuTray.Submenu();
    tray->popup(QPoint(10, 10));
    ASSERT_TRUE(tray->isVisible());
    OpenMenuChanges inserts(tray, QEvent::ActionAdded);
    QStringList captions;
    for (int i = 0; i < 1000; ++i) captions << QStringLiteral("task %1").arg(i);
    form.mnuFolder.SetItems(captions, {});
    const QStringList all = QStringList{"Quit", "-"} + captions + QStringList{"-", "Show Main"};
    EXPECT_EQ(Entries(tray), all);
    EXPECT_LE(inserts.count, 1);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->size(), tray->sizeHint());
    // One element more is one entry more, in its place.
    form.mnuFolder.Load(1000);
    form.mnuFolder[1000].SetCaption("last");
    EXPECT_EQ(Entries(tray).mid(1002, 2), (QStringList{"last", "-"}));
    tray->hide();
    form.Unload();
}

// A form unloaded while its pop-up menu of a thousand entries is open: the menu closes
// and is not laid out once per entry it loses (which took seconds), nor told of each
// entry that goes.
TEST_F(FormsToolkitMenus, UnloadingAFormWhoseMenuIsOpenLaysTheMenuOutNoMore) {
    MenuForm form;
    form.Show();
    QStringList captions;
    for (int i = 0; i < 1000; ++i) captions << QStringLiteral("task %1").arg(i);
    form.mnuFolder.SetItems(captions, {});
    QPointer<QMenu> tray = form.mnuTray.Submenu();
    tray->popup(QPoint(10, 10));
    ASSERT_TRUE(tray->isVisible());
    ASSERT_EQ(Entries(tray).size(), 1004);
    OpenMenuChanges removals(tray, QEvent::ActionRemoved, false);
    form.Unload();
    EXPECT_EQ(removals.count, 0) << "the menu goes with its entries, not one entry at a time";
    EXPECT_TRUE(!tray || !tray->isVisible()) << "the menu of a form that went is closed";
    forms::DoEvents();
    EXPECT_TRUE(!tray) << "the window took the menu with it";
}

// An item's action is made when its menu shows: what was set before then shows on it,
// an item checked once stays checkable, and a click works on an item never shown.
TEST_F(FormsToolkitMenus, ItemsSetBeforeTheirMenuShowsKeepEverySetting) {
    MenuForm form;
    form.Load();
    form.mnuFolder.Load(1);
    form.mnuFolder[1].SetCaption("Second");
    form.mnuFolder[1].SetChecked(true);
    form.mnuFolder[1].SetChecked(false);
    form.mnuFolder[1].SetEnabled(false);
    form.mnuFolder.Load(2);  // copies the lowest element's settings
    form.mnuFolder[2].SetVisible(false);
    form.mnuFolder[0].PerformClick();
    EXPECT_EQ(form.clicks, std::vector<QString>{"Folder 0"});

    QMenu* tray = form.mnuTray.Submenu();
    emit tray->aboutToShow();
    QAction* second = form.mnuFolder[1].Action();
    EXPECT_EQ(second->text(), "Second");
    EXPECT_TRUE(second->isCheckable());
    EXPECT_FALSE(second->isChecked());
    EXPECT_FALSE(second->isEnabled());
    QAction* third = form.mnuFolder[2].Action();
    EXPECT_EQ(third->text(), "Folder");
    EXPECT_FALSE(third->isCheckable()) << "the copy is of settings, not of the action's past";
    EXPECT_FALSE(third->isVisible());
    EXPECT_EQ(Entries(tray), (QStringList{"Quit", "-", "Folder", "Second", "-", "Show Main"}));
    form.Unload();
}

TEST_F(FormsToolkitMenus, InvisibleTopLevelMenuPopsUpAndRunsTheChosenItem) {
    MenuForm form;
    form.Load();
    std::vector<forms::Menu*> popped;
    forms::SetPopupMenuSeam([&](forms::Menu& menu) {
        popped.push_back(&menu);
        menu.Items().front()->PerformClick();  // Quit
    });
    form.PopupMenu(form.mnuTray);
    EXPECT_EQ(popped, std::vector<forms::Menu*>{&form.mnuTray});
    EXPECT_EQ(form.clicks, std::vector<QString>{"Quit"});
    EXPECT_EQ(ErrorOf([&] { form.PopupMenu(form.mnuQuit); }), 5) << "an item without items of its own";
    form.Unload();
}

TEST_F(FormsToolkitMenus, ItemClickThatUnloadsTheFormIsSafe) {
    MenuForm form;
    form.mnuQuit.OnClick = [&] { form.Unload(); };
    form.Show();
    form.mnuQuit.Action()->trigger();
    EXPECT_FALSE(form.IsLoaded());
    forms::DoEvents();  // the window and its actions go now
}

}  // namespace
