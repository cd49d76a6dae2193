// The tray icon on the two kinds of tray host a desktop has: an X tray that embeds the
// icon's window (trayer), and a status-notifier panel that draws the icon and its menu
// itself from what the program exports over D-Bus (lxqt-panel), each on its own display
// with its own session bus.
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

constexpr int kWidth = 1024;
constexpr int kHeight = 600;
// How long a click is given to open what it opens before it is made again.
constexpr int kClickAgainMs = 5000;

const char* PanelName(Panel panel) { return panel == Panel::Trayer ? "trayer" : "notifier"; }

class TrayPanels : public ::testing::TestWithParam<std::tuple<Panel, const char*>> {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo"})
            if (!Installed(tool)) GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
        if (!TrayDisplay::CanStart(panel()))
            GTEST_SKIP() << "needs " << (panel() == Panel::Trayer ? "trayer" : "lxqt-panel, dbus-daemon and dbus-send");
        ASSERT_TRUE(root_.isValid());
        root = QFileInfo(root_.path()).canonicalFilePath();
        ASSERT_TRUE(MakeLauncherFolder(root, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$OPENED\"\n"));
        x.panel = panel();
    }
    void TearDown() override {
        if (launcher.state() == QProcess::NotRunning) return;
        launcher.kill();
        launcher.waitForFinished(5000);
    }

    Panel panel() const { return std::get<0>(GetParam()); }
    QString scale() const { return std::get<1>(GetParam()); }
    QString folder() const { return root + "/Opalrun"; }
    QString record() const { return root + "/opened.txt"; }
    QStringList Opened() const { return Lines(QString::fromUtf8(ReadAll(record()))); }

    void Tasks(const QStringList& names) {
        for (const QString& name : names)
            WriteAll(folder() + "/Tasks/" + name + ".txt", "https://example.org/" + name.toUtf8() + "\r\n");
    }

    // The display, with the tray host unless it is to come later, and the launcher on it;
    // what went wrong ("" when its start-up ended).
    std::string Start(bool withTray = true) {
        if (!x.Start(withTray, false, QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight)))
            return "no display: " + x.failure.toStdString();
        QProcessEnvironment env = LauncherEnvironment(root, x.display, scale());
        env.insert("OPENED", record());
        launcher.setProcessEnvironment(env);
        launcher.start(folder() + "/opalrun", {});
        if (!launcher.waitForStarted(kGuardMs)) return "the launcher did not start";
        const QByteArray errors = ErrorsUntilStartedUp(launcher);
        return errors.contains("opalrun: start-up-done") ? "" : "no start-up: " + errors.toStdString();
    }

    // The icon's place once the tray shows it (empty when it did not within the guard):
    // the program's small window that the X tray embeds, or the first button of the
    // status-notifier panel once the panel's watcher holds the program's item.
    QMap<QString, int> Icon() {
        if (panel() == Panel::Trayer) return DockedIcon(x.display, kHeight);
        if (!Eventually([&] { return !x.NotifierItems().isEmpty(); })) return {};
        return {{"X", 4}, {"Y", kHeight - 28}, {"WIDTH", 22}, {"HEIGHT", 22}};
    }

    // The tray menu's window: the program's own pop-up on an X tray, the panel's on a
    // status-notifier panel ("" while none is shown).
    QString MenuWindow() const {
        const QString owner = panel() == Panel::Trayer ? "opalrun" : "lxqt-panel";
        for (const QString& id : Lines(Output("xdotool", {"search", "--onlyvisible", "--class", owner}, x.display)))
            // Neither the panel's own bar nor the main window.
            if (id != mainWindow_ && WindowGeometry(id, x.display).value("HEIGHT") > 64) return id;
        return {};
    }

    // The program's own pop-up menu while its main window is shown ("" while none is).
    QString MenuWindowOf(const QString& owner) const {
        for (const QString& id : Lines(Output("xdotool", {"search", "--onlyvisible", "--class", owner}, x.display)))
            if (id != mainWindow_ && WindowGeometry(id, x.display).value("HEIGHT") > 30) return id;
        return {};
    }

    void Click(const QMap<QString, int>& at, const char* button, const QStringList& how = {}) {
        Output("xdotool",
               QStringList{"mousemove", QString::number(at["X"] + at["WIDTH"] / 2),
                           QString::number(at["Y"] + at["HEIGHT"] / 2), "click"} +
                   how + QStringList{button},
               x.display);
    }

    // A right click on the icon until the tray menu shows; its window ("" when it did
    // not within the guard). A click that comes while the panel is still drawing the
    // icon, or the program is still busy, opens nothing.
    QString OpenMenu(const QMap<QString, int>& icon) {
        QString menu;
        QElapsedTimer sinceClick;
        Eventually([&] {
            if (!sinceClick.isValid() || sinceClick.elapsed() > kClickAgainMs) {
                Click(icon, "3");
                sinceClick.start();
            }
            return !(menu = MenuWindow()).isEmpty();
        });
        // The keys go to the menu once it has taken the keyboard.
        QThread::msleep(300);
        return menu;
    }

    // The main window once a left click on the icon has shown it.
    QString ShowWindow(const QMap<QString, int>& icon) {
        QString window;
        QElapsedTimer sinceClick;
        Eventually([&] {
            if (!sinceClick.isValid() || sinceClick.elapsed() > kClickAgainMs) {
                Click(icon, "1");
                sinceClick.start();
            }
            return !(window = ShownWindow(x.display)).isEmpty();
        });
        mainWindow_ = window;
        return window;
    }

    void Keys(const QStringList& keys) { Output("xdotool", QStringList{"key"} + keys, x.display); }

    // Ended through its unload: with 0 after Quit, and after a termination signal by that
    // signal (the program raises it again once it has ended cleanly), without the
    // watchdog's forced end.
    bool EndsCleanly(int signal = 0) {
        if (!launcher.waitForFinished(kGuardMs)) return false;
        if (launcher.readAllStandardError().contains("did not begin its shutdown")) return false;
        if (signal) return launcher.exitStatus() == QProcess::CrashExit && launcher.exitCode() == signal;
        return launcher.exitStatus() == QProcess::NormalExit && launcher.exitCode() == 0;
    }

    QTemporaryDir root_;
    QString root;
    TrayDisplay x;
    QProcess launcher;
    QString mainWindow_;
};

