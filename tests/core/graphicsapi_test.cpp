// Window metrics in twips, the drop-down height, topmost, window locking, the rotated
// copy and rotated text on real picture boxes, and the screen capture.
#include "core/graphicsapi.h"

#include "core/modfw.h"
#include "platform/win32/user/gdi.h"
#include "platform/win32/user/user.h"
#include "tests/platform/forms_toolkit_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <numbers>

// Reaches the private RotatePoint.
struct GraphicsAPIProbe {
    // All four arguments are forwarded unchanged, so pt is the very record the test inspects
    // afterwards.
    static win32::POINTAPI RotatePoint(int32_t cx, int32_t cy, win32::POINTAPI& pt, double angle) {
        return modFW::GraphicsAPI().RotatePoint(cx, cy, pt, angle);
    }
};

namespace {

using forms_toolkit_test::ToolkitTest;

// The form is laid out in twips. At 96 dpi, 15 twips make one pixel, so each 1500-twip picture box
// is 100 px square and the two boxes sit side by side.
class frmDrawing : public forms::Form {
public:
    frmDrawing() : Form("frmDrawing") {}
    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuQuit{mnuFile, "mnuQuit"};
    forms::PictureBox picSrc{*this, "picSrc"};
    forms::PictureBox picDest{*this, "picDest"};
    forms::ComboBox Combo1{*this, "Combo1"};

protected:
    void Design() override {
        // 6000 x 4500 twips make a 400 x 300 px client area at 96 dpi.
        SetClientSize(6000, 4500);
        mnuFile.SetCaption("&File");
        mnuQuit.SetCaption("&Quit");
        // 100 x 100 pixels at 96 dpi, no border: the device context is the whole box.
        picSrc.Move(0, 0, 1500, 1500);
        picSrc.SetBorderStyle(0);
        picDest.Move(1500, 0, 1500, 1500);
        picDest.SetBorderStyle(0);
        // 3000, 300, 1800 and 495 twips make 200, 20, 120 and 33 px, the geometry
        // DropdownShowsTheItemsThatFitAboveTheLimit expects the combo to keep.
        Combo1.Move(3000, 300, 1800, 495);
    }
};

class GraphicsAPITest : public ToolkitTest {
protected:
    // The metric overrides and the window lock are process-wide, so they are cleared before the
    // form is unloaded and the shared objects released, keeping them out of the next test.
    void TearDown() override {
        win32::ClearSystemMetricOverrides();
        win32::LockWindowUpdate(0);
        form.Unload();
        modFW::ReleaseAll();
        ToolkitTest::TearDown();
    }

    cSharedGraphicsAPI& api() { return modFW::GraphicsAPI(); }

