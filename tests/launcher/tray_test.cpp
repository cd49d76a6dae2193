// The tray icon's mouse messages, the tray menu, and life without a tray.
#include "tests/launcher/launcher_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>

using namespace launcher_test;

namespace {

using LauncherTray = LauncherTest;

// How the decoder's response to one tray message is classified. Send checks these in a fixed
// order: a popped-up menu wins over a log line, a log line wins over anything the window did, and
// a visible window is then told apart by where it sits.
enum class Outcome { Nothing, NearTray, ShowNormal, Menu, Log };

// One row of the table: the scaling, the message number and what that message must produce once it
// is multiplied into an x value.
struct TrayCase {
    double twipsPerPixel;
    int message;
    Outcome outcome;
    // Compared against the text that follows "Unhandled mouse event: &H" in the log, up to and
    // including its CR LF ending. It is left empty for the other outcomes and is never read for
    // them.
    const char* logged = "";  // the code's hexadecimal digits for Outcome::Log
};

// What each mouse message does at each scaling (x = message number x twips per pixel).
const TrayCase kCases[] = {
    {15, 0x200, Outcome::Nothing},   {15, 0x201, Outcome::NearTray},  {15, 0x202, Outcome::NearTray},
    {15, 0x203, Outcome::ShowNormal}, {15, 0x204, Outcome::Menu},     {15, 0x205, Outcome::Menu},
    {15, 0x206, Outcome::Nothing},   {15, 0x207, Outcome::Log, "6900"}, {15, 0x208, Outcome::Log, "7800"},
    {12, 0x200, Outcome::Nothing},   {12, 0x201, Outcome::NearTray},  {12, 0x202, Outcome::NearTray},
    {12, 0x203, Outcome::ShowNormal}, {12, 0x204, Outcome::Menu},     {12, 0x205, Outcome::Menu},
    {12, 0x206, Outcome::Log, "4800"}, {12, 0x207, Outcome::Log, "5400"},
    {11, 0x200, Outcome::Nothing},   {11, 0x201, Outcome::NearTray},  {11, 0x202, Outcome::NearTray},
    {11, 0x203, Outcome::Log, "2100"}, {11, 0x204, Outcome::Menu},    {11, 0x205, Outcome::Menu},
    {11, 0x206, Outcome::Log, "4200"},
    {10, 0x200, Outcome::Nothing},   {10, 0x201, Outcome::Log, "A00"}, {10, 0x202, Outcome::Log, "1400"},
    {10, 0x203, Outcome::NearTray},  {10, 0x204, Outcome::Menu},      {10, 0x205, Outcome::Log, "3200"},
    {10, 0x206, Outcome::Menu},      {10, 0x207, Outcome::Log, "4600"}, {10, 0x209, Outcome::Nothing},
};

// Fixture for the tests that feed the tray decoder raw x values and classify what each one does to
// the main window.
class TrayDecoder : public LauncherTray {
protected:
    // Loads the form and shows it once before hiding it, so that every case starts from a window
    // that has already been on screen.
    static void Prepare(frmMain& form) {
        form.Load();
        form.Show();
        form.Hide();
    }

