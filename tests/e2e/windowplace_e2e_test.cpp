// Where the launcher's windows come up under a real window manager: a window of fixed
// size lands where it was placed however the manager's framing races with it, and the
// main window comes up at one place whatever the tray host did before.
#include "tests/e2e/xdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <QtMath>

#include <cmath>
#include <csignal>
#include <tuple>

namespace {

using namespace e2e;

constexpr int kClickAgainMs = 5000;
// How late the tray host comes after the window showed without it: a panel still
// starting at log-in. The race with the window's framing is then the one users meet.
constexpr int kLateTrayMs = 1500;

class WindowPlaceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "openbox", "xwininfo", "xprop"})
            if (!Installed(tool)) GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xwininfo and xprop";
        ASSERT_TRUE(root_.isValid());
        root = QFileInfo(root_.path()).canonicalFilePath();
        ASSERT_TRUE(MakeLauncherFolder(root, "#!/bin/sh\nexit 0\n"));
        WriteAll(root + "/Opalrun/Tasks/daily.txt", "https://example.org/\r\n");
    }
    void TearDown() override {
        if (launcher.state() == QProcess::NotRunning) return;
        launcher.kill();
        launcher.waitForFinished(5000);
    }

    QString program() const { return root + "/Opalrun/opalrun"; }

    // Starts the launcher on the display at this scale; false when its start-up did not end.
    bool StartLauncher(const QString& scaleFactor) {
        scale = scaleFactor.toDouble();
        launcher.setProcessEnvironment(LauncherEnvironment(root, display.display, scaleFactor));
        launcher.start(program(), {});
        if (!launcher.waitForStarted(kGuardMs)) return false;
        return ErrorsUntilStartedUp(launcher).contains("opalrun: start-up-done");
    }

    // The program's mapped windows other than the icon docked in the tray.
    QStringList Shown() const { return ShownWindows(display.display); }
    // Left clicks on the icon, once it has docked, until a window shows; that window ("" when none did).
    QString ShowByIcon() {
        const QMap<QString, int> icon = DockedIcon(display.display, screenHeight);
        return icon.isEmpty() ? QString() : ClickIconUntilShown(icon, "1", display.display);
    }
    // Run in the main window, which opens the task and hides the window: 2646 twips from
    // the inner left edge, 13 pixels below a menu bar of about 22.
    bool RunAndHide(const QMap<QString, int>& main) {
        Output("xdotool",
               {"mousemove", QString::number(main["X"] + qRound(2646 / 15.0 * scale)),
                QString::number(main["Y"] + qRound(35 * scale)), "click", "1"},
               display.display);
        return Eventually([&] { return Shown().isEmpty(); });
    }
    // Ends the launcher as a logout does.
    bool EndLauncher() {
        ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
        return launcher.waitForFinished(kGuardMs);
    }

    QTemporaryDir root_;
    QString root;
    TrayDisplay display;
    QProcess launcher;
    int screenHeight = 800;
    double scale = 1;
};

