// The Windows user and graphics calls on real Qt windows, and the screen object's size.
#include "platform/win32/user/gdi.h"
#include "platform/win32/user/user.h"
#include "tests/platform/forms_toolkit_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QStyle>

namespace {

using forms_toolkit_test::ToolkitTest;

// A 4500 × 3000 twip form holding a menu, two picture boxes and a combo box, all placed in twips.
// At 15 twips per pixel, Picture1 sits at 20, 10 and Picture2 at 140, 10 pixels, each 100 pixels
// square, and the combo box is 33 pixels high.
class frmPlain : public forms::Form {
public:
    // The name parameter lets the fixture hold a second, separate instance of this form.
    explicit frmPlain(QString name = "frmPlain") : Form(std::move(name)) {}
    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuQuit{mnuFile, "mnuQuit"};
    forms::PictureBox Picture1{*this, "Picture1"};
    forms::PictureBox Picture2{*this, "Picture2"};
    forms::ComboBox Combo1{*this, "Combo1"};

protected:
    void Design() override {
        SetClientSize(4500, 3000);
        mnuFile.SetCaption("&File");
        mnuQuit.SetCaption("&Quit");
        Picture1.Move(300, 150, 1500, 1500);
        Picture2.Move(2100, 150, 1500, 1500);
        Combo1.Move(300, 1800, 1500, 495);
    }
};

class Win32UserTest : public ToolkitTest {
protected:
    // Metric overrides and the window lock are not tied to either form, so both are taken back
    // before the forms unload. LockWindowUpdate(0) releases whatever lock a test left behind.
    void TearDown() override {
        win32::ClearSystemMetricOverrides();
        win32::LockWindowUpdate(0);
        form.Unload();
        other.Unload();
        ToolkitTest::TearDown();
    }

    frmPlain form;
    frmPlain other{"frmOther"};
};

// With no form loaded, metrics come from the primary screen and the application's style. Both
// scroll bar metrics share the style's single extent, and an index the code does not know yields
// 0.
TEST_F(Win32UserTest, MetricsComeFromTheScreenTheStyleAndTheWindow) {
    forms::EnsureApplication();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CXSCREEN), screen.width());
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYSCREEN), screen.height());
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CXVSCROLL), extent);
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYHSCROLL), extent);
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYCAPTION), QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight))
        << "no form loaded: the style's title bar";
    EXPECT_GT(win32::GetSystemMetrics(win32::SM_CYMENU), 0) << "a menu bar has a height even where none is shown";
    EXPECT_EQ(win32::GetSystemMetrics(12345), 0);

    form.Show();
    // Once a form is shown, the per-window caption and frame metrics are that form's own, even
    // when the handle given belongs to one of its controls.
    EXPECT_EQ(win32::GetSystemMetricsForWindow(win32::SM_CYCAPTION, form.hWnd()), form.CaptionHeightPixels());
    EXPECT_EQ(win32::GetSystemMetricsForWindow(win32::SM_CYCAPTION, form.Picture1.hWnd()), form.CaptionHeightPixels())
        << "a control's window measures its form";
    EXPECT_EQ(win32::GetSystemMetricsForWindow(win32::SM_CXFRAME, form.hWnd()), form.BorderWidthPixels());
}

// SM_CYMENU follows whichever form is active. The larger font on other makes its menu bar taller,
// so the two values tell the forms apart.
TEST_F(Win32UserTest, GetSystemMetricsMeasuresTheActiveForm) {
    other.SetFontSize(24);  // a taller menu bar
    form.Show();
    other.Show();
    ASSERT_NE(form.MenuBarHeightPixels(), other.MenuBarHeightPixels());
    for (frmPlain* active : {&other, &form}) {
        active->Window()->activateWindow();
        // Activation is asynchronous, so the metric is read only after the form is known to be
        // active.
        ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == active->Window(); }));
        EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYMENU), active->MenuBarHeightPixels()) << active->Name().toStdString();
    }
}

