// The application object, the event pump with its hooks, and the screen's pointer.
#include "platform/forms/application.h"
#include "platform/forms/internal.h"
#include "platform/forms/screen.h"
#include "platform/forms/x11.h"
#include "platform/win32/system.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class FormsPlatformChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* v = getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static void Put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

private:
    std::vector<std::optional<std::string>> saved_;
};

// Only the offscreen fallback counts as no display: a platform the user chose, also
// offscreen, is taken as it is.
TEST_F(FormsPlatformChoiceTest, PrefersXAndFallsBackToOffscreenWithoutADisplay) {
    const struct {
        const char *qpa, *display, *wayland, *expected;
        bool noDisplay;
    } cases[] = {
        {nullptr, nullptr, nullptr, "offscreen", true},
        {nullptr, "", "", "offscreen", true},
        {nullptr, ":0", nullptr, "xcb;wayland", false},
        {nullptr, ":0", "wayland-0", "xcb;wayland", false},
        {nullptr, nullptr, "wayland-0", "", false},
        {"offscreen", ":0", nullptr, "", false},
        {"offscreen", nullptr, nullptr, "", false},
        {"wayland", nullptr, nullptr, "", false},
    };
    for (const auto& c : cases) {
        Put("QT_QPA_PLATFORM", c.qpa);
        Put("DISPLAY", c.display);
        Put("WAYLAND_DISPLAY", c.wayland);
        const std::string env =
            std::string(c.qpa ? c.qpa : "-") + " " + (c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-");
        EXPECT_STREQ(forms::PreferredPlatform(), c.expected) << env;
        EXPECT_EQ(forms::NoDisplay(), c.noDisplay) << env;
    }
}

// A mark on the root window of `display`, set by a client that then leaves; whether it is
// still there, asked by another. An X server whose last client leaves resets and forgets it.
bool MarkRoot(const QByteArray& display, bool set) {
    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    bool marked = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_atom_t atom = forms::XAtom(c, "_OPAL_TEST_MARK");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (atom != XCB_ATOM_NONE && set) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8, 1, "1");
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the change has arrived
            marked = true;
        } else if (atom != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* p =
                xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_STRING, 0, 1), nullptr);
            marked = p && xcb_get_property_value_length(p) == 1;
            free(p);
        }
    }
    xcb_disconnect(c);
    return marked;
}

TEST(FormsDisplayTest, TheDisplayCheckLeavesTheServerNoChanceToResetBeforeTheApplicationConnects) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "needs Xvfb";
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted());
    QByteArray number;
    while (!number.contains('\n') && xvfb.waitForReadyRead(10000)) number += xvfb.readAllStandardOutput();
    ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
    const QByteArray display = ":" + number.trimmed();

    QString why;
    EXPECT_TRUE(forms::internal::XDisplayAnswers(display.constData(), why)) << why.toStdString();
    // Were the check's connection gone, this client would be the last to leave, and the
    // reset that follows refuses connections for a moment (the application's among them).
    ASSERT_TRUE(MarkRoot(display, true));
    EXPECT_TRUE(MarkRoot(display, false)) << "the server reset after the check";
    forms::internal::ReleaseDisplayProbe();

    EXPECT_FALSE(forms::internal::XDisplayAnswers(":999", why));
    xvfb.terminate();
    xvfb.waitForFinished();
}

TEST(FormsApplicationTest, CreatesOneApplicationThatOutlivesItsWindows) {
    const bool existedBefore = forms::HasApplication();
    const auto savedSource = win32::InputStateSource();
    QApplication& app = forms::EnsureApplication();
    EXPECT_TRUE(forms::HasApplication());
    EXPECT_EQ(&forms::EnsureApplication(), &app);
    EXPECT_FALSE(app.quitOnLastWindowClosed());
    if (!existedBefore) {
        // Created here: the pump's callers learn that input may be waiting.
        EXPECT_EQ(win32::GetInputState(), win32::TRUE);
        EXPECT_EQ(win32::MsgWaitForMultipleObjects(0, nullptr, win32::FALSE, 5000, 0xBF), win32::WAIT_OBJECT_0);
    }
    win32::SetInputStateSource(savedSource);
}