// A window of fixed size (the about box, centred on the screen) opened again and again
// from the main window's Help menu: every time its frame is where it was placed.
class FixedSizeWindows : public WindowPlaceEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixedSizeWindows, ComeUpWhereTheyArePlacedEveryTime) {
    ASSERT_TRUE(display.Start(true, true, "1280x800x24")) << display.failure.toStdString();
    ASSERT_TRUE(StartLauncher(GetParam()));
    const QString main = ShowByIcon();
    ASSERT_FALSE(main.isEmpty()) << "a left click shows the window";
    const QMap<QString, int> m = SettledGeometry(main, display.display);
    constexpr int kShows = 12;
    int misplaced = 0;
    for (int n = 1; n <= kShows; ++n) {
        SCOPED_TRACE(n);
        // Help, the second title of the menu bar, then its first entry.
        QString about;
        QElapsedTimer sinceClick;
        ASSERT_TRUE(Eventually([&] {
            if (!sinceClick.isValid() || sinceClick.elapsed() > kClickAgainMs) {
                Output("xdotool", {"mousemove", QString::number(m["X"] + qRound(48 * scale)),
                                   QString::number(m["Y"] + qRound(10 * scale)), "click", "1"},
                       display.display);
                QThread::msleep(300);
                Output("xdotool", {"key", "Down", "Return"}, display.display);
                sinceClick.start();
            }
            for (const QString& id : Shown())
                if (id != main && Output("xdotool", {"getwindowname", id}, display.display).trimmed().startsWith("About"))
                    about = id;
            return !about.isEmpty();
        })) << "Help > About shows the about box";
        const QMap<QString, int> g = SettledGeometry(about, display.display);
        const QList<int> frame = FrameExtents(about, display.display);
        ASSERT_EQ(frame.size(), 4);
        // Centred on the screen, in device pixels, within the rounding of the scale.
        const int left = g["X"] - frame[0], top = g["Y"] - frame[2];
        const int width = g["WIDTH"] + frame[0] + frame[1], height = g["HEIGHT"] + frame[2] + frame[3];
        const int slack = qCeil(2 * scale);
        const bool centred = std::abs(left - (1280 - width) / 2) <= slack && std::abs(top - (800 - height) / 2) <= slack;
        if (!centred) ++misplaced;
        EXPECT_TRUE(centred) << "frame " << left << "," << top << " " << width << "x" << height;
        Output("xdotool", {"windowactivate", "--sync", about, "key", "alt+F4"}, display.display);
        ASSERT_TRUE(Eventually([&] { return !Shown().contains(about); })) << "Alt+F4 closes it";
    }
    EXPECT_EQ(misplaced, 0) << "of " << kShows;
    EXPECT_TRUE(EndLauncher());
}

INSTANTIATE_TEST_SUITE_P(Scales, FixedSizeWindows, ::testing::Values("1", "2"));

// The main window after a left click on the icon, once it stands still.
class TrayHostChanges : public WindowPlaceEndToEnd, public ::testing::WithParamInterface<const char*> {};

// The place of a show with the tray there from the start, then the shows after a tray
// host that came only after the launcher, and after that tray host restarted: the same.
TEST_P(TrayHostChanges, TheMainWindowComesUpAtOnePlaceWhateverTheTrayDidBefore) {
    ASSERT_TRUE(display.Start(true, true, "1280x800x24")) << display.failure.toStdString();
    ASSERT_TRUE(StartLauncher(GetParam()));
    QString window = ShowByIcon();
    ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
    const QMap<QString, int> placed = SettledGeometry(window, display.display);
    ASSERT_TRUE(RunAndHide(placed));
    ASSERT_TRUE(EndLauncher());

    // The tray host comes after the launcher, which shows its window meanwhile.
    display.StopTray();
    ASSERT_TRUE(StartLauncher(GetParam()));
    ASSERT_TRUE(Eventually([&] { return !Shown().isEmpty(); })) << "without a tray the window shows";
    QThread::msleep(kLateTrayMs);
    ASSERT_TRUE(display.StartTray()) << display.failure.toStdString();
    for (const char* after : {"a late tray", "a second show", "a tray that restarted"}) {
        SCOPED_TRACE(after);
        if (QByteArray(after) == "a tray that restarted") {
            display.StopTray();
            ASSERT_TRUE(Eventually([&] { return !Shown().isEmpty(); })) << "without a tray the window shows";
            QThread::msleep(kLateTrayMs);
            ASSERT_TRUE(display.StartTray()) << display.failure.toStdString();
        }
        // Hidden first, so that the click shows it anew.
        if (!Shown().isEmpty()) {
            ASSERT_TRUE(RunAndHide(SettledGeometry(Shown().first(), display.display)));
        }
        window = ShowByIcon();
        ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
        EXPECT_EQ(GeometryText(SettledGeometry(window, display.display)), GeometryText(placed));
    }
    EXPECT_TRUE(EndLauncher());
}