std::string Named(const ::testing::TestParamInfo<std::tuple<Panel, const char*>>& info) {
    return std::string(PanelName(std::get<0>(info.param))) + "_scale" + std::get<1>(info.param);
}

// The right button opens the tray menu, whatever way the tray takes the icon: its task
// entries open their task, and Quit ends the program, saving on its way.
TEST_P(TrayPanels, TheRightButtonOpensTheTrayMenuAndItsEntriesAct) {
    Tasks({"alpha", "beta", "gamma"});
    ASSERT_EQ(Start(), "");
    const QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";

    ASSERT_FALSE(OpenMenu(icon).isEmpty()) << "a right click opens the tray menu";
    Keys({"Down", "Down", "Down", "Return"});  // Quit, alpha, beta
    ASSERT_TRUE(Eventually([&] { return !Opened().isEmpty(); })) << "the task entry opened its task";
    EXPECT_EQ(Opened(), QStringList{"https://example.org/beta"});

    ASSERT_TRUE(Eventually([&] { return MenuWindow().isEmpty(); })) << "the menu closed";
    ASSERT_FALSE(OpenMenu(icon).isEmpty()) << "the menu opens again";
    Keys({"Down", "Return"});  // Quit
    ASSERT_TRUE(EndsCleanly()) << "Quit in the tray menu ends the program: "
                               << launcher.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").startsWith("WINHEIGHT, "));
    EXPECT_FALSE(ReadAll(folder() + "/log.txt").contains("No system tray")) << "the tray took the icon";
}

// A left click shows the window; a double click shows it too; a middle click is one the
// program does not handle, and says so in its log.
TEST_P(TrayPanels, TheOtherButtonsShowTheWindowOrAreLogged) {
    Tasks({"alpha"});
    ASSERT_EQ(Start(), "");
    const QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";
    ASSERT_FALSE(ShowWindow(icon).isEmpty()) << "a left click shows the window";

    Click(icon, "2");
    Click(icon, "1", {"--repeat", "2", "--delay", "80"});
    QThread::msleep(500);
    EXPECT_FALSE(ShownWindow(x.display).isEmpty()) << "after a double click the window is shown";

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(EndsCleanly(SIGTERM));
    EXPECT_TRUE(ReadAll(folder() + "/log.txt").contains("Unhandled mouse event: &H6900"))
        << ReadAll(folder() + "/log.txt").toStdString();
}