// An override answers both the plain call and the per-window call. Passing nullopt removes it, and
// the window's own value comes back.
TEST_F(Win32UserTest, OverriddenMetricsWinUntilTakenBack) {
    win32::OverrideSystemMetric(win32::SM_CYCAPTION, 19);
    EXPECT_EQ(win32::GetSystemMetrics(win32::SM_CYCAPTION), 19);
    EXPECT_EQ(win32::GetSystemMetricsForWindow(win32::SM_CYCAPTION, form.hWnd()), 19);
    win32::OverrideSystemMetric(win32::SM_CYCAPTION, std::nullopt);
    EXPECT_EQ(win32::GetSystemMetricsForWindow(win32::SM_CYCAPTION, form.hWnd()), form.CaptionHeightPixels());
}

// Only one window may be locked at a time: a second lock fails and leaves its window updating, and
// LockWindowUpdate(0) releases the lock and turns updates back on. A handle that names no window
// fails with ERROR_INVALID_WINDOW_HANDLE.
TEST_F(Win32UserTest, LockWindowUpdateHoldsOneWindowAtATime) {
    QWidget* one = form.Picture1.Widget();
    QWidget* two = form.Picture2.Widget();
    EXPECT_EQ(win32::LockWindowUpdate(form.Picture1.hWnd()), win32::TRUE);
    EXPECT_FALSE(one->updatesEnabled());
    EXPECT_EQ(win32::LockedWindow(), form.Picture1.hWnd());
    EXPECT_EQ(win32::LockWindowUpdate(form.Picture2.hWnd()), win32::FALSE) << "one is locked already";
    EXPECT_TRUE(two->updatesEnabled());

    EXPECT_EQ(win32::LockWindowUpdate(0), win32::TRUE);
    EXPECT_TRUE(one->updatesEnabled());
    EXPECT_EQ(win32::LockWindowUpdate(form.Picture2.hWnd()), win32::TRUE);
    EXPECT_FALSE(two->updatesEnabled());
    win32::LockWindowUpdate(0);

    // Clearing the error first ensures the value read next was set by this call.
    win32::SetLastError(0);
    EXPECT_EQ(win32::LockWindowUpdate(0x7FFFFFF0), win32::FALSE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_WINDOW_HANDLE);
}

// Unloading the form that holds the locked window ends the lock, so a window of another form can
// then take it.
TEST_F(Win32UserTest, ALockEndsWithItsWindow) {
    win32::LockWindowUpdate(form.Picture1.hWnd());
    form.Unload();
    EXPECT_EQ(win32::LockedWindow(), 0);
    EXPECT_EQ(win32::LockWindowUpdate(other.Picture1.hWnd()), win32::TRUE);
}

// HWND_TOPMOST and HWND_NOTOPMOST set and clear both the form's TopMost and the window's
// stay-on-top flag. SWP_NOMOVE and SWP_NOSIZE leave position and size alone.
TEST_F(Win32UserTest, SetWindowPosPlacesAndStacks) {
    form.Show();
    EXPECT_EQ(win32::SetWindowPos(form.hWnd(), win32::HWND_TOPMOST, 0, 0, 0, 0, win32::SWP_NOMOVE | win32::SWP_NOSIZE),
              win32::TRUE);
    EXPECT_TRUE(form.TopMost());
    EXPECT_TRUE(form.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    win32::SetWindowPos(form.hWnd(), win32::HWND_NOTOPMOST, 0, 0, 0, 0, win32::SWP_NOMOVE | win32::SWP_NOSIZE);
    EXPECT_FALSE(form.TopMost());

    // Pixel positions on the form become twips: 40 × 15 = 600 and 60 × 15 = 900.
    win32::SetWindowPos(form.hWnd(), 0, 40, 60, 0, 0, win32::SWP_NOSIZE | win32::SWP_NOZORDER);
    EXPECT_DOUBLE_EQ(form.Left(), 600);
    EXPECT_DOUBLE_EQ(form.Top(), 900);
    // A control's window takes the pixel rectangle as given, and its width reads back in twips: 30
    // × 15 = 450.
    win32::SetWindowPos(form.Picture1.hWnd(), 0, 10, 20, 30, 40, win32::SWP_NOZORDER);
    EXPECT_EQ(form.Picture1.Widget()->geometry(), QRect(10, 20, 30, 40));
    EXPECT_DOUBLE_EQ(form.Picture1.Width(), 450) << "the control reads its new size";

    win32::SetLastError(0);
    EXPECT_EQ(win32::SetWindowPos(0x7FFFFFF0, win32::HWND_TOPMOST, 0, 0, 0, 0, 3), win32::FALSE);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_WINDOW_HANDLE);
}

