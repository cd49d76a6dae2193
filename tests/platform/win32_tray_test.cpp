// The notification-area icon: its record, its life, the tray's availability, and its
// clicks arriving at the icon window's MouseMove as Windows mouse messages.
#include "platform/win32/user/tray.h"

#include <QWidget>  // before the forms headers, which hold widgets in QPointer
#include "tests/platform/forms_toolkit_fixture.h"

#include <QPointer>

namespace {

using forms_toolkit_test::ToolkitTest;

// One call of the box's OnMouseMove handler, with its four arguments kept in the order the handler
// receives them.
struct MouseMove {
    int button;
    int shift;
    float x;
    float y;
};

// The tray record names this form's picture box window as its callback target, so every click the
// tray decodes lands in OnMouseMove. The moves list keeps those calls in arrival order, and tests
// clear it before each activation they check.
class frmTray : public forms::Form {
public:
    frmTray() : Form("frmTray") {
        TrayIcon.OnMouseMove = [this](int button, int shift, float x, float y) {
            moves.push_back({button, shift, x, y});
        };
    }
    forms::PictureBox TrayIcon{*this, "TrayIcon"};
    std::vector<MouseMove> moves;

protected:
    void Design() override { TrayIcon.SetVisible(false); }
};

// Builds a fixed 64-character tip buffer: the text, its NUL, then spaces. For "Opalrun" that is 7
// characters, the NUL and 56 spaces. The tray reads the tip only up to the NUL, so the padding
// never shows.
QString PaddedTip(const QString& text) {
    QString tip = text + QChar(0);
    return tip + QString(64 - tip.size(), ' ');
}

class Win32TrayTest : public ToolkitTest {
protected:
    // The tray is forced to count as available so that NIM_ADD succeeds on any platform. The
    // record each test adds has id 1, names the box's window and asks for WM_MOUSEMOVE as its
    // callback, which is the only message that reaches the box.
    void SetUp() override {
        ToolkitTest::SetUp();
        win32::SetSystemTrayAvailableForTests(true);
        record.cbSize = 88;
        record.hWnd = form.TrayIcon.hWnd();
        record.uID = 1;
        record.uFlags = win32::NIF_MESSAGE | win32::NIF_ICON | win32::NIF_TIP;
        record.uCallbackMessage = win32::WM_MOUSEMOVE;
        record.szTip = PaddedTip("Opalrun");
    }

    // Deleting here covers tests that leave the icon added; where the icon is already gone, the
    // call only returns FALSE. Passing nullopt drops the forced availability, so the next test
    // starts from the platform's own answer.
    void TearDown() override {
        win32::Shell_NotifyIconA(win32::NIM_DELETE, &record);
        win32::SetSystemTrayAvailableForTests(std::nullopt);
        form.Unload();
        ToolkitTest::TearDown();
    }

    frmTray form;
    win32::NOTIFYICONDATA record;
};

// Each activation reason becomes a list of mouse messages, and each message's number arrives as x
// in pixels, converted to twips. Trigger gives two messages, DoubleClick, Context and MiddleClick
// one each, and Unknown none.
TEST_F(Win32TrayTest, ClicksArriveAsMouseMessagesScaledToTwips) {
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        std::vector<int> messages;
    };
    const Row rows[] = {
        {QSystemTrayIcon::Trigger, {513, 514}},
        {QSystemTrayIcon::DoubleClick, {515}},
        {QSystemTrayIcon::Context, {516}},
        {QSystemTrayIcon::MiddleClick, {519}},
        {QSystemTrayIcon::Unknown, {}},
    };
    ASSERT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::TRUE);
    for (double dpi : {96.0, 120.0}) {
        forms::SetDpiOverride(dpi, dpi);
        // A pixel is 1440 / dpi twips: 15 at 96 dpi and 12 at 120. So Trigger's first message,
        // 513, reads as x = 7695 at 96 dpi and 6156 at 120.
        const double twipsPerPixel = 1440 / dpi;
        for (const Row& row : rows) {
            form.moves.clear();
            ASSERT_TRUE(win32::SimulateTrayActivation(row.reason));
            ASSERT_EQ(form.moves.size(), row.messages.size()) << row.reason << " at " << dpi << " dpi";
            for (size_t i = 0; i < row.messages.size(); ++i) {
                EXPECT_FLOAT_EQ(form.moves[i].x, row.messages[i] * twipsPerPixel) << row.reason;
                EXPECT_EQ(form.moves[i].y, 0);
                EXPECT_EQ(form.moves[i].button, forms::vbLeftButton) << "id 1 reads as MK_LBUTTON";
                EXPECT_EQ(form.moves[i].shift, 0);
            }
        }
    }
    // The decoder's own numbers: a left click at 15 and 12 twips per pixel.
    forms::SetDpiOverride(96, 96);
    form.moves.clear();
    win32::SimulateTrayActivation(QSystemTrayIcon::Trigger);
    // Checks the low byte of the twip value: 513 × 15 = 7695, and 7695 & 255 = 15.
    EXPECT_EQ(static_cast<int>(form.moves[0].x) & 255, 15);
    forms::SetDpiOverride(120, 120);
    form.moves.clear();
    win32::SimulateTrayActivation(QSystemTrayIcon::Trigger);
    // Checks the second message, 514, at 12 twips per pixel: 514 × 12 = 6168, and 6168 & 255 = 24.
    EXPECT_EQ(static_cast<int>(form.moves[1].x) & 255, 24);
}

