// The launcher under a real window manager and tray host, through what a day brings: the
// tray host going away while the tray menu is open, and a stored window height that the
// screen cannot hold.
#include "tests/e2e/xdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

namespace {

using namespace e2e;

class ScreenAndTray : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "openbox", "xwininfo", "xprop", "xkill"})
            if (!Installed(tool)) GTEST_SKIP() << "needs Xvfb, openbox, trayer, xdotool, xwininfo, xprop and xkill";
        ASSERT_TRUE(root_.isValid());
        root = QFileInfo(root_.path()).canonicalFilePath();
        ASSERT_TRUE(MakeLauncherFolder(root, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENED\"\n"));
        WriteAll(folder() + "/Tasks/daily.txt", "https://example.org/\r\n");
    }
    void TearDown() override {
        if (launcher.state() == QProcess::NotRunning) return;
        launcher.kill();
        launcher.waitForFinished(5000);
    }

    QString folder() const { return root + "/Opalrun"; }
    QString program() const { return folder() + "/opalrun"; }

    // The launcher under openbox and a tray on a 1280 x 800 screen at this scale; what
    // went wrong ("" when it came up with its icon docked in the tray).
    std::string StartInTray(const QString& scale) {
        if (!x.Start(true, true, "1280x800x24")) return "no display: " + x.failure.toStdString();
        QProcessEnvironment env = LauncherEnvironment(root, x.display, scale);
        env.insert("OPENED", root + "/opened.txt");
        launcher.setProcessEnvironment(env);
        launcher.start(program(), {});
        if (!launcher.waitForStarted(kGuardMs)) return "the launcher did not start";
        const QByteArray errors = ErrorsUntilStartedUp(launcher);
        if (!errors.contains("opalrun: start-up-done")) return "no start-up: " + errors.toStdString();
        icon = DockedIcon(x.display, 800);
        return icon.isEmpty() ? "the icon is not in the tray" : "";
    }

    // Asked without an event loop: the process's end is noticed only when waited for.
    bool Ended() { return launcher.state() == QProcess::NotRunning || launcher.waitForFinished(0); }

    // The shown windows of the program besides the icon (the main window, a menu).
    QStringList Shown() const { return ShownWindows(x.display); }
    QString ClickIconUntilShown(const char* button) { return e2e::ClickIconUntilShown(icon, button, x.display); }

    QTemporaryDir root_;
    QString root;
    TrayDisplay x;
    QProcess launcher;
    QMap<QString, int> icon;
};

// The tray host ends (a panel restart, a desktop crash) while the tray menu is open:
// Qt deletes its tray widget then. The program lives on, its window comes back where the
// user can reach it, and it ends cleanly, saving as it goes.
class TrayHostEnds : public ScreenAndTray, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrayHostEnds, WhileTheTrayMenuIsOpenTheProgramLivesOnAndEndsCleanly) {
    ASSERT_EQ(StartInTray(GetParam()), "");
    const QString menu = ClickIconUntilShown("3");
    ASSERT_FALSE(menu.isEmpty()) << "a right click opens the menu";

    const QStringList trays = Lines(Output("xdotool", {"search", "--class", "trayer"}, x.display));
    ASSERT_FALSE(trays.isEmpty());
    Output("xkill", {"-id", trays.first()}, x.display);
    // The menu closes with the tray's widget, its loop returns to where the click came
    // from, and without a tray the program shows its window.
    const auto windowBack = [&] {
        for (const QString& id : Shown())
            if (id != menu) return true;
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return windowBack() || Ended(); }));
    Output("xdotool", {"key", "Escape"}, x.display);  // a menu still open closes
    ASSERT_TRUE(Eventually([&] { return !Shown().contains(menu) || Ended(); }));
    ASSERT_FALSE(Ended()) << (launcher.exitStatus() == QProcess::CrashExit ? "crashed: " : "ended: ")
                          << launcher.readAllStandardError().toStdString();
    EXPECT_TRUE(windowBack()) << "the window came back";

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(launcher.waitForFinished(kGuardMs));
    // A clean end by the signal: settings saved, and the program leaves by the signal.
    const QByteArray rest = launcher.readAllStandardError();
    EXPECT_EQ(launcher.exitStatus(), QProcess::CrashExit) << rest.toStdString();
    EXPECT_EQ(launcher.exitCode(), SIGTERM);
    EXPECT_FALSE(rest.contains("did not begin its shutdown")) << rest.toStdString();
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").startsWith("WINHEIGHT, ")) << "the settings were saved";
}

INSTANTIATE_TEST_SUITE_P(Scales, TrayHostEnds, ::testing::Values("1", "2"));

// A window height stored on a bigger screen or at a smaller scale (6990 twips are 932
// device pixels at twice the scale): the window, frame and title bar included, lies
// inside the screen's work area when a click on the icon shows it.
class StoredHeights : public ScreenAndTray,
                      public ::testing::WithParamInterface<std::tuple<const char*, const char*>> {};

TEST_P(StoredHeights, TheWindowShowsWholeInsideTheWorkArea) {
    const auto [height, scale] = GetParam();
    WriteAll(folder() + "/Opalrun.ini", "WINHEIGHT, " + QByteArray(height) + " \r\n");
    ASSERT_EQ(StartInTray(scale), "");
    const QList<int> area = Cardinals({"-root"}, "_NET_WORKAREA", x.display);
    ASSERT_GE(area.size(), 4) << "the window manager names its work area";
    const QString window = ClickIconUntilShown("1");
    ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
    const QMap<QString, int> g = SettledGeometry(window, x.display);
    const QList<int> frame = Cardinals({"-id", window}, "_NET_FRAME_EXTENTS", x.display);
    ASSERT_EQ(frame.size(), 4);
    const std::string where = QStringLiteral("frame %1,%2 to %3,%4 in %5,%6 %7x%8")
                                  .arg(g["X"] - frame[0]).arg(g["Y"] - frame[2])
                                  .arg(g["X"] + g["WIDTH"] + frame[1]).arg(g["Y"] + g["HEIGHT"] + frame[3])
                                  .arg(area[0]).arg(area[1]).arg(area[2]).arg(area[3]).toStdString();
    EXPECT_GE(g["Y"] - frame[2], area[1]) << "the title bar: " << where;
    EXPECT_LE(g["Y"] + g["HEIGHT"] + frame[3], area[1] + area[3]) << where;
    EXPECT_GE(g["X"] - frame[0], area[0]) << where;
    EXPECT_LE(g["X"] + g["WIDTH"] + frame[1], area[0] + area[2]) << where;
    EXPECT_GT(g["HEIGHT"], 600) << "as tall as the screen allows: " << where;

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    EXPECT_TRUE(launcher.waitForFinished(kGuardMs));
}

INSTANTIATE_TEST_SUITE_P(HeightsAndScales, StoredHeights,
                         ::testing::Values(std::make_tuple("20000", "1"), std::make_tuple("6990", "2")));

}  // namespace
