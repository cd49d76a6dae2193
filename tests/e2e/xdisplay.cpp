/*
 * Runs the end-to-end tests' helper programs on a private Xvfb display and reads that display back
 * through X command-line tools. TrayDisplay::Start brings up Xvfb first, then a session bus, then
 * an optional window manager and tray host. Xvfb reports its display number on standard output,
 * and the bus address is stored in a per-display map. StartBus has to run before any helper,
 * because every process started through On or OnDisplay takes its bus address from that map. The
 * free functions parse xwininfo, xprop and xdotool output into geometries and window ids, and poll
 * with Eventually until the display settles.
 */
#include "tests/e2e/xdisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace e2e {

namespace {

// A helper that has neither come up nor ended by then is started again.
constexpr int kHelperTryMs = 20000;
// With three tries of 20 s each, the waits for a helper to come up add up to 60 s, the same as
// kGuardMs.
constexpr int kHelperTries = 3;
// How long a click that should show a window is given before it is made again.
constexpr int kClickAgainMs = 5000;

// The session bus of each display that has one.
QMap<QString, QString>& Buses() {
    // A function-local static, keyed by the ":N" display string. StartBus adds entries and the
    // destructor removes them.
    static QMap<QString, QString> buses;
    return buses;
}

// Each call takes a fresh copy of the test's own environment, so the test process's environment is
// never changed.
QProcessEnvironment On(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    OnDisplay(env, display);
    return env;
}

}  // namespace

void OnDisplay(QProcessEnvironment& env, const QString& display) {
    env.insert("DISPLAY", display);
    // Never the bus of the desktop the tests run on, and none started on demand: an
    // autolaunched bus daemon outlives the program and is never stopped.
    env.insert("DBUS_SESSION_BUS_ADDRESS", Buses().value(display, "unix:path=/nonexistent/no-session-bus"));
    // The starter variables could name a different bus from the one set above, so both are
    // dropped.
    env.remove("DBUS_STARTER_ADDRESS");
    env.remove("DBUS_STARTER_BUS_TYPE");
}

QByteArray ReadAll(const QString& file) {
    QFile f(file);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& file, const QByteArray& bytes, bool executable) {
    QFile f(file);
    // A short write counts as a failure, just like a failed open. The test is marked failed but
    // keeps running.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << file.toStdString();
        return;
    }
    f.close();
    // The execute bits for owner, group and others are added to the permissions the file already
    // has.
    if (executable && !f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
        ADD_FAILURE() << "cannot make " << file.toStdString() << " executable";
}

// Searches only the PATH of this process.
bool Installed(const char* program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

bool Eventually(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before any time is measured, so a condition that already holds
    // returns true at once, even with a zero limit. Between checks the loop sleeps 50 ms, so the
    // limit can be overshot by one sleep plus one check.
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QThread::msleep(50);
    }
    return true;
}

QString Output(const QString& program, const QStringList& arguments, const QString& display) {
    QProcess tool;
    tool.setProcessEnvironment(On(display));
    tool.start(program, arguments);
    // A tool still running after kGuardMs is killed and gives an empty string, and so does one
    // that never starts. Standard error is never read.
    if (!tool.waitForFinished(kGuardMs)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // Only standard output is returned, whatever the exit code.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool TrayDisplay::Start(bool withTray, bool windowManager, const QString& screen) {
    // With -displayfd 1, Xvfb picks a free display number itself and writes it to its standard
    // output, so tests running side by side need no fixed number.
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(kGuardMs)) return Fail("Xvfb did not start");
    QByteArray number;
    // Output can arrive in pieces, so it is collected until a newline ends the number. For
    // example, "99\n" gives the display ":99".
    if (!Eventually([&] {
            xvfb_.waitForReadyRead(100);
            number += xvfb_.readAllStandardOutput();
            return number.contains('\n');
        }))
        return Fail("Xvfb named no display");
    display = ":" + QString::fromLatin1(number.trimmed());
    // The bus comes before any helper, so the window manager and the tray find its address in
    // Buses().
    if (!StartBus()) return false;
    if (!withTray && !windowManager) return true;
    // Managing once it names itself on the root window.
    if (windowManager && !StartHelper(
                             manager_, "openbox", {},
                             [&] {
                                 // The check holds only once xprop's reply shows a window id for
                                 // the property, which happens after the window manager has set it
                                 // on the root window.
                                 return Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, display)
                                     .contains("window id");
                             },
                             "did not take the display"))
        return false;
    // Without a tray the method returns true here; with one, it returns whatever StartTray
    // returns.
    return !withTray || StartTray();
}