// Qt's tray widget emits the activation inside its own mouse event and may delete itself
// (the tray host went away) while a handler's menu loop runs: nothing runs in there.
TEST_F(Win32TrayTest, AClickIsDeliveredOnlyAfterTheActivationHasReturned) {
    // The handler never runs from inside the activated signal. Deliveries wait for the event loop
    // and then keep the order of the clicks: here Context (516) comes before DoubleClick (515),
    // both at 15 twips per pixel.
    forms::SetDpiOverride(96, 96);
    ASSERT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::TRUE);
    QSystemTrayIcon* icon = win32::TrayIconOf(record.hWnd, 1);
    ASSERT_NE(icon, nullptr);
    // The signal is emitted directly, the same way the tray widget emits it from its own mouse
    // event.
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form.moves.empty()) << "delivered from inside the activation";
    // The queued deliveries run only in this pass of the event loop.
    forms::DoEvents();
    ASSERT_EQ(form.moves.size(), 2u);
    EXPECT_FLOAT_EQ(form.moves[0].x, 516 * 15) << "in the order of the clicks";
    EXPECT_FLOAT_EQ(form.moves[1].x, 515 * 15);
}

TEST_F(Win32TrayTest, TheRecordSetsTheIconsTipAndPicture) {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // IconHandle gives one handle per picture, so converting the same image again returns the same
    // value.
    record.hIcon = win32::IconHandle(red);
    EXPECT_EQ(win32::IconHandle(red), record.hIcon) << "the same picture, the same handle";
    ASSERT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::TRUE);
    QSystemTrayIcon* icon = win32::TrayIconOf(record.hWnd, 1);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), "Opalrun") << "cut at the NUL";
    EXPECT_EQ(icon->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Adding an icon attaches no context menu to it.
    EXPECT_EQ(icon->contextMenu(), nullptr);

    // Sends an 80-character tip with no NUL and NIF_TIP alone, so the picture must stay untouched.
    // The tray keeps only the first 63 characters.
    record.szTip = QString(80, 'x');
    record.uFlags = win32::NIF_TIP;
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_MODIFY, &record), win32::TRUE);
    EXPECT_EQ(icon->toolTip(), QString(63, 'x'));
    EXPECT_EQ(icon->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red)) << "only the tip changed";
}

// Without NIF_ICON, the icon is the program's own. Once the box has a picture, NIF_ICON with a
// zero hIcon takes the box's picture instead.
TEST_F(Win32TrayTest, WithoutAPictureTheIconIsTheBoxsPictureOrTheProgramsIcon) {
    record.uFlags = win32::NIF_MESSAGE | win32::NIF_TIP;
    win32::Shell_NotifyIconA(win32::NIM_ADD, &record);
    EXPECT_EQ(win32::TrayIconOf(record.hWnd, 1)->icon().pixmap(32, 32).toImage(),
              forms::ProgramIcon().pixmap(32, 32).toImage());

    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(Qt::green);
    form.TrayIcon.SetPicture(green);
    record.uFlags = win32::NIF_ICON;
    record.hIcon = 0;
    win32::Shell_NotifyIconA(win32::NIM_MODIFY, &record);
    EXPECT_EQ(win32::TrayIconOf(record.hWnd, 1)->icon().pixmap(32, 32).toImage().pixelColor(16, 16),
              QColor(Qt::green));
}