// The combo box keeps its own 33-pixel height. Whatever height MoveWindow gives beyond that sets
// how many list rows show.
TEST_F(Win32UserTest, MoveWindowGivesAComboBoxTheRestAsItsList) {
    auto* combo = static_cast<QComboBox*>(form.Combo1.Widget());
    // A 33 px box has rows of 25 px: 33 + 2 + 6 rows.
    EXPECT_EQ(win32::MoveWindow(form.Combo1.hWnd(), 20, 120, 100, 33 + 2 + 6 * 25, win32::FALSE), win32::TRUE);
    EXPECT_EQ(combo->maxVisibleItems(), 6);
    EXPECT_EQ(combo->geometry(), QRect(20, 120, 100, 33));
    // 10 pixels leaves no room for a row, yet the list still keeps one.
    win32::MoveWindow(form.Combo1.hWnd(), 20, 120, 100, 10, win32::TRUE);
    EXPECT_EQ(combo->maxVisibleItems(), 1) << "at least one row";

    // Any other control's window takes the rectangle as given, while a handle that names no window
    // fails.
    win32::MoveWindow(form.Picture1.hWnd(), 1, 2, 3, 4, win32::TRUE);
    EXPECT_EQ(form.Picture1.Widget()->geometry(), QRect(1, 2, 3, 4));
    EXPECT_EQ(win32::MoveWindow(0x7FFFFFF0, 0, 0, 1, 1, win32::TRUE), win32::FALSE);
}

TEST_F(Win32UserTest, MapWindowPointsShiftsBetweenClientAreas) {
    form.Show();
    win32::POINTAPI points[2] = {{0, 0}, {5, 7}};
    // Picture1 sits at 20, 10 of the form's inner area, Picture2 at 140, 10.
    const int shift = win32::MapWindowPoints(form.Picture1.hWnd(), form.Picture2.hWnd(), points, 2);
    // Each point moves by 20 − 140 = −120 across and 10 − 10 = 0 down, so (5, 7) becomes (−115,
    // 7).
    EXPECT_EQ(std::pair(points[0].x, points[0].y), std::pair(-120, 0));
    EXPECT_EQ(std::pair(points[1].x, points[1].y), std::pair(-115, 7));
    // −120 as a 16-bit word is 65536 − 120 = 0xFF88, and that word is not sign-extended into the
    // int.
    EXPECT_EQ(shift, static_cast<int>(0x0000FF88u)) << "-120 in the low word, 0 in the high one";

    // A target of 0 maps into screen coordinates, matching the widget's own mapToGlobal.
    win32::POINTAPI onScreen{0, 0};
    win32::MapWindowPoints(form.Picture1.hWnd(), 0, &onScreen, 1);
    EXPECT_EQ(QPoint(onScreen.x, onScreen.y), form.Picture1.Widget()->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(win32::MapWindowPoints(0x7FFFFFF0, 0, &onScreen, 1), 0);
}

// Print Screen alone copies the whole primary screen. With Alt held, it copies only the active
// window, frame included. Releasing the key alone copies nothing.
TEST_F(Win32UserTest, PrintScreenPutsThePictureOnTheClipboard) {
    form.Picture1.SetBackColor(forms::vbRed);
    form.Show();
    // The form must be active before Alt+Print Screen, because that copy takes the active window.
    form.Window()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Window(); }));
    QGuiApplication::clipboard()->setText("before");

    win32::keybd_event(win32::VK_SNAPSHOT, 0, 0, 0);
    win32::keybd_event(win32::VK_SNAPSHOT, 0, win32::KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QGuiApplication::primaryScreen()->geometry().size());

    win32::keybd_event(win32::VK_MENU, 0, 0, 0);
    win32::keybd_event(win32::VK_SNAPSHOT, 0, 0, 0);
    win32::keybd_event(win32::VK_SNAPSHOT, 0, win32::KEYEVENTF_KEYUP, 0);
    win32::keybd_event(win32::VK_MENU, 0, win32::KEYEVENTF_KEYUP, 0);
    const QImage window = QGuiApplication::clipboard()->image();
    ASSERT_EQ(window.size(), form.Window()->frameGeometry().size());
    // The capture starts at the frame's top-left corner. So the point inside Picture1 is first
    // mapped into the window's client area, then shifted by the client area's offset within the
    // frame.
    const QPoint inside = form.Picture1.Widget()->mapTo(form.Window(), QPoint(10, 10)) +
                          (form.Window()->geometry().topLeft() - form.Window()->frameGeometry().topLeft());
    EXPECT_EQ(window.pixelColor(inside), QColor(Qt::red)) << "the window's own pixels";

    // Text replaces the picture, so a key-up that did capture would leave an image on the
    // clipboard instead.
    QGuiApplication::clipboard()->setText("after");
    win32::keybd_event(win32::VK_SNAPSHOT, 0, win32::KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "after") << "releasing the key takes no picture";
}