INSTANTIATE_TEST_SUITE_P(Scales, TrayHostChanges, ::testing::Values("1", "2"));

// Two monitors side by side on one screen, 1280x800 each: a left click on the icon shows
// the window at the bottom-right corner of the monitor that holds the tray, whichever is
// the primary one; when that monitor goes while the window is shown, the window comes
// onto the one left.
struct MonitorCase {
    const char* name;
    int primary;  // 0 left, 1 right
    int tray;
};

class TraysMonitor : public WindowPlaceEndToEnd,
                     public ::testing::WithParamInterface<std::tuple<MonitorCase, const char*>> {
protected:
    void SetUp() override {
        WindowPlaceEndToEnd::SetUp();
        if (!IsSkipped() && !Installed("xrandr")) GTEST_SKIP() << "needs xrandr";
    }
    // The frame's edges in device pixels: left, top, right, bottom.
    QList<int> Frame(const QString& id) const {
        const QMap<QString, int> g = SettledGeometry(id, display.display);
        const QList<int> f = FrameExtents(id, display.display);
        if (f.size() != 4) return {};
        return {g["X"] - f[0], g["Y"] - f[2], g["X"] + g["WIDTH"] + f[1], g["Y"] + g["HEIGHT"] + f[3]};
    }
};

TEST_P(TraysMonitor, TheWindowShowsAtTheCornerOfTheMonitorThatHoldsTheTray) {
    const MonitorCase c = std::get<0>(GetParam());
    ASSERT_TRUE(display.Start(false, true, "2560x800x24")) << display.failure.toStdString();
    ASSERT_TRUE(display.SetMonitors({"1280x800+0+0", "1280x800+1280+0"}, c.primary)) << display.failure.toStdString();
    display.trayArguments = {"--monitor", QString::number(c.tray)};
    ASSERT_TRUE(display.StartTray()) << display.failure.toStdString();
    ASSERT_TRUE(StartLauncher(std::get<1>(GetParam())));
    const QMap<QString, int> icon = DockedIcon(display.display, screenHeight);
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_EQ(icon["X"] / 1280, c.tray) << "the tray host is on the monitor asked for";

    const QString window = ClickIconUntilShown(icon, "1", display.display);
    ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
    const QList<int> frame = Frame(window);
    ASSERT_EQ(frame.size(), 4);
    const int slack = qCeil(2 * scale), right = 1280 * (c.tray + 1);
    const int bottom = 800 - qRound(500 / 15.0 * scale);  // 500 twips above the monitor's foot
    EXPECT_NEAR(frame[2], right, slack) << "frame " << frame[0] << "," << frame[1] << " to " << frame[2] << "," << frame[3];
    EXPECT_NEAR(frame[3], bottom, slack) << "frame " << frame[0] << "," << frame[1] << " to " << frame[2] << "," << frame[3];
    EXPECT_GE(frame[0], 1280 * c.tray) << "wholly on the tray's monitor";

    if (c.tray == 1) {
        ASSERT_TRUE(display.RemoveMonitor("M1")) << display.failure.toStdString();
        QList<int> now;
        EXPECT_TRUE(Eventually([&] {
            now = Frame(window);
            return now.size() == 4 && now[0] >= 0 && now[2] <= 1280 + slack && now[3] <= 800;
        })) << "on the monitor left: " << (now.size() == 4 ? now[0] : -1) << ".." << (now.size() == 4 ? now[2] : -1);
    }
    EXPECT_TRUE(EndLauncher());
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, TraysMonitor,
    ::testing::Combine(::testing::Values(MonitorCase{"PrimaryLeftTrayRight", 0, 1}, MonitorCase{"PrimaryRightTrayRight", 1, 1},
                                         MonitorCase{"PrimaryRightTrayLeft", 1, 0}),
                       ::testing::Values("1", "2")),
    [](const ::testing::TestParamInfo<std::tuple<MonitorCase, const char*>>& info) {
        return std::string(std::get<0>(info.param).name) + "AtScale" + std::get<1>(info.param);
    });