// A tray host that starts after the program (an autostart race), and one that restarts:
// the icon goes into it, and its menu works.
TEST_P(TrayPanels, ATrayThatComesLateOrComesBackGetsTheIcon) {
    Tasks({"alpha"});
    ASSERT_EQ(Start(false), "");
    ASSERT_FALSE(ShownWindow(x.display).isEmpty()) << "without a tray the window stays on the desktop";
    mainWindow_ = ShownWindow(x.display);

    ASSERT_TRUE(x.StartTray()) << x.failure.toStdString();
    QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the tray that came late has the icon";
    ASSERT_FALSE(OpenMenu(icon).isEmpty()) << "and its menu";
    Keys({"Escape"});
    ASSERT_TRUE(Eventually([&] { return MenuWindow().isEmpty(); }));

    x.StopTray();
    ASSERT_TRUE(x.StartTray()) << x.failure.toStdString();
    icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the tray that came back has the icon";
    ASSERT_FALSE(OpenMenu(icon).isEmpty()) << "and its menu";
    Keys({"Down", "Return"});  // Quit
    ASSERT_TRUE(EndsCleanly()) << launcher.readAllStandardError().toStdString();
}

// A tray host that hangs (stopped): the program never waits on it. Hide takes effect at
// once, and a logout ends the program at once, saving.
TEST_P(TrayPanels, AHungTrayHostNeverHoldsTheProgram) {
    if (scale() != QLatin1String("1")) GTEST_SKIP() << "the place of Hide is measured at scale 1";
    Tasks({"alpha"});
    ASSERT_EQ(Start(), "");
    const QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";
    const QString window = ShowWindow(icon);
    ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
    const QMap<QString, int> g = WindowGeometry(window, x.display);  // no window manager: no frame to wait for

    ASSERT_EQ(::kill(static_cast<pid_t>(x.TrayProcess()), SIGSTOP), 0);
    QThread::msleep(2500);  // the program's once-a-second tray checks run meanwhile
    QElapsedTimer clock;
    clock.start();
    Output("xdotool", {"mousemove", QString::number(g["X"] + 176), QString::number(g["Y"] + 104), "click", "1"},
           x.display);
    ASSERT_TRUE(Eventually([&] { return ShownWindow(x.display).isEmpty(); })) << "Hide hid the window";
    EXPECT_LT(clock.elapsed(), 3000) << "Hide took effect at once";

    clock.restart();
    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    ASSERT_TRUE(EndsCleanly(SIGTERM));
    EXPECT_LT(clock.elapsed(), 3000) << "the end did not wait for the tray host";
    EXPECT_TRUE(ReadAll(folder() + "/Opalrun.ini").startsWith("WINHEIGHT, ")) << "the settings were saved";
}

INSTANTIATE_TEST_SUITE_P(Panels, TrayPanels,
                         ::testing::Combine(::testing::Values(Panel::Trayer, Panel::Notifier),
                                            ::testing::Values("1", "2")),
                         Named);

// The entries of the menu a status-notifier icon exports, as a panel reads them over the
// bus: caption -> item id (empty when the icon exports none).
QMap<QString, int> ExportedEntries(const TrayDisplay& x, QString* service) {
    const QStringList items = x.NotifierItems();
    if (items.isEmpty()) return {};
    *service = items.first().section('/', 0, 0);
    const QString path = items.first().contains('/') ? "/" + items.first().section('/', 1) : "/StatusNotifierItem";
    const QString menu = Output("dbus-send",
                                {"--session", "--print-reply", "--dest=" + *service, path,
                                 "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:Menu"},
                                x.display)
                             .section('"', 1, 1);
    if (!menu.startsWith('/') || menu == "/NO_DBUSMENU") return {};
    const QStringList layout = Lines(Output("dbus-send",
                                            {"--session", "--print-reply", "--dest=" + *service, menu,
                                             "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:1", "array:string:"},
                                            x.display));
    QMap<QString, int> entries;
    int id = -1;
    for (int i = 0; i + 1 < layout.size(); ++i) {
        const QString line = layout[i].trimmed();
        if (line.endsWith("struct {") && layout[i + 1].trimmed().startsWith("int32 "))
            id = layout[i + 1].trimmed().mid(6).toInt();
        else if (line == "string \"label\"")
            entries[layout[i + 1].section('"', 1, 1)] = id;
    }
    return entries;
}