    // Sends one x to the icon's window and says what came of it.
    Outcome Send(frmMain& form, float x, QString* logged) {
        // Resets the window before each case: hidden, normal and at 600, 900 twips. A later
        // restore can then be recognised by that exact position, and a near-tray placement by its
        // different one.
        form.Hide();
        form.SetWindowState(forms::vbNormal);
        form.Move(600, 900);
        // Clears popups so that only a menu opened by this one message counts.
        popups.clear();
        // Only the text appended to the log by this message is wanted. This relies on log.txt only
        // growing, since mid(before.size()) drops everything the log held before the call.
        const QString before = QString::fromLatin1(readBytes(path("log.txt")));
        form.TrayIcon.SendMouseMove(0, 0, x, 0);
        const QString added = QString::fromLatin1(readBytes(path("log.txt"))).mid(before.size());
        // A menu is checked first, so a message that both pops up the menu and writes to the log
        // is reported as Menu.
        if (!popups.empty()) return Outcome::Menu;
        if (!added.isEmpty()) {
            *logged = added;
            return Outcome::Log;
        }
        // A hidden window with nothing logged and no menu means the message was ignored.
        if (!form.Visible()) return Outcome::Nothing;
        // Near the tray means the right edge is flush with the screen and the bottom edge sits 500
        // twips above the screen's bottom.
        const bool nearTray = form.Left() == forms::Screen().Width() - form.Width() &&
                              form.Top() == forms::Screen().Height() - form.Height() - 500;
        if (nearTray) return Outcome::NearTray;
        // The window is back in its normal state at the position Send set, so it was restored
        // without being moved.
        const bool restored = form.WindowState() == forms::vbNormal && form.Left() == 600 && form.Top() == 900;
        return restored ? Outcome::ShowNormal : Outcome::Nothing;
    }
};

TEST_F(TrayDecoder, EachMessageAtEachScalingDoesWhatItShould) {
    task("t.txt");
    frmMain form;
    Prepare(form);
    // The form is reused across all rows; Send's reset keeps the rows independent of each other.
    for (const TrayCase& c : kCases) {
        QString logged;
        // For example, 0x201 at 15 twips per pixel gives 513 × 15 = 7695.
        const Outcome outcome = Send(form, static_cast<float>(c.message * c.twipsPerPixel), &logged);
        const std::string where = QStringLiteral("message %1 at %2 twips per pixel")
                                      .arg(c.message, 0, 16)
                                      .arg(c.twipsPerPixel)
                                      .toStdString();
        EXPECT_EQ(outcome, c.outcome) << where;
        // The logged text is checked only for rows that expect Log. Other rows only compare the
        // outcome.
        if (c.outcome == Outcome::Log) {
            EXPECT_TRUE(logged.contains(QStringLiteral("Unhandled mouse event: &H") + c.logged + "\r\n"))
                << where << ": " << logged.toStdString();
        }
    }
}

TEST_F(TrayDecoder, XIsRoundedHalfToEvenAndAnOverflowRestoresTheWindow) {
    task("t.txt");
    frmMain form;
    Prepare(form);
    QString logged;
    // 7695.4 rounds to 7695, which is 0x201 × 15, so it decodes like the 15-twip click-down row.
    EXPECT_EQ(Send(form, 7695.4f, &logged), Outcome::NearTray);
    // 7694.5 lies halfway and rounds to the even 7694, which is not a multiple of 15, so the value
    // is logged instead.
    EXPECT_EQ(Send(form, 7694.5f, &logged), Outcome::Log);  // 7694: k 14
    EXPECT_TRUE(logged.contains("&HE00\r\n")) << logged.toStdString();
    // 7695.5 rounds to the even 7696, not to 7695. The value is therefore logged rather than
    // decoded as a click.
    EXPECT_EQ(Send(form, 7695.5f, &logged), Outcome::Log);  // 7696: k 16
    EXPECT_TRUE(logged.contains("&H1000\r\n")) << logged.toStdString();

    // A double-click restores a minimized window, and so do a click's down and up: a
    // minimized window without a task-bar button would otherwise show nowhere.
    form.Show();
    // Each message starts from a minimized window, so each one must restore it on its own.
    for (int message : {0x203, 0x201, 0x202}) {
        form.SetWindowState(forms::vbMinimized);
        form.TrayIcon.SendMouseMove(0, 0, message * 15, 0);
        EXPECT_EQ(form.WindowState(), forms::vbNormal) << std::hex << message;
        EXPECT_TRUE(form.Visible()) << std::hex << message;
    }
    // The click's window sits near the tray, restored.
    EXPECT_EQ(form.Left(), forms::Screen().Width() - form.Width());
    // Because the last message placed it, the window sits at the near-tray spot, 500 twips above
    // the screen's bottom.
    EXPECT_EQ(form.Top(), forms::Screen().Height() - form.Height() - 500);

    // Beyond a 32-bit number: the decoder's own error, after which the window is normal.
    form.Hide();
    // The window starts hidden and minimized; 3e9 exceeds the 32-bit range, and the window must
    // come out normal but still hidden.
    form.SetWindowState(forms::vbMinimized);
    form.TrayIcon.SendMouseMove(0, 0, 3e9f, 0);
    EXPECT_EQ(form.WindowState(), forms::vbNormal);
    EXPECT_FALSE(form.Visible());
}

// Drives the icon through simulated activations rather than SendMouseMove, so the path from
// activation to decoder is tested as well.
TEST_F(LauncherTray, TheIconsActivationsReachTheDecoder) {
    task("t.txt");
    frmMain form;
    form.Load();
    // The handle names the icon to the simulated activations; the trailing 1 is passed unchanged
    // to each call.
    const int icon = form.TrayIcon.hWnd();
    ASSERT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Trigger, icon, 1));
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.Left(), forms::Screen().Width() - form.Width());
    form.Hide();
    // A context activation pops up mnuTray, recorded by the fixture in popups, and leaves the
    // window hidden.
    ASSERT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Context, icon, 1));
    EXPECT_EQ(popups, std::vector<QString>{"mnuTray"});
    EXPECT_FALSE(form.Visible()) << "the menu belongs to the hidden window";

    // At 10 twips per pixel a click is lost: both of its messages are logged.
    forms::SetDpiOverride(144, 144);
    ASSERT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Trigger, icon, 1));
    EXPECT_FALSE(form.Visible());
    const QString log = QString::fromLatin1(readBytes(path("log.txt")));
    EXPECT_TRUE(log.contains("Unhandled mouse event: &HA00")) << log.toStdString();
    EXPECT_TRUE(log.contains("Unhandled mouse event: &H1400")) << log.toStdString();
}

