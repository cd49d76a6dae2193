// The main window's design and layout, drive buttons, the Help menu, and the splash.
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/layoutcheck.h"

#include "core/graphicsapi.h"
#include "core/modfw.h"
#include "launcher/frmsplash.h"
#include "platform/win32/drives.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <functional>

using namespace launcher_test;

namespace {

using LauncherWindow = LauncherTest;

// Collects each item's caption in menu order; a separator reads as "-".
QStringList Captions(forms::Menu& menu) {
    QStringList captions;
    for (forms::Menu* item : menu.Items()) captions << item->Caption();
    return captions;
}

// Only visible actions of the bar are collected, so the tray menu, which belongs to the bar but is
// hidden, must not appear there.
TEST_F(LauncherWindow, MenusComeInTheirOrderAndTheTrayMenuStaysOutOfTheBar) {
    task("t.txt");
    frmMain form;
    form.Load();
    EXPECT_EQ(form.Caption(), "Opalrun");
    EXPECT_FALSE(form.MaxButton());
    QStringList bar;
    for (QAction* action : form.Window()->menuBar()->actions())
        if (action->isVisible()) bar << action->text();
    EXPECT_EQ(bar, (QStringList{"File", "Help"}));
    EXPECT_EQ(Captions(form.mnuFile), (QStringList{"Rescan", "-", "Quit"}));
    EXPECT_EQ(Captions(form.mnuHelp),
              (QStringList{"About", "Quick start guide", "Check for Update", "-", "Why free?"}));
    EXPECT_EQ(Captions(form.mnuTray), (QStringList{"Quit", "-", "t", "-", "Show Main", "Dismiss Menu"}));
    EXPECT_EQ(form.List1.ToolTipText(), "Double-click a task to run it.");
    EXPECT_EQ(form.cmdRun.ToolTipText(), "Runs the selected task(s).");
}

// Each case sets a width and height and checks what the layout made of them.
TEST_F(LauncherWindow, EveryResizeKeepsTheWidthTheLeastHeightAndPlacesTheDrives) {
    task("t.txt");
    frmMain form;
    form.Load();
    form.Show();
    cSharedGraphicsAPI& metrics = modFW::GraphicsAPI();
    // expectedHeight is the requested height raised to the least height of 2376; drives tells
    // whether Frame1 must be visible at that height.
    const struct {
        double width, height;
        double expectedHeight;
        bool drives;
    } cases[] = {
        {5000, 2376, 2376, false}, {3156, 1000, 2376, false}, {1200, 4000, 4000, false},
        {3156, 8000, 8000, true},  {9000, 8800, 8800, true},   {3156, 3000, 3000, false},
    };
    // Whatever width is asked for, the layout always sets 3156.
    for (const auto& c : cases) {
        form.Move(form.Left(), form.Top(), c.width, c.height);
        const std::string where = QStringLiteral("%1 x %2").arg(c.width).arg(c.height).toStdString();
        EXPECT_EQ(form.Width(), 3156) << where;
        EXPECT_EQ(form.Height(), c.expectedHeight) << where;
        // The room for the list: the window height minus menu bar, title bar and 200 twips.
        const double listHeight =
            c.expectedHeight - metrics.WindowMenuHeight(form) - metrics.WindowTitleHeight(form) - 200;
        EXPECT_LE(form.List1.Height(), listHeight) << where;
        // The list may fall short of that room by less than 400 twips, since it keeps only whole
        // rows.
        EXPECT_GT(form.List1.Height(), listHeight - 400) << where << ": the list keeps whole rows only";
        // Hide is bottom-aligned with the list.
        EXPECT_EQ(form.cmdHide.Top(), form.List1.Top() + form.List1.Height() - form.cmdHide.Height()) << where;
        EXPECT_EQ(form.Frame1.Visible(), c.drives) << where;
        if (c.drives) {
            EXPECT_EQ(form.Frame1.Top(), 1020) << where << ": directly below Delete";
            // Worked out, 2304 − (780 − 684) / 2 = 2304 − 48 = 2256.
            EXPECT_EQ(form.Frame1.Left(), 2304 - (780 - 684) / 2) << where << ": centred under Delete";
        }
    }
}

// A height stored on a bigger screen or at a smaller scale: the window takes the height
// of the screen's available area, and every way of showing it keeps it whole on the
// screen, title bar included.
TEST_F(LauncherWindow, AStoredHeightBeyondTheScreenFitsAndEveryShowKeepsTheWindowOnIt) {
    task("t.txt");
    // A stored height of 20000 twips is meant to exceed the available area; the ASSERT below makes
    // sure it does.
    writeBytes(path("Opalrun.ini"), "WINHEIGHT, 20000 \r\n");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The available area's top and bottom in twips, for example 40 × 15 = 600 for a top of 40
    // pixels at 15 twips per pixel.
    const double top = available.top() * forms::Screen().TwipsPerPixelY();
    const double bottom = (available.top() + available.height()) * forms::Screen().TwipsPerPixelY();
    ASSERT_LT(bottom - top, 20000);
    frmMain form;
    form.Load();
    EXPECT_EQ(form.Height(), bottom - top);
    const struct {
        const char* how;
        std::function<void()> show;
    } shows[] = {
        {"a left click", [&] { form.TrayIcon.SendMouseMove(0, 0, 0x202 * 15, 0); }},
        {"a double-click", [&] { form.TrayIcon.SendMouseMove(0, 0, 0x203 * 15, 0); }},
        {"Show Main", [&] { form.mnuShow.PerformClick(); }},
    };
    // Each way of showing starts hidden at top 4000, where a window as tall as the screen would
    // reach past the bottom, so it must be moved up into the screen.
    for (const auto& s : shows) {
        form.Hide();
        form.Move(600, 4000);
        s.show();
        ASSERT_TRUE(form.Visible()) << s.how;
        EXPECT_GE(form.Top(), top) << s.how;
        EXPECT_LE(form.Top() + form.Height(), bottom) << s.how;
    }
    // With a height of 3000, a top of 4000 already fits on the screen, so Show Main must not move
    // the window.
    form.Hide();
    form.SetHeight(3000);
    form.Move(600, 4000);
    form.mnuShow.PerformClick();
    EXPECT_EQ(form.Top(), 4000) << "a window on the screen stays where it is";
}

TEST_F(LauncherWindow, AUserDragIsCorrectedAndAMinimizedWindowIsLeftAlone) {
    task("t.txt");
    frmMain form;
    form.Load();
    form.Show();
    // resize takes pixels: the 400 × 60 stands for a drag to a size below the limits, and DoEvents
    // lets the correction run.
    form.Window()->resize(400, 60);
    forms::DoEvents();
    EXPECT_EQ(form.Width(), 3156);
    EXPECT_EQ(form.Height(), 2376);

    // No layout while minimized: the list keeps its height until the window is back.
    const double listBefore = form.List1.Height();
    // While minimized, a new height must not trigger a layout.
    form.SetWindowState(forms::vbMinimized);
    form.SetHeight(8000);
    EXPECT_EQ(form.List1.Height(), listBefore) << "no layout while minimized";
    // Restoring applies the stored 8000, so the list grows and the drive frame appears, as it did
    // in the 8000-tall resize case.
    form.SetWindowState(forms::vbNormal);
    EXPECT_EQ(form.Height(), 8000);
    EXPECT_GT(form.List1.Height(), listBefore);
    EXPECT_TRUE(form.Frame1.Visible());
}

// The window manager is told the limits that the layout enforces, so that a drag of the
// frame can only give sizes the layout allows; and the fixed width offers no maximize box.
TEST_F(LauncherWindow, TheWindowManagerIsToldTheLayoutsLimits) {
    task("t.txt");
    frmMain form;
    form.Load();
    form.Show();
    // Compared after conversion to pixels, since the window manager works in pixels while the
    // layout works in twips.
    const QSize least = form.MinimumPixels();
    const QSize most = form.MaximumPixels();
    EXPECT_EQ(least.width(), forms::TwipsToPixelsX(3156));
    EXPECT_EQ(most.width(), least.width()) << "a fixed width";
    EXPECT_EQ(least.height(), forms::TwipsToPixelsY(2376));
    EXPECT_EQ(most.height(), QWIDGETSIZE_MAX) << "any height above the least";
    EXPECT_FALSE(form.Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(LauncherWindow, DriveButtonsFollowTheDrivesThatExist) {
    task("t.txt");
    writeBytes(path("mounts"),
               "/dev/vda / ext4 rw 0 0\n"
               "/dev/sdb1 /media/u/STICK vfat rw 0 0\n");
    // Points drive detection at a file in place of the real mount table; the last line of the test
    // resets it.
    win32::SetMountTableForTests(path("mounts"));
    frmMain form;
    form.Load();
    // Checks that every button carries its letter A through Z and returns the letters of the
    // enabled ones in order.
    const auto enabled = [&] {
        QString letters;
        for (int i = 0; i < 26; ++i) {
            EXPECT_EQ(form.cmdDrive[i].Caption(), QString(QChar(u'A' + i)));
            if (form.cmdDrive[i].Enabled()) letters += form.cmdDrive[i].Caption();
        }
        return letters;
    };
    // The two mounts in the table enable C and D.
    EXPECT_EQ(enabled(), "CD");

    // A drive attached meanwhile is enabled once the window comes from the tray.
    writeBytes(path("mounts"),
               "/dev/vda / ext4 rw 0 0\n"
               "/dev/sdb1 /media/u/STICK vfat rw 0 0\n"
               "/dev/sdc1 /mnt/data ext4 rw 0 0\n");
    // ShowNearTray rereads the drives, so the third mount shows up as E.
    form.ShowNearTray();
    EXPECT_EQ(enabled(), "CDE");

    // Each refresh reads the mount table once, not once per letter.
    int reads = 0;
    const QByteArray table = readBytes(path("mounts"));
    // Counts how many times the mount table is read.
    win32::SetMountSourceForTests([&] {
        ++reads;
        return table;
    });
    form.UpdateDriveButtons();
    EXPECT_EQ(reads, 1);
    form.ShowNearTray();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(enabled(), "CDE");
    // An empty source stops the counting.
    win32::SetMountSourceForTests({});

    // cmdDrive[3] is D. Clicking it hides the window and opens "D:\" quoted, with no further
    // shell-call arguments.
    form.cmdDrive[3].PerformClick();
    EXPECT_FALSE(form.Visible());
    const std::vector<ShellCall> expected{{"\"D:\\\"", std::nullopt, std::nullopt}};
    EXPECT_EQ(shellCalls, expected);
    win32::SetMountTableForTests({});
}

TEST_F(LauncherWindow, HelpOpensTheAboutBoxAndTheTwoPages) {
    task("t.txt");
    // Each page comes from its own host, so the expected links show which host each menu entry
    // used.
    qputenv("OPALRUN_MAKER_HOST", "http://127.0.0.1:9");
    qputenv("OPALRUN_MAKER_SECOND_HOST", "http://127.0.0.2:9");
    frmMain form;
    form.Load();
    form.mnuQuickStart.PerformClick();
    form.mnuWhyFree.PerformClick();
    // Unset right after the clicks, before any ASSERT could leave the test with them still set.
    qunsetenv("OPALRUN_MAKER_HOST");
    qunsetenv("OPALRUN_MAKER_SECOND_HOST");
    ASSERT_EQ(shellCalls.size(), 2u);
    EXPECT_EQ(shellCalls[0].file, "http://127.0.0.1:9/Opalrun_Quickstart.html");
    EXPECT_EQ(shellCalls[0].operation, "open");
    EXPECT_EQ(shellCalls[1].file, "http://127.0.0.2:9/WhyFree.html");

    std::vector<QString> shown;
    // Stands in for the modal loop: it records the box's name and hides it so that the click
    // returns.
    forms::SetModalSeam([&](forms::Form& box) {
        shown.push_back(box.Name());
        box.Hide();
    });
    form.mnuAbout.PerformClick();
    EXPECT_EQ(shown, std::vector<QString>{"fSHAREDAbout"});
    // After the box is hidden, the about box must be unloaded again, leaving only the main window.
    EXPECT_EQ(forms::Forms(), std::vector<forms::Form*>{&form}) << "the about box is unloaded";
}

TEST_F(LauncherWindow, TheSplashTakesItsPicturesSizeAndPlacesItsLabels) {
    frmSplash splash;
    splash.Load();
    const QImage picture = frmSplash::SplashPicture();
    // The splash takes its size from the picture, converted from pixels to twips.
    EXPECT_EQ(splash.Width(), forms::PixelsToTwipsX(picture.width()));
    EXPECT_EQ(splash.Height(), forms::PixelsToTwipsY(picture.height()));
    EXPECT_EQ(splash.BorderStyle(), forms::vbBSNone);
    EXPECT_FALSE(splash.ShowInTaskbar());
    EXPECT_EQ(splash.lblStatus.Caption(), "");
    // The status label sits 80 twips above the bottom; both labels are centred across the width.
    EXPECT_EQ(splash.lblStatus.Top(), splash.ScaleHeight() - splash.lblStatus.Height() - 80);
    EXPECT_EQ(splash.lblStatus.Left(), (splash.ScaleWidth() - splash.lblStatus.Width()) / 2);
    EXPECT_EQ(splash.lblCopyright.Top(), 180);
    EXPECT_EQ(splash.lblCopyright.Left(), (splash.ScaleWidth() - splash.lblCopyright.Width()) / 2);
    for (forms::Label* label : {&splash.lblCopyright, &splash.lblStatus}) {
        EXPECT_EQ(label->ForeColor(), 0x00808000);
        EXPECT_EQ(label->BackStyle(), 0);
        EXPECT_EQ(label->Alignment(), forms::vbCenter);
    }
    // A pixel is sampled a tenth of the way across and halfway down.
    const QColor card = picture.pixelColor(picture.width() / 10, picture.height() / 2);
    EXPECT_LT(card.red(), 40) << "a teal card";
    EXPECT_GT(card.green(), 90);
    EXPECT_NEAR(card.green(), card.blue(), 10);
    splash.Unload();
}

// In this desktop's font every text of the window can be read whole and every control
// lies inside it, the drive buttons shown too; in the fonts of real desktops at scale 1
// and 2 as well.
TEST_F(LauncherWindow, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    // An empty string means the desktop font is usable; otherwise the string explains why it is
    // not, and the test stops.
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    task("t.txt");
    frmMain form;
    form.Load();
    form.Show();
    // 8000 twips tall, so the drive buttons are shown and checked too.
    form.Move(form.Left(), form.Top(), 3156, 8000);
    forms::DoEvents();
    int checked = 0;
    const QStringList problems = testing_support::LayoutProblems(form.ClientWidget(), &checked);
    // At least six widgets must have been checked, so an empty walk of the widgets cannot pass.
    EXPECT_GE(checked, 6);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
}

TEST_F(LauncherWindow, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    // Reruns the test above by name under each desktop font and scale, collecting failures and the
    // fonts that are not installed.
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "LauncherWindow.EveryCaptionFitsAndEveryControlLiesInsideTheWindow", &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    // The skip comes after the failure check, so missing fonts never hide a real failure.
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

}  // namespace