// Ten thousand tasks: a panel that reads the menu's entries over the bus finds every one
// of them the first time it asks (the fill that waits for the menu to open does not keep
// them from it), and an entry chosen there opens its task. Where the program pops the
// menu up itself (X tray), the keys reach the last entries.
class LargeMenusOnPanels : public TrayPanels {};

TEST_P(LargeMenusOnPanels, EveryTaskIsInTheMenuTheFirstTimeAPanelReadsIt) {
    QStringList names;
    for (int i = 0; i < 10000; ++i) names << QStringLiteral("task %1").arg(i, 5, 10, QChar(u'0'));
    Tasks(names);
    ASSERT_EQ(Start(), "");
    const QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";
    if (panel() == Panel::Trayer) {
        ASSERT_FALSE(OpenMenu(icon).isEmpty()) << "a right click opens the tray menu";
        Keys({"End", "Up", "Up", "Return"});  // Dismiss Menu, Show Main, the last task
    } else {
        QString service;
        const QMap<QString, int> entries = ExportedEntries(x, &service);
        for (const char* caption : {"Quit", "task 00000", "task 09999", "Show Main", "Dismiss Menu"})
            EXPECT_TRUE(entries.contains(caption)) << caption;
        EXPECT_EQ(entries.size(), 10000 + 3);
        ASSERT_TRUE(entries.contains("task 09999"));
        Output("dbus-send",
               {"--session", "--print-reply", "--dest=" + service, "/MenuBar", "com.canonical.dbusmenu.Event",
                "int32:" + QString::number(entries["task 09999"]), "string:clicked", "variant:int32:0", "uint32:0"},
               x.display);
        // The panel's own pop-up of them all opens too.
        EXPECT_FALSE(OpenMenu(icon).isEmpty()) << "a right click opens the panel's menu";
        Keys({"Escape"});
    }
    ASSERT_TRUE(Eventually([&] { return !Opened().isEmpty(); })) << "the last task is in the menu";
    EXPECT_EQ(Opened(), QStringList{"https://example.org/task 09999"});

    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    EXPECT_TRUE(EndsCleanly(SIGTERM));
}

// A rescan that brings ten thousand new tasks while the panel shows the menu: the program
// goes on answering at once (a panel reads the whole menu anew at every change it hears
// of), and the menu the panel reads holds them all.
TEST_P(LargeMenusOnPanels, ARescanOfThousandsOfTasksKeepsTheProgramAnswering) {
    Tasks({"alpha", "beta", "gamma"});
    ASSERT_EQ(Start(), "");
    const QMap<QString, int> icon = Icon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon is in the tray";
    const QString window = ShowWindow(icon);
    ASSERT_FALSE(window.isEmpty()) << "a left click shows the window";
    const QMap<QString, int> g = WindowGeometry(window, x.display);
    QStringList names;
    for (int i = 0; i < 10000; ++i) names << QStringLiteral("task %1").arg(i, 5, 10, QChar(u'0'));
    Tasks(names);

    // File, Rescan.
    Output("xdotool", {"mousemove", QString::number(g["X"] + 18), QString::number(g["Y"] + 8), "click", "1"}, x.display);
    ASSERT_TRUE(Eventually([&] { return !MenuWindowOf("opalrun").isEmpty(); })) << "the File menu opened";
    QThread::msleep(300);
    Keys({"Down", "Return"});
    ASSERT_TRUE(Eventually([&] { return MenuWindowOf("opalrun").isEmpty(); }));
    QThread::msleep(1000);  // the scan, and the panel hearing of it
    QElapsedTimer clock;
    clock.start();
    Output("xdotool", {"mousemove", QString::number(g["X"] + 176), QString::number(g["Y"] + 104), "click", "1"},
           x.display);
    ASSERT_TRUE(Eventually([&] { return ShownWindow(x.display).isEmpty(); })) << "Hide hid the window";
    EXPECT_LT(clock.elapsed(), 5000) << "the program answered at once after the rescan";
    if (panel() == Panel::Notifier) {
        QString service;
        EXPECT_EQ(ExportedEntries(x, &service).size(), 10003 + 3) << "the panel reads every entry";
    }
    ::kill(static_cast<pid_t>(launcher.processId()), SIGTERM);
    EXPECT_TRUE(EndsCleanly(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(Panels, LargeMenusOnPanels,
                         ::testing::Combine(::testing::Values(Panel::Trayer, Panel::Notifier), ::testing::Values("1")),
                         Named);

}  // namespace