// onPopup runs while the tray menu is up and clicks an entry there, standing in for the user's
// choice.
TEST_F(LauncherTray, TheTrayMenuRunsTasksShowsTheWindowAndCanBeDismissed) {
    task("a.txt", "/a\r\n");
    task("b.txt", "/b\r\n");
    frmMain form;
    form.Load();
    // mnuFolder[1] is the second task, b.txt, so its command "/b" is expected to be passed on
    // quoted.
    onPopup = [&](forms::Menu&) { form.mnuFolder[1].PerformClick(); };
    form.TrayIcon.SendMouseMove(0, 0, 0x204 * 15, 0);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, "\"/b\"");

    // Dismiss Menu must close the menu without showing the window or starting another shell call.
    onPopup = [&](forms::Menu&) { form.mnuDismiss.PerformClick(); };
    form.TrayIcon.SendMouseMove(0, 0, 0x204 * 15, 0);
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(shellCalls.size(), 1u);

    // Show Main keeps the window's place and restores it from minimized.
    form.Move(700, 800);
    // The window is moved and minimized before Show Main, which must restore it to normal at
    // exactly 700, 800.
    form.SetWindowState(forms::vbMinimized);
    onPopup = [&](forms::Menu&) { form.mnuShow.PerformClick(); };
    form.TrayIcon.SendMouseMove(0, 0, 0x205 * 15, 0);
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.WindowState(), forms::vbNormal);
    EXPECT_EQ(form.Left(), 700);
    EXPECT_EQ(form.Top(), 800);
}

// Task entries show their file names as they are: "&" is no access key there, while the
// program's own captions keep it.
TEST_F(LauncherTray, AnAmpersandInATaskNameShowsAsItself) {
    // Two kinds of name are used: one with a lone "&" and one with an already doubled "&&".
    task("Tom & Jerry.txt", "/tj\r\n");
    task("R&&D.txt", "/rd\r\n");
    frmMain form;
    form.Load();
    ASSERT_EQ(form.mnuFolder.Count(), 2);
    EXPECT_EQ(form.mnuFolder[0].Caption(), "R&&D") << "Caption reads back what was set";
    EXPECT_EQ(form.mnuFolder[1].Caption(), "Tom & Jerry");
    // What a menu shows for a text: "&&" is one "&", a lone "&" marks the next letter.
    EXPECT_EQ(form.mnuFolder[0].Action()->text(), "R&&&&D");
    EXPECT_EQ(form.mnuFolder[1].Action()->text(), "Tom && Jerry");
    EXPECT_EQ(form.mnuShow.Action()->text(), "Show Main");

    onPopup = [&](forms::Menu&) { form.mnuFolder[1].PerformClick(); };
    form.TrayIcon.SendMouseMove(0, 0, 0x204 * 15, 0);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].file, "\"/tj\"");
}