TEST_F(Win32TrayTest, DeleteHidesAndRemovesTheIcon) {
    win32::Shell_NotifyIconA(win32::NIM_ADD, &record);
    // QPointer turns null when its object is destroyed, so the test can watch the deferred
    // deletion without holding a dangling pointer.
    QPointer<QSystemTrayIcon> icon = win32::TrayIconOf(record.hWnd, 1);
    ASSERT_TRUE(icon);
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_DELETE, &record), win32::TRUE);
    EXPECT_EQ(win32::TrayIconOf(record.hWnd, 1), nullptr);
    ASSERT_TRUE(icon) << "deleted later: it may be the sender of the click being handled";
    EXPECT_FALSE(icon->isVisible());
    forms::DoEvents();
    EXPECT_FALSE(icon) << "gone once events ran";

    // Once deleted, id 1 on this window names no icon. Activation then reports false and delivers
    // nothing, and a second delete or a modify returns FALSE.
    EXPECT_FALSE(win32::SimulateTrayActivation(QSystemTrayIcon::Trigger));
    EXPECT_TRUE(form.moves.empty());
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_DELETE, &record), win32::FALSE);
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_MODIFY, &record), win32::FALSE);
}

// The handler deletes the icon during the first of Trigger's two messages. The second message is
// then dropped, because its icon is gone.
TEST_F(Win32TrayTest, AHandlerMayRemoveTheIconWhileItsClickIsDelivered) {
    form.TrayIcon.OnMouseMove = [this](int, int, float x, float) {
        form.moves.push_back({0, 0, x, 0});
        win32::Shell_NotifyIconA(win32::NIM_DELETE, &record);
    };
    win32::Shell_NotifyIconA(win32::NIM_ADD, &record);
    ASSERT_TRUE(win32::SimulateTrayActivation(QSystemTrayIcon::Trigger));
    EXPECT_EQ(form.moves.size(), 1u) << "the button-up message has no icon left to come from";
    // Lets the icon's deferred deletion run while the form still exists.
    forms::DoEvents();
}

// A second add with the same window and id fails and leaves the first icon as it was. With the
// tray unavailable, add returns FALSE, yet the icon is still made and still delivers clicks.
TEST_F(Win32TrayTest, AddRefusesADuplicateAndReportsAMissingTray) {
    ASSERT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::TRUE);
    record.szTip = PaddedTip("second");
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::FALSE);
    EXPECT_EQ(win32::TrayIconOf(record.hWnd, 1)->toolTip(), "Opalrun") << "the first one stays as it was";
    // Frees id 1 so that the add under an unavailable tray starts with no icon.
    win32::Shell_NotifyIconA(win32::NIM_DELETE, &record);

    win32::SetSystemTrayAvailableForTests(false);
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::FALSE) << "not in a tray";
    ASSERT_NE(win32::TrayIconOf(record.hWnd, 1), nullptr) << "made all the same, for a tray that comes later";
    form.moves.clear();
    win32::SimulateTrayActivation(QSystemTrayIcon::Context);
    EXPECT_EQ(form.moves.size(), 1u);
}

// A callback message other than WM_MOUSEMOVE is never delivered to the box.
TEST_F(Win32TrayTest, OnlyAMouseMoveCallbackReachesTheBox) {
    record.uCallbackMessage = 0x8001;
    win32::Shell_NotifyIconA(win32::NIM_ADD, &record);
    win32::SimulateTrayActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form.moves.empty());
}

// Handlers run only on a real change. SetUp leaves the tray available, the repeated false is not
// heard a second time, and once removed the handler receives no further calls.
TEST_F(Win32TrayTest, HandlersHearEachChangeOfTheTraysAvailability) {
    std::vector<bool> heard;
    const int id = win32::AddSystemTrayHandler([&](bool available) { heard.push_back(available); });
    EXPECT_TRUE(win32::SystemTrayAvailable());
    win32::SetSystemTrayAvailableForTests(false);
    EXPECT_FALSE(win32::SystemTrayAvailable());
    win32::SetSystemTrayAvailableForTests(false);
    win32::SetSystemTrayAvailableForTests(true);
    EXPECT_EQ(heard, (std::vector<bool>{false, true})) << "once per change";

    win32::RemoveSystemTrayHandler(id);
    win32::SetSystemTrayAvailableForTests(false);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Win32TrayTest, AnErrorInAHandlerReachesTheEventBoundary) {
    // The error raised inside the handler is caught at the event boundary and recorded with its
    // number in the fixture's unhandled list.
    const int id = win32::AddSystemTrayHandler([](bool) { rt::Raise(5); });
    win32::SetSystemTrayAvailableForTests(false);
    win32::RemoveSystemTrayHandler(id);
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0].number, 5);
}

TEST_F(Win32TrayTest, OffscreenHasNoRealTray) {
    // Clears the forced value first, so SystemTrayAvailable reports the platform's own answer.
    win32::SetSystemTrayAvailableForTests(std::nullopt);
    if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "only the offscreen platform is known to have none";
    EXPECT_FALSE(win32::SystemTrayAvailable());
    EXPECT_EQ(win32::Shell_NotifyIconA(win32::NIM_ADD, &record), win32::FALSE);
}

}  // namespace