bool TrayDisplay::StartBus() {
    // Without dbus-daemon, busAddress stays empty and On() hands helpers the failing placeholder
    // address instead.
    if (!Installed("dbus-daemon")) return true;  // the display goes without one
    bus_.setProcessEnvironment(On(display));
    // --nofork keeps the daemon a child that QProcess can end. --print-address=1 writes its
    // address to standard output.
    bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (!bus_.waitForStarted(kGuardMs)) return Fail("dbus-daemon did not start");
    QByteArray address;
    // The wait also ends when the daemon exits, so a daemon that dies at once fails at once rather
    // than after the guard. The second newline check then separates a real address from such an
    // exit.
    if (!Eventually([&] {
            bus_.waitForReadyRead(100);
            address += bus_.readAllStandardOutput();
            return address.contains('\n') || bus_.state() == QProcess::NotRunning;
        }) ||
        !address.contains('\n'))
        return Fail("dbus-daemon named no address: " + bus_.readAllStandardError());
    busAddress = QString::fromUtf8(address.trimmed());
    // From here on, every On(display) call carries this address, including those made for later
    // helpers and for LauncherEnvironment.
    Buses()[display] = busAddress;
    return true;
}

bool TrayDisplay::CanStart(Panel kind) {
    if (kind == Panel::Trayer) return Installed("trayer");
    // The notifier tray needs a bus to host icons and dbus-send for StartTray to detect its
    // watcher, so all three tools must be present.
    return Installed("lxqt-panel") && Installed("dbus-daemon") && Installed("dbus-send");
}

// A process stopped with SIGSTOP still counts as Running, so its id is still returned.
qint64 TrayDisplay::TrayProcess() const { return trayer_.state() == QProcess::Running ? trayer_.processId() : 0; }

QStringList TrayDisplay::NotifierItems() const {
    // Output puts the display's own bus in the environment, so this queries the watcher on that
    // bus, not on the desktop's bus.
    const QString reply = Output("dbus-send",
                                 {"--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                                  "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                  "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems"},
                                 display);
    QStringList items;
    for (const QString& line : Lines(reply))
        if (line.trimmed().startsWith("string \"")) items << line.trimmed().section('"', 1, 1);
    return items;
}