// Uses the real QMenu, so Quit is triggered from a timer that fires while the menu is open.
TEST_F(LauncherTray, QuitChosenInTheRealTrayMenuEndsCleanly) {
    task("t.txt");
    forms::SetPopupMenuSeam({});  // the real menu, popped up from the icon's activation
    frmMain form;
    form.Load();
    const int icon = form.TrayIcon.hWnd();
    // QPointer guards are used because quitting can destroy the menu and the action before the
    // timer's second step runs.
    QPointer<QMenu> menu = form.mnuTray.Submenu();
    QPointer<QAction> quit = form.mnuQuit.Action();
    // Fires 50 ms after the activation opens the menu. It triggers Quit first and then hides the
    // menu, if they still exist, so that the popup returns.
    QTimer::singleShot(50, [&] {
        if (quit) quit->trigger();
        if (menu) menu->hide();
    });
    ASSERT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Context, icon, 1));
    // The unload can finish after the activation returns, so the test waits for it.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !form.IsLoaded(); }));
    // Quitting removes the icon, and the window's height is saved as part of ending.
    EXPECT_EQ(win32::TrayIconOf(icon, 1), nullptr);
    EXPECT_TRUE(settingsText().startsWith("WINHEIGHT, "));
}

// A tray menu far taller than the screen: every entry is within reach and the menu within
// the screen, its order and entries as they were.
TEST_F(LauncherTray, AMenuOfManyTasksStaysOnTheScreenAndReachesItsLastEntries) {
    // A thousand tasks give a menu far taller than any screen.
    constexpr int kTasks = 1000;
    // Zero-padded to four digits, so "task 0000" comes first and "task 0999" last among the tasks.
    for (int i = 0; i < kTasks; ++i) task(QStringLiteral("task %1.txt").arg(i, 4, 10, QChar(u'0')));
    forms::SetPopupMenuSeam({});
    frmMain form;
    form.Load();
    QMenu* menu = form.mnuTray.Submenu();
    const QList<QAction*> entries = menu->actions();
    // Five fixed entries: Quit and a separator at the top, then a separator, Show Main and Dismiss
    // Menu after the tasks. The tasks therefore occupy indices 2 through 1001 of 1005.
    ASSERT_EQ(entries.size(), kTasks + 5);
    EXPECT_EQ(entries.first(), form.mnuQuit.Action());
    EXPECT_EQ(entries.at(2)->text(), "task 0000");
    EXPECT_EQ(entries.at(kTasks + 1)->text(), "task 0999");
    EXPECT_EQ(entries.last(), form.mnuDismiss.Action());

    // Keys as the user presses them in the open menu; what each one reached.
    const auto press = [&](Qt::Key key) {
        // Sent straight to the menu, as the user's key press would reach it.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &event);
    };
    const auto shown = [&](QAction* action) {
        // An entry counts as shown only if its whole geometry lies inside the menu's own
        // rectangle, so an entry scrolled away reads "out of sight".
        return menu->rect().contains(menu->actionGeometry(action)) ? "shown" : "out of sight";
    };
    // Records what the open menu looked like, filled in from inside its event loop.
    struct Seen {
        QRect geometry;
        QRect screen;
        QAction* afterEnd = nullptr;
        const char* lastEntry = "";
        QAction* afterUp = nullptr;
        QAction* afterHome = nullptr;
        const char* firstEntry = "";
    };
    // Opens the menu from the icon, lets `act` work in it, then chooses with `finalKey`.
    const auto openAndPress = [&](const std::function<void(Seen&)>& act, Qt::Key finalKey) {
        // seen is captured by reference. This works because SimulateTrayActivation blocks until
        // the menu closes, so the timer's writes are complete before seen is returned.
        Seen seen;
        // Queued before the activation, this runs inside the menu's loop once the menu is up. A
        // failed ASSERT leaves only this lambda and not the test.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(testing_support::WaitUntil([&] { return menu->isVisible(); }));
            seen.geometry = menu->geometry();
            seen.screen = menu->screen()->availableGeometry();
            act(seen);
            press(finalKey);
        });
        EXPECT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Context, form.TrayIcon.hWnd(), 1));
        return seen;
    };

    const Seen end = openAndPress(
        [&](Seen& seen) {
            // End jumps to Dismiss Menu, the last entry, which must then be scrolled into view.
            press(Qt::Key_End);
            seen.afterEnd = menu->activeAction();
            seen.lastEntry = shown(form.mnuDismiss.Action());
            // One step up from Dismiss Menu is Show Main, which Return then chooses.
            press(Qt::Key_Up);
            seen.afterUp = menu->activeAction();
        },
        Qt::Key_Return);
    EXPECT_TRUE(end.screen.contains(end.geometry)) << "the menu lies inside the screen";
    EXPECT_EQ(end.afterEnd, form.mnuDismiss.Action()) << "End reaches the last entry";
    EXPECT_STREQ(end.lastEntry, "shown");
    EXPECT_EQ(end.afterUp, form.mnuShow.Action());
    EXPECT_TRUE(form.Visible()) << "Show Main was chosen";

    const Seen home = openAndPress(
        [&](Seen& seen) {
            press(Qt::Key_End);
            // Home after End must scroll back and reach Quit, the first entry.
            press(Qt::Key_Home);
            seen.afterHome = menu->activeAction();
            seen.firstEntry = shown(form.mnuQuit.Action());
        },
        Qt::Key_Escape);
    EXPECT_EQ(home.afterHome, form.mnuQuit.Action()) << "and Home the first again";
    EXPECT_STREQ(home.firstEntry, "shown");
    // Escape closes the menu choosing nothing, so Quit never ran.
    EXPECT_TRUE(form.IsLoaded()) << "Esc chose nothing";
}