// A panel that takes its strip only after the start (a tray host that comes late): the
// window, shown meanwhile at a stored height taller than the screen, fits what the panel
// leaves at every later show.
TEST_F(WindowPlaceEndToEnd, TheWindowFitsThePanelsThatCameAfterItAtEveryShow) {
    ASSERT_TRUE(display.Start(false, true, "1024x600x24")) << display.failure.toStdString();
    WriteAll(root + "/Opalrun/Opalrun.ini", "WINHEIGHT,20000\r\n");
    screenHeight = 600;
    ASSERT_TRUE(StartLauncher("1"));
    QString window;
    ASSERT_TRUE(Eventually([&] { return !(window = ShownWindow(display.display)).isEmpty(); }))
        << "without a tray the window shows";
    SettledGeometry(window, display.display);
    QThread::msleep(kLateTrayMs);
    display.trayArguments = {"--SetPartialStrut", "true"};
    ASSERT_TRUE(display.StartTray()) << display.failure.toStdString();
    const QMap<QString, int> icon = DockedIcon(display.display, screenHeight);
    ASSERT_FALSE(icon.isEmpty());
    const QString panel = Lines(Output("xdotool", {"search", "--onlyvisible", "--class", "trayer"}, display.display)).value(0);
    const int panelTop = WindowGeometry(panel, display.display).value("Y", 0);
    ASSERT_GT(panelTop, 500) << "the panel at the foot of the screen";
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        if (!Shown().isEmpty()) {
            ASSERT_TRUE(RunAndHide(SettledGeometry(Shown().first(), display.display)));
        }
        window = ShowByIcon();
        ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
        const QMap<QString, int> g = SettledGeometry(window, display.display);
        const QList<int> f = FrameExtents(window, display.display);
        ASSERT_EQ(f.size(), 4);
        EXPECT_GE(g["Y"] - f[2], 0);
        EXPECT_LE(g["Y"] + g["HEIGHT"] + f[3], panelTop) << "the frame ends above the panel: " << GeometryText(g);
    }
    EXPECT_TRUE(EndLauncher());
}

// Out of the task bar while the tray holds the icon: panels and task switchers skip a
// window whose state says so, whatever its type; without a tray it stays in the task bar.
class TaskBarPresence : public WindowPlaceEndToEnd {
protected:
    QString State(const QString& id) const { return Output("xprop", {"-id", id, "_NET_WM_STATE"}, display.display); }
    static bool Skipped(const QString& state) {
        return state.contains("_NET_WM_STATE_SKIP_TASKBAR") && state.contains("_NET_WM_STATE_SKIP_PAGER");
    }
};

TEST_F(TaskBarPresence, TheWindowLeavesTheTaskBarOnceTheTrayHoldsTheIcon) {
    ASSERT_TRUE(display.Start(false, true, "1280x800x24")) << display.failure.toStdString();
    ASSERT_TRUE(StartLauncher("1"));
    QString window;
    ASSERT_TRUE(Eventually([&] { return !(window = ShownWindow(display.display)).isEmpty(); }))
        << "without a tray the window shows";
    SettledGeometry(window, display.display);
    EXPECT_FALSE(State(window).contains("SKIP_TASKBAR")) << State(window).toStdString();

    ASSERT_TRUE(display.StartTray()) << display.failure.toStdString();
    EXPECT_TRUE(Eventually([&] { return Skipped(State(window)); })) << "the shown window, once the tray came: "
                                                                     << State(window).toStdString();
    ASSERT_TRUE(RunAndHide(SettledGeometry(window, display.display)));
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        window = ShowByIcon();
        ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
        EXPECT_TRUE(Skipped(State(window))) << State(window).toStdString();
        ASSERT_TRUE(RunAndHide(SettledGeometry(window, display.display)));
    }
    EXPECT_TRUE(EndLauncher());
}

}  // namespace