TEST(FormsDoEventsTest, RunsPostedWorkDeferredDeletesAndHooks) {
    forms::EnsureApplication();
    int timerRuns = 0, hookRuns = 0;
    QTimer::singleShot(0, [&] { ++timerRuns; });
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    const int id = forms::AddPumpHook([&] { ++hookRuns; });
    forms::DoEvents();
    EXPECT_EQ(timerRuns, 1);
    EXPECT_TRUE(doomed.isNull());
    EXPECT_EQ(hookRuns, 1);
    forms::DoEvents();
    EXPECT_EQ(hookRuns, 2);
    forms::RemovePumpHook(id);
    forms::DoEvents();
    EXPECT_EQ(hookRuns, 2);
    forms::RemovePumpHook(id);  // removing twice is harmless
}

TEST(FormsDoEventsTest, HooksMayPumpAddAndRemoveHooksWhileTheyRun) {
    forms::EnsureApplication();
    int outer = 0, added = 0, second = 0;
    int secondId = 0, addedId = 0;
    int outerId = 0;
    outerId = forms::AddPumpHook([&] {
        ++outer;
        forms::DoEvents();  // re-entered: this hook does not run inside itself
        if (!addedId) addedId = forms::AddPumpHook([&] { ++added; });
        forms::RemovePumpHook(secondId);
        forms::RemovePumpHook(outerId);  // and it may remove itself
    });
    secondId = forms::AddPumpHook([&] { ++second; });
    forms::DoEvents();
    EXPECT_EQ(outer, 1);
    // The nested pump ran the second hook once; after its removal the outer pass skips it.
    EXPECT_EQ(second, 1);
    forms::DoEvents();
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(added, 1);  // added during the first pass, first run in the second
    forms::RemovePumpHook(addedId);
}

TEST(FormsDoEventsTest, RunsHooksWhetherOrNotAnApplicationExists) {
    int runs = 0;
    const int id = forms::AddPumpHook([&] { ++runs; });
    forms::DoEvents();
    EXPECT_EQ(runs, 1);
    forms::RemovePumpHook(id);
}

Qt::CursorShape TopShape() {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::BitmapCursor;  // BitmapCursor: no override at all
}

// The start-up's pause: a window that wants painting is painted while it lasts, and
// nothing else of the program runs (its timers wait for the next pump, as do the hooks).
TEST(FormsSleepDrawingTest, PaintsDuringThePauseAndRunsNothingElse) {
    forms::EnsureApplication();
    struct Painted : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    } window;
    window.resize(40, 40);
    window.show();
    for (int i = 0; i < 200 && window.paints == 0; ++i) forms::WaitForEvents(50);
    ASSERT_GT(window.paints, 0) << "the window was never painted";
    const int paintsBefore = window.paints;
    bool timerRan = false;
    int hookRuns = 0;
    // Due during the pause (a zero interval would be a posted call, not a timer).
    QTimer::singleShot(1, [&] { timerRan = true; });
    const int hook = forms::AddPumpHook([&] { ++hookRuns; });
    window.update();
    forms::SleepDrawing(30);
    EXPECT_GT(window.paints, paintsBefore) << "the pause paints";
    EXPECT_FALSE(timerRan) << "the pause runs no timer";
    EXPECT_EQ(hookRuns, 0);
    forms::DoEvents();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(hookRuns, 1);
    forms::RemovePumpHook(hook);
}

TEST(FormsScreenTest, MousePointerIsOneEntryOnQtsCursorStack) {
    forms::EnsureApplication();
    forms::ScreenObject& screen = forms::Screen();
    screen.SetMousePointer(forms::vbDefault);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    screen.SetMousePointer(forms::vbHourglass);
    EXPECT_EQ(screen.MousePointer(), 11);
    EXPECT_EQ(TopShape(), Qt::WaitCursor);
    screen.SetMousePointer(forms::vbHourglass);
    screen.SetMousePointer(forms::vbArrowHourglass);
    EXPECT_EQ(screen.MousePointer(), 13);
    EXPECT_EQ(TopShape(), Qt::BusyCursor);
    screen.SetMousePointer(forms::vbDefault);
    EXPECT_EQ(screen.MousePointer(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);  // one restore took it all away
}

TEST(FormsScreenTest, RestoringTwiceLeavesOtherOverridesAlone) {
    forms::EnsureApplication();
    forms::ScreenObject& screen = forms::Screen();
    screen.SetMousePointer(forms::vbDefault);
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));  // somebody else's
    screen.SetMousePointer(forms::vbHourglass);
    EXPECT_EQ(TopShape(), Qt::WaitCursor);
    screen.SetMousePointer(forms::vbDefault);
    screen.SetMousePointer(forms::vbDefault);
    EXPECT_EQ(TopShape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