    frmDrawing form;
};

// The bounding box of the pixels that hold ink.
QRect InkBounds(const QImage& image) {
    QRect bounds;
    // Each pixel whose alpha exceeds 128 adds a 1x1 rectangle to the union; with no such pixel,
    // the result stays an empty QRect.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Each row overrides one metric in pixels and the dpi, then expects pixels * 1440 / dpi, rounded:
// 19 px at 96 dpi is 285, at 120 dpi 228, and 16 px at 120 dpi is 192.
TEST_F(GraphicsAPITest, MetricsAreTheWindowsPixelsInTwips) {
    struct Row {
        int index;
        int pixels;
        double dpi;
        // A pointer to a member lets one loop check every getter; four different getters all read
        // SM_CXFRAME.
        int32_t (cSharedGraphicsAPI::*member)(forms::Form&);
        int32_t twips;
    };
    const Row rows[] = {
        {win32::SM_CYCAPTION, 19, 96, &cSharedGraphicsAPI::WindowTitleHeight, 285},
        {win32::SM_CYMENU, 19, 96, &cSharedGraphicsAPI::WindowMenuHeight, 285},
        {win32::SM_CYCAPTION, 19, 120, &cSharedGraphicsAPI::WindowTitleHeight, 228},
        {win32::SM_CYHSCROLL, 17, 96, &cSharedGraphicsAPI::hScrollBarHeight, 255},
        {win32::SM_CXVSCROLL, 16, 120, &cSharedGraphicsAPI::vScrollBarWidth, 192},
        {win32::SM_CXFRAME, 4, 96, &cSharedGraphicsAPI::hWindowFrameWidth, 60},
        {win32::SM_CXFRAME, 4, 96, &cSharedGraphicsAPI::FrameThickness, 60},
        {win32::SM_CXFRAME, 4, 96, &cSharedGraphicsAPI::BorderThickness, 60},
        {win32::SM_CXFRAME, 4, 96, &cSharedGraphicsAPI::WindowFrameWidth, 60},
        // 7 pixels at 144 dpi are 70 twips; at 130 dpi 77.54 rounds to 78.
        {win32::SM_CYCAPTION, 7, 144, &cSharedGraphicsAPI::WindowTitleHeight, 70},
        {win32::SM_CYCAPTION, 7, 130, &cSharedGraphicsAPI::WindowTitleHeight, 78},
    };
    for (const Row& row : rows) {
        win32::OverrideSystemMetric(row.index, row.pixels);
        forms::SetDpiOverride(row.dpi, row.dpi);
        EXPECT_EQ((api().*row.member)(form), row.twips) << "metric " << row.index << " at " << row.dpi << " dpi";
        // Cleared after every row so the next row sees only its own override.
        win32::ClearSystemMetricOverrides();
    }
}

// Without overrides, the getters measure the real window; the factor 15 is the twips per pixel at
// 96 dpi.
TEST_F(GraphicsAPITest, MetricsMeasureTheRealWindow) {
    form.Load();
    // The menu height is already positive after Load, before the form is shown.
    EXPECT_GT(api().WindowMenuHeight(form), 0) << "a window sizes its layout while still hidden";
    EXPECT_GT(api().WindowTitleHeight(form), 0);
    form.Show();
    EXPECT_EQ(api().WindowTitleHeight(form), form.CaptionHeightPixels() * 15);
    ASSERT_GT(form.MenuBarHeightPixels(), 0);
    EXPECT_EQ(api().WindowMenuHeight(form), form.MenuBarHeightPixels() * 15);
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_EQ(api().hScrollBarHeight(form), extent * 15);
    EXPECT_EQ(api().vScrollBarWidth(form), extent * 15);
    EXPECT_EQ(api().hWindowFrameWidth(form), form.BorderWidthPixels() * 15);
}

// The caption in twips is compared with an allowance of 276. 18 px at 96 dpi (270) and 23 px at
// 120 dpi (276) add nothing, while 19 px at 96 dpi (285) adds 285 - 276 = 9.
TEST_F(GraphicsAPITest, AdjustWindowHeightGrowsOnlyPastTheAllowance) {
    struct Row {
        int caption;
        double dpi;
        double growth;
    };
    // 18 px at 96 dpi: 270; 23 px at 120 dpi: exactly 276; 19 px at 96 dpi: 285.
    for (const Row& row : {Row{18, 96, 0}, Row{23, 120, 0}, Row{19, 96, 9}}) {
        forms::SetDpiOverride(row.dpi, row.dpi);
        win32::OverrideSystemMetric(win32::SM_CYCAPTION, row.caption);
        form.SetHeight(3600);
        api().AdjustWindowHeight(form);
        EXPECT_DOUBLE_EQ(form.Height(), 3600 + row.growth) << row.caption << " px at " << row.dpi << " dpi";
    }
}

TEST_F(GraphicsAPITest, DropdownShowsTheItemsThatFitAboveTheLimit) {
    // The box is 33 px high, so an item is 25 px, 375 twips; the list starts at 795.
    struct Row {
        int items;
        int rowsOfRoom;
        int shown;
    };
    // Eight items leave the count at its 10. With more items, the count becomes the items that
    // fit, capped at the item count: 30 items with room for 4 show 4, and 12 items with room for
    // 20 show 12.
    const Row rows[] = {{8, 3, 10}, {30, 10, 10}, {30, 4, 4}, {12, 20, 12}, {9, 1, 1}};
    for (const Row& row : rows) {
        form.Combo1.Clear();
        auto* combo = static_cast<QComboBox*>(form.Combo1.Widget());
        combo->setMaxVisibleItems(10);
        for (int i = 0; i < row.items; ++i) form.Combo1.AddItem(QString("item %1").arg(i));
        // The limit leaves room for rowsOfRoom whole items plus 100 twips, less than another
        // 375-twip item.
        const int16_t limit = static_cast<int16_t>(795 + row.rowsOfRoom * 375 + 100);
        api().SetDropdownHeight(form, form.Combo1, limit);
        EXPECT_EQ(combo->maxVisibleItems(), row.shown) << row.items << " items, room for " << row.rowsOfRoom;
        EXPECT_EQ(combo->geometry(), QRect(200, 20, 120, 33)) << "the box itself keeps its place and size";
    }
}

TEST_F(GraphicsAPITest, DropdownOfABoxOfEightPixelsCannotDivide) {
    for (int i = 0; i < 9; ++i) form.Combo1.AddItem("x");
    form.Combo1.SetHeight(120);  // 8 px
    // An item is the box height less 8 px (33 px gives 25), so an 8 px box gives a 0 px item. The
    // division fails with run-time error 11.
    EXPECT_EQ(forms_toolkit_test::ErrorOf([&] { api().SetDropdownHeight(form, form.Combo1, 4000); }), 11);
}

// Each point is turned about (cx, cy) and rounded. For example, (3, 14) about (3, 4) by -pi/6 lies
// 10 below the centre; it moves 5 right and 8.66 down, giving (8, 12.66), rounded to (8, 13).
TEST_F(GraphicsAPITest, RotatePointTurnsAboutTheCentreToWholePoints) {
    struct Row {
        int cx, cy;
        win32::POINTAPI from;
        double angle;
        win32::POINTAPI to;
    };
    const double pi = std::numbers::pi;
    const Row rows[] = {
        {0, 0, {10, 0}, pi / 2, {0, 10}},
        {5, 5, {10, 5}, pi, {0, 5}},
        {50, 50, {0, 0}, pi / 2, {100, 0}},
        {0, 0, {10, 0}, pi / 4, {7, 7}},  // 7.07 each way
        {3, 4, {3, 14}, -pi / 6, {8, 13}},  // 5 and 8.66 from the centre
    };
    for (const Row& row : rows) {
        win32::POINTAPI pt = row.from;
        const win32::POINTAPI result = GraphicsAPIProbe::RotatePoint(row.cx, row.cy, pt, row.angle);
        EXPECT_EQ(std::pair(result.x, result.y), std::pair(row.to.x, row.to.y));
        EXPECT_EQ(std::pair(pt.x, pt.y), std::pair(row.to.x, row.to.y)) << "the record given is written too";
    }
}

TEST_F(GraphicsAPITest, RotatePictureBoxCopiesTheBoxTurnedAboutItsCentre) {
    // 150 twips are 10 px, so the blue square covers pixels 0 to 9 on a red box.
    form.picSrc.SetBackColor(forms::vbRed);
    form.picSrc.Line(0, 0, 150, 150, forms::vbBlue, forms::vbBoxFilled);  // 10 x 10 px at the top left
    form.picDest.SetBackColor(forms::vbWhite);

    api().RotatePictureBox(form.picSrc, form.picDest, 0);
    QImage copy = form.picDest.Image().copy();
    EXPECT_EQ(copy.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(copy.pixelColor(95, 95), QColor(Qt::red));

    // Cleared so that blue left at (5, 5) by the first copy cannot pass the red check after the
    // turn.
    form.picDest.Cls();
    api().RotatePictureBox(form.picSrc, form.picDest, std::numbers::pi / 2);
    copy = form.picDest.Image().copy();
    // With y growing downward, a turn of pi/2 carries the top left corner to the top right.
    EXPECT_EQ(copy.pixelColor(95, 5), QColor(Qt::blue)) << "the top left corner turns to the top right";
    EXPECT_EQ(copy.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(copy.pixelColor(5, 95), QColor(Qt::red));
    EXPECT_EQ(form.picSrc.Image().pixelColor(5, 5), QColor(Qt::blue)) << "the source is untouched";
}

// The point (750, 750) twips is pixel (50, 50), and the ink's centre must lie within 4 px of it.
// Width against height shows the text's direction; at 45 degrees, the ink is checked to be near
// square instead.
TEST_F(GraphicsAPITest, RotatedTextHasItsMiddleOnThePoint) {
    form.picSrc.SetForeColor(forms::vbBlack);
    struct Row {
        float angle;
        bool upright;  // taller than wide
    };
    for (const Row& row : {Row{0, false}, Row{90, true}, Row{180, false}, Row{45, false}}) {
        form.picSrc.Cls();
        api().DrawCenteredRotatedText(form.picSrc, "WWWWWW", "DejaVu Sans", 750, 750, row.angle, 10);
        const QRect ink = InkBounds(form.picSrc.Image());
        ASSERT_FALSE(ink.isEmpty()) << "no text drawn at " << row.angle;
        EXPECT_NEAR(ink.center().x(), 50, 4) << row.angle;
        EXPECT_NEAR(ink.center().y(), 50, 4) << row.angle;
        if (row.angle == 45) {
            EXPECT_NEAR(ink.width(), ink.height(), 6);
        }
        else EXPECT_EQ(ink.height() > ink.width(), row.upright) << row.angle;
    }
    // At 90 degrees the text runs downward: its first letter is at the top.
    form.picSrc.Cls();
    // The wide W comes first and small dots follow, so whichever end holds the W has the wider
    // ink.
    api().DrawCenteredRotatedText(form.picSrc, "W....", "DejaVu Sans", 750, 750, 90, 10);
    const QImage image = form.picSrc.Image();
    const QRect ink = InkBounds(image);
    // The image is split at the ink's centre row into a top part and a bottom part.
    const QRect topHalf = InkBounds(image.copy(0, 0, 100, ink.center().y()));
    const QRect bottomHalf = InkBounds(image.copy(0, ink.center().y(), 100, 100 - ink.center().y()));
    EXPECT_GT(topHalf.width(), bottomHalf.width());
}

TEST_F(GraphicsAPITest, TopMostOnAndOff) {
    form.Show();
    // Changing a Qt window's flags hides it until it is shown again, so visibility is checked
    // after each switch.
    api().MakeTopMost(form.hWnd());
    EXPECT_TRUE(form.TopMost());
    EXPECT_TRUE(form.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.Window()->isVisible());
    api().MakeNormal(form.hWnd());
    EXPECT_FALSE(form.TopMost());
    EXPECT_FALSE(form.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form.Window()->isVisible());
}

TEST_F(GraphicsAPITest, LockWindowUpdateZeroUnlocks) {
    QWidget* box = form.picSrc.Widget();
    // Locking a window turns off updates on its widget; passing 0 turns them back on and leaves no
    // window recorded as locked.
    api().LockWindowUpdate(form.picSrc.hWnd());
    EXPECT_FALSE(box->updatesEnabled());
    api().LockWindowUpdate(0);
    EXPECT_TRUE(box->updatesEnabled());
    EXPECT_EQ(win32::LockedWindow(), 0);
}

TEST_F(GraphicsAPITest, ScreenBitmapComesThroughTheClipboardAndLeavesItAsItWas) {
    form.Show();
    form.Window()->activateWindow();
    // The wait for activation lets GetScreenBitmap(true) capture this form rather than some other
    // window.
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form.Window(); }));
    QGuiApplication::clipboard()->setText("kept text");

    const QImage screen = api().GetScreenBitmap(false);
    EXPECT_EQ(screen.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept text");

    const QImage window = api().GetScreenBitmap(true);
    // The window capture includes the frame, so its size is the frame geometry rather than the
    // client area.
    EXPECT_EQ(window.size(), form.Window()->frameGeometry().size());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept text");
    // The capture goes through the clipboard and then restores it: the text is back and no image
    // remains.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasImage());
}

TEST_F(GraphicsAPITest, DeviceContextWrappersPassThePlatformResults) {
    // With 0 for every handle, each wrapper returns the platform's 0 unchanged.
    EXPECT_EQ(api().CreateCompatibleDC(0), 0);
    EXPECT_EQ(api().SelectObject(0, 0), 0);
    EXPECT_EQ(api().DeleteDC(0), 0);
    EXPECT_EQ(api().Escape(0, 0, 0, "", nullptr), 0);
    EXPECT_EQ(api().StretchBlt(0, 0, 0, 1, 1, 0, 0, 0, 1, 1, win32::SRCCOPY), 0);
}

TEST_F(GraphicsAPITest, MapWindowPointsAndCursorReachThePlatform) {
    form.Show();
    win32::POINTAPI pt{1, 2};
    api().MapWindowPoints(form.picDest.hWnd(), form.hWnd(), &pt, 1);
    // picDest starts at 1500 twips, which is 100 px in the form, so mapping (1, 2) from it to the
    // form adds 100 to x.
    EXPECT_EQ(std::pair(pt.x, pt.y), std::pair(101, 2));
    win32::POINTAPI cursor{-1, -1};
    // The record passed in is filled with the current cursor position.
    api().GetCursorPos(cursor);
    EXPECT_EQ(QPoint(cursor.x, cursor.y), QCursor::pos());
}

}  // namespace