// GetDeviceCaps reports 96 by default, then the override's x and y values separately, and 0 for an
// unknown index. Making a context or a font, or drawing with PlgBlt, does nothing and returns 0 or
// FALSE.
TEST_F(Win32UserTest, DeviceCapsTellTheResolutionAndTheContextCallsDoNothing) {
    forms::EnsureApplication();
    EXPECT_EQ(win32::GetDeviceCaps(0, win32::LOGPIXELSY), 96);
    forms::SetDpiOverride(144, 120);
    EXPECT_EQ(win32::GetDeviceCaps(0, win32::LOGPIXELSX), 144);
    EXPECT_EQ(win32::GetDeviceCaps(0, win32::LOGPIXELSY), 120);
    EXPECT_EQ(win32::GetDeviceCaps(0, 8), 0);
    EXPECT_EQ(win32::CreateCompatibleDC(0), 0);
    EXPECT_EQ(win32::CreateFontA(16, 0, 900, 900, 700, 0, 0, 0, 0, 0, 16, 0, 0, "Arial"), 0);
    EXPECT_EQ(win32::PlgBlt(0, nullptr, 0, 0, 0, 10, 10, 0, 0, 0), win32::FALSE);
}

// The screen's size in twips is its pixel size times the twips per pixel on each axis, where twips
// per pixel is 1440 / dpi.
TEST_F(Win32UserTest, ScreenObjectGivesItsSizeInTwips) {
    forms::EnsureApplication();
    const QSize pixels = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_DOUBLE_EQ(forms::Screen().TwipsPerPixelX(), 15);
    EXPECT_DOUBLE_EQ(forms::Screen().Width(), pixels.width() * 15.0);
    EXPECT_DOUBLE_EQ(forms::Screen().Height(), pixels.height() * 15.0);
    // 1440 / 120 = 12 across and 1440 / 144 = 10 down.
    forms::SetDpiOverride(120, 144);
    EXPECT_DOUBLE_EQ(forms::Screen().TwipsPerPixelX(), 12);
    EXPECT_DOUBLE_EQ(forms::Screen().TwipsPerPixelY(), 10);
    EXPECT_DOUBLE_EQ(forms::Screen().Width(), pixels.width() * 12.0);
    EXPECT_DOUBLE_EQ(forms::Screen().Height(), pixels.height() * 10.0);
}

}  // namespace