bool TrayDisplay::StartTray() {
    if (panel == Panel::Notifier) {
        // Only the status-notifier plugin, from a configuration of its own: the panel
        // takes icons once its watcher owns its name on the display's bus.
        if (panelConfig_.isEmpty()) {
            // The folder name holds the display number and the test's process id, which keeps
            // displays and parallel runs apart. The folder is made once, reused by later StartTray
            // calls and removed by the destructor.
            panelConfig_ = QDir::tempPath() + "/opalrun-panel-" + display.mid(1) + "-" +
                           QString::number(QCoreApplication::applicationPid());
            QDir().mkpath(panelConfig_ + "/lxqt");
            WriteAll(panelConfig_ + "/lxqt/panel.conf",
                     "[General]\n__userfile__=true\npanels=panel1\n"
                     "[panel1]\nplugins=tray\nposition=Bottom\npanelSize=32\nalignment=-1\n"
                     "[tray]\ntype=statusnotifier\n");
        }
        QProcessEnvironment env = On(display);
        env.insert("XDG_CONFIG_HOME", panelConfig_);
        env.remove("QT_QPA_PLATFORM");  // the tests may run offscreen themselves
        env.remove("QT_SCALE_FACTOR");
        // The environment is set here, and the final argument of StartHelper tells it to keep this
        // environment.
        trayer_.setProcessEnvironment(env);
        return StartHelper(
            trayer_, "lxqt-panel", {},
            [&] {
                // The panel counts as up only when both hold: the watcher name has an owner on the
                // bus, and a visible lxqt-panel window exists.
                return Output("dbus-send",
                              {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:org.kde.StatusNotifierWatcher"},
                              display)
                           .contains("boolean true") &&
                       !Output("xdotool", {"search", "--onlyvisible", "--class", "lxqt-panel"}, display)
                            .trimmed()
                            .isEmpty();
            },
            "showed no panel", true);
    }
    // The tray takes icons once its panel is mapped; an icon made earlier would find no
    // tray and the program would keep its window on the desktop.
    return StartHelper(
        trayer_, "trayer",
        QStringList{"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height", "32"} +
            trayArguments,
        [&] { return !Output("xdotool", {"search", "--onlyvisible", "--class", "trayer"}, display).trimmed().isEmpty(); },
        "showed no panel");
}

void TrayDisplay::StopTray() {
    // Does nothing if the tray never started or has already ended, so StopTray can safely be
    // called twice.
    if (trayer_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(trayer_.processId()), SIGCONT);  // a test may have stopped it
    // Sends SIGTERM first and SIGKILL only if the tray has not ended within kGuardMs. The final
    // wait leaves the QProcess NotRunning, so StartTray can start it again.
    trayer_.terminate();
    if (!trayer_.waitForFinished(kGuardMs)) trayer_.kill();
    trayer_.waitForFinished();
}

bool TrayDisplay::EndServer() {
    if (xvfb_.state() == QProcess::NotRunning) return true;
    // The server gets SIGKILL at once rather than a terminate. The method returns false if it has
    // not ended within kGuardMs.
    xvfb_.kill();
    return xvfb_.waitForFinished(kGuardMs);
}

bool TrayDisplay::SetMonitors(const QStringList& geometries, int primary) {
    for (int i = 0; i < geometries.size(); ++i) {
        // xrandr wants the size in millimetres too: at 96 dots per inch.
        const QStringList parts = QString(geometries[i]).replace('+', 'x').split('x');
        if (parts.size() != 4) return Fail("not a monitor geometry: " + geometries[i].toUtf8());
        const int width = parts[0].toInt(), height = parts[1].toInt();
        // Builds "WIDTH/MMxHEIGHT/MM+X+Y" at 96 dpi. For example, 1280x1024 gives
        // 1280/339x1024/271, since 1280 × 25.4 / 96 = 338.67 and 1024 × 25.4 / 96 = 270.93.
        const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                     .arg(width).arg(qRound(width * 25.4 / 96)).arg(height)
                                     .arg(qRound(height * 25.4 / 96)).arg(parts[2], parts[3]);
        // A leading asterisk marks the primary monitor for xrandr --setmonitor. With primary 1,
        // the names are M0 and *M1.
        const QString name = (i == primary ? "*M" : "M") + QString::number(i);
        QProcess xrandr;
        xrandr.setProcessEnvironment(On(display));
        // Only the first monitor takes the output "screen"; every other monitor gets "none".
        xrandr.start("xrandr", {"--setmonitor", name, geometry, i == 0 ? "screen" : "none"});
        // If one monitor fails, the monitors set before it stay set.
        if (!xrandr.waitForFinished(kGuardMs) || xrandr.exitCode() != 0)
            return Fail("xrandr did not set monitor " + name.toUtf8() + ": " + xrandr.readAllStandardError());
    }
    // Set once the server lists them all.
    const bool listed = Eventually([&] {
        return Output("xrandr", {"--listmonitors"}, display).contains(QStringLiteral("Monitors: %1").arg(geometries.size()));
    });
    // Fail returns false, so the method returns false only after the monitors failed to appear and
    // the current listing has been recorded.
    return listed || Fail("the monitors did not come: " + Output("xrandr", {"--listmonitors"}, display).toUtf8());
}

bool TrayDisplay::RemoveMonitor(const QString& name) {
    // Reads the number after the first space of the listing's first line, so "Monitors: 3" gives
    // 3. A failed run gives 0.
    const auto count = [&] { return Output("xrandr", {"--listmonitors"}, display).section('\n', 0, 0).section(' ', 1).toInt(); };
    const int before = count();
    // The deletion's own output is ignored; success is judged only by the monitor count dropping
    // by one.
    Output("xrandr", {"--delmonitor", name}, display);
    const bool gone = Eventually([&] { return count() == before - 1; });
    return gone || Fail("monitor " + name.toUtf8() + " stayed: " + Output("xrandr", {"--listmonitors"}, display).toUtf8());
}

// On a loaded machine a helper (the window manager, the tray) now and then neither comes
// up nor ends; it is started again, a few times within the guard.
bool TrayDisplay::StartHelper(QProcess& helper, const QString& program, const QStringList& arguments,
                              const std::function<bool()>& up, const char* failing, bool ownEnvironment) {
    // Callers that prepared the environment themselves pass ownEnvironment, so their environment
    // is kept.
    if (!ownEnvironment) helper.setProcessEnvironment(On(display));
    for (int attempt = 1;; ++attempt) {
        helper.start(program, arguments);
        if (!helper.waitForStarted(kGuardMs)) return Fail(program.toUtf8() + " did not start");
        // The wait also ends as soon as the helper exits, so a crash does not sit through the
        // whole 20 s.
        const bool came = Eventually([&] { return helper.state() == QProcess::NotRunning || up(); }, kHelperTryMs);
        // If up holds but the helper has already exited, the try still counts as failed.
        if (came && helper.state() == QProcess::Running) return true;
        const bool ended = helper.state() == QProcess::NotRunning;
        // Standard error is read before any kill. Only the last try's text reaches the failure
        // message.
        const QByteArray said = helper.readAllStandardError();
        if (!ended) {
            helper.kill();
            helper.waitForFinished(kGuardMs);
        }
        // After the third failure, the message says whether the helper ended or hung, for example
        // "openbox did not take the display (it hung): ...".
        if (attempt == kHelperTries)
            return Fail(program.toUtf8() + " " + failing + " (" + (ended ? "it ended" : "it hung") + "): " + said);
    }
}

bool TrayDisplay::Fail(const QByteArray& why) {
    // Keeps only the most recent reason. Callers return the false that this gives.
    failure = why;
    return false;
}

TrayDisplay::~TrayDisplay() {
    // Ends the clients first, then the bus, then the X server they run on.
    for (QProcess* p : {&trayer_, &manager_, &bus_, &xvfb_}) {
        if (p->state() == QProcess::NotRunning) continue;
        if (p == &trayer_) ::kill(static_cast<pid_t>(p->processId()), SIGCONT);  // a test may have stopped it
        p->terminate();
        if (!p->waitForFinished(kGuardMs)) p->kill();
        p->waitForFinished();
    }
    // Removing the entry stops a later display that reuses this number from getting a bus that has
    // already ended.
    Buses().remove(display);
    if (!panelConfig_.isEmpty()) QDir(panelConfig_).removeRecursively();
}

// SkipEmptyParts drops blank lines, including the empty piece after a final newline.
QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

QMap<QString, int> WindowGeometry(const QString& id, const QString& display) {
    QMap<QString, int> g;
    for (const QString& raw : Lines(Output("xwininfo", {"-id", id}, display))) {
        const QString line = raw.trimmed();
        // Each line is split at its first colon. A line without a colon gives 0, but it also
        // matches none of the keys below.
        const int value = line.section(':', 1).trimmed().toInt();
        if (line.startsWith("Absolute upper-left X:")) g["X"] = value;
        else if (line.startsWith("Absolute upper-left Y:")) g["Y"] = value;
        else if (line.startsWith("Width:")) g["WIDTH"] = value;
        else if (line.startsWith("Height:")) g["HEIGHT"] = value;
    }
    return g;
}

QList<int> Cardinals(const QStringList& where, const QString& property, const QString& display) {
    const QString line = Output("xprop", where + QStringList{property}, display);
    QList<int> numbers;
    // xprop prints no '=' while the property is unset, so that case gives an empty list.
    if (!line.contains('=')) return numbers;
    // For example, "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 4" gives 1, 1, 20, 4. Any part that
    // is not a number becomes 0.
    for (const QString& part : line.section('=', 1).split(',')) numbers << part.trimmed().toInt();
    return numbers;
}

QList<int> FrameExtents(const QString& id, const QString& display) {
    const QList<int> extents = Cardinals({"-id", id}, "_NET_FRAME_EXTENTS", display);
    // Any count other than four, including zero, is treated as no frame.
    return extents.size() == 4 ? extents : QList<int>();
}

QMap<QString, int> SettledGeometry(const QString& id, const QString& display) {
    QMap<QString, int> last;
    int same = 0;
    Eventually([&] {
        const QMap<QString, int> now = WindowGeometry(id, display);
        // A reading counts only if the window is framed and the reading equals the previous one;
        // any change resets the run. Two repeats in a row mean three equal readings.
        same = !FrameExtents(id, display).isEmpty() && now == last ? same + 1 : 0;
        last = now;
        // This 150 ms sleep comes on top of the 50 ms that Eventually waits between readings.
        if (same < 2) QThread::msleep(150);
        return same >= 2;
    });
    // If the window never settles within kGuardMs, the last reading is returned anyway.
    return last;
}

std::string GeometryText(const QMap<QString, int>& g) {
    // On a const map, a missing key reads as 0. For example, X 10, Y 20, WIDTH 300, HEIGHT 200
    // gives "10,20 300x200".
    return QStringLiteral("%1,%2 %3x%4").arg(g["X"]).arg(g["Y"]).arg(g["WIDTH"]).arg(g["HEIGHT"]).toStdString();
}

bool MakeLauncherFolder(const QString& root, const QByteArray& xdgOpen) {
    for (const char* folder : {"Opalrun/Tasks", "bin", "home", "runtime"}) {
        if (!QDir(root).mkpath(folder)) {
            ADD_FAILURE() << "cannot make " << (root + "/" + folder).toStdString();
            return false;
        }
    }
    // runtime is left to its owner only (mode 0700), as XDG_RUNTIME_DIR is expected to be.
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString program = root + "/Opalrun/opalrun";
    // QFile::copy does not overwrite, so the program must not already exist under root.
    if (!QFile::copy(QStringLiteral(OPALRUN_BINARY), program)) {
        ADD_FAILURE() << "cannot copy the program to " << program.toStdString();
        return false;
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    WriteAll(root + "/bin/xdg-open", xdgOpen, true);
    return true;
}

QProcessEnvironment LauncherEnvironment(const QString& root, const QString& display, const QString& scale) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Dropping these keeps Qt on the X display instead of Wayland or the offscreen platform.
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    OnDisplay(env, display);
    env.insert("QT_SCALE_FACTOR", scale);
    // bin comes first on the PATH, so the given xdg-open is found before any system one.
    env.insert("PATH", root + "/bin:" + env.value("PATH"));
    env.insert("HOME", root + "/home");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("OPALRUN_TRACE_STARTUP", "1");
    return env;
}

QByteArray ErrorsUntilStartedUp(QProcess& launcher) {
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    // The loop stops at the start-up marker, at kGuardMs, or when the launcher exits. The caller
    // tells these apart by looking for the marker.
    while (!errors.contains("opalrun: start-up-done") && clock.elapsed() < kGuardMs &&
           launcher.state() == QProcess::Running) {
        launcher.waitForReadyRead(100);
        errors += launcher.readAllStandardError();
    }
    return errors;
}

QStringList VisibleWindows(const QString& display) {
    return Lines(Output("xdotool", {"search", "--onlyvisible", "--class", "opalrun"}, display));
}

QStringList ShownWindows(const QString& display) {
    QStringList shown;
    for (const QString& id : VisibleWindows(display))
        if (WindowGeometry(id, display).value("HEIGHT") > 64) shown << id;
    return shown;
}

QString ShownWindow(const QString& display, const QString& except) {
    for (const QString& id : VisibleWindows(display))
        if (id != except && WindowGeometry(id, display).value("HEIGHT") > 64) return id;
    return {};
}

QMap<QString, int> DockedIcon(const QString& display, int screenHeight) {
    QMap<QString, int> icon;
    Eventually([&] {
        // The result is cleared on each pass, so an icon that has disappeared is not reported.
        icon.clear();
        for (const QString& id : VisibleWindows(display)) {
            const QMap<QString, int> g = WindowGeometry(id, display);
            // The icon must be small and within 64 pixels of the screen's foot; on a 1024-high
            // screen, a Y of 992 qualifies. The last match found is kept.
            if (g.value("HEIGHT") <= 64 && g.value("Y") >= screenHeight - 64) icon = g;
        }
        return !icon.isEmpty();
    });
    return icon;
}

QString ClickIconUntilShown(const QMap<QString, int>& icon, const char* button, const QString& display,
                            const QString& except) {
    QString shown;
    QElapsedTimer sinceClick;
    Eventually([&] {
        // Clicks on the first pass and then at most once every 5 s, while windows are checked
        // every 50 ms, so no second click lands while a window is still on its way.
        if (!sinceClick.isValid() || sinceClick.elapsed() > kClickAgainMs) {
            // Aims at the icon's centre; for example, X 1200 with WIDTH 24 gives 1212.
            Output("xdotool",
                   {"mousemove", QString::number(icon["X"] + icon["WIDTH"] / 2),
                    QString::number(icon["Y"] + icon["HEIGHT"] / 2), "click", button},
                   display);
            sinceClick.start();
        }
        return !(shown = ShownWindow(display, except)).isEmpty();
    });
    return shown;
}

}  // namespace e2e