TEST_F(LauncherTray, TheIconWaitsUntilTheStartUpIsOver) {
    task("t.txt");
    frmMain form;
    // Queued before Load, so the click-down can reach the icon while start-up is still running.
    // The window must stay hidden afterwards.
    QTimer::singleShot(0, [&] { form.TrayIcon.SendMouseMove(0, 0, 0x201 * 15, 0); });
    form.Load();
    EXPECT_FALSE(form.Visible());
}

TEST_F(LauncherTray, WithoutATrayTheWindowStaysOnTheDesktop) {
    task("t.txt", "/t\r\n");
    // The tray is reported missing before Load, so the icon cannot be added.
    win32::SetSystemTrayAvailableForTests(false);
    frmMain form;
    form.Load();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.WindowState(), forms::vbNormal);
    EXPECT_TRUE(rt::App().TaskVisible) << "a minimized window must be found in the task bar";
    EXPECT_TRUE(logText().contains(
        "No system tray took the icon; the main window stays on the desktop in AddTrayIcon of module frmMain"));

    // Resets to normal, applies the action and lets queued events run. It reports whether the
    // window ended up minimized yet still loaded and visible, rather than hidden or unloaded.
    const auto minimizedBy = [&](const std::function<void()>& action) {
        form.SetWindowState(forms::vbNormal);
        action();
        forms::DoEvents();
        return form.IsLoaded() && form.Visible() && form.WindowState() == forms::vbMinimized;
    };
    EXPECT_TRUE(minimizedBy([&] { form.Window()->close(); })) << "the close box";
    EXPECT_TRUE(minimizedBy([&] { form.cmdHide.PerformClick(); })) << "Hide";
    EXPECT_TRUE(minimizedBy([&] { form.cmdRun.PerformClick(); })) << "a task run";
    // cmdDrive[2] is the button captioned C.
    EXPECT_TRUE(minimizedBy([&] { form.cmdDrive[2].PerformClick(); })) << "a drive button";

    // A tray that comes later takes over; one that goes away brings the window back.
    win32::SetSystemTrayAvailableForTests(true);
    // Once a tray exists, the task-bar button goes away and Hide hides the window again.
    EXPECT_FALSE(rt::App().TaskVisible);
    form.cmdHide.PerformClick();
    EXPECT_FALSE(form.Visible());
    // Losing the tray again must show the window, normal, with its task-bar button back.
    win32::SetSystemTrayAvailableForTests(false);
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.WindowState(), forms::vbNormal);
    EXPECT_TRUE(rt::App().TaskVisible);
}

}  // namespace
