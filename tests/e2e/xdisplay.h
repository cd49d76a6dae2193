// What the end-to-end tests share: files, X tools run on a display, and a virtual display
// with a window manager and a tray host.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace e2e {

// How long a test waits for what it needs before it gives up: only a fault gets there,
// however busy the machine (CTest stops a test at 120 s).
constexpr int kGuardMs = 60000;

QByteArray ReadAll(const QString& file);
// A file that cannot be written fails the test.
void WriteAll(const QString& file, const QByteArray& bytes, bool executable = false);
bool Installed(const char* program);

// Asks again until the condition holds (false once the limit has passed).
bool Eventually(const std::function<bool()>& condition, int limitMs = kGuardMs);

// Runs an X tool on the display; its output ("" when it failed or did not end).
QString Output(const QString& program, const QStringList& arguments, const QString& display);

// The non-empty lines of a tool's output.
QStringList Lines(const QString& text);

// A window's inner geometry on the screen (X, Y, WIDTH, HEIGHT), as xwininfo gives it
// (xdotool shifts the position by the frame under some window managers).
QMap<QString, int> WindowGeometry(const QString& id, const QString& display);
// The numbers of an X property of a window (`where`: "-id" and its id, or "-root"), as
// xprop gives them ("NAME(CARDINAL) = 1, 2, 3"); empty while it is not set.
QList<int> Cardinals(const QStringList& where, const QString& property, const QString& display);
// The frame the window manager put around a window (left, right, top, bottom); empty
// while the window is not framed.
QList<int> FrameExtents(const QString& id, const QString& display);
// The geometry once the window is framed and stands still (three equal readings in a
// row): the program fits the window to the frame that arrives after it, and a wrong
// move, when there is one, comes within that time.
QMap<QString, int> SettledGeometry(const QString& id, const QString& display);
// "X,Y WIDTHxHEIGHT", for comparisons that show both sides.
std::string GeometryText(const QMap<QString, int>& g);

// A program folder of the launcher's own under `root`: Opalrun/opalrun (the built
// program: its folder is its App.Path) with Opalrun/Tasks, and bin/ (first on the PATH)
// holding this xdg-open, home/ and runtime/. False (the test has failed) when the
// folders or the program could not be made.
bool MakeLauncherFolder(const QString& root, const QByteArray& xdgOpen);
// The environment of a run from that folder on the X display at this scale, with its
// start-up trace.
QProcessEnvironment LauncherEnvironment(const QString& root, const QString& display, const QString& scale);
// The display and its private session bus in an environment (the bus of a TrayDisplay
// that has one; else an address that fails at once, so that no bus is started on demand).
void OnDisplay(QProcessEnvironment& env, const QString& display);
// The launcher's error output until it traces the end of its start-up.
QByteArray ErrorsUntilStartedUp(QProcess& launcher);

// The program's windows on the display that are mapped now: the icon docked in the tray
// (small), the main window, a menu.
QStringList VisibleWindows(const QString& display);
// Those besides the icon.
QStringList ShownWindows(const QString& display);
// The first of those other than `except` ("" when there is none).
QString ShownWindow(const QString& display, const QString& except = {});
// The icon once the tray has docked it, at the foot of a screen this high (empty when it
// did not within the guard): the tray docks it on its own time.
QMap<QString, int> DockedIcon(const QString& display, int screenHeight);
// Clicks the icon with this button until a window other than `except` shows (the main
// window or the menu), and gives that window ("" when none showed within the guard): a
// click that arrives while the program is still busy, or while the window manager maps a
// window, shows nothing.
QString ClickIconUntilShown(const QMap<QString, int>& icon, const char* button, const QString& display,
                            const QString& except = {});

// The tray host a TrayDisplay starts: trayer (X embedding), or lxqt-panel with only its
// status-notifier plugin (D-Bus), the icon then first on the left of a 32-pixel panel at
// the foot of the screen.
enum class Panel { Trayer, Notifier };

// A virtual X display, with a tray host and a window manager when asked, and a private
// session bus of its own (as a desktop has); all end with the object.
class TrayDisplay {
public:
    TrayDisplay() = default;
    TrayDisplay(const TrayDisplay&) = delete;
    TrayDisplay& operator=(const TrayDisplay&) = delete;
    ~TrayDisplay();

    // With a window manager the windows get frames that the user can drag. False when
    // something did not come up: `failure` says what.
    bool Start(bool withTray = true, bool windowManager = false, const QString& screen = "1280x1024x24");
    // The tray host on its own, after the start without one (a panel that comes late) or
    // after StopTray (a panel that restarts).
    bool StartTray();
    void StopTray();
    // Ends the X server itself while its clients run (a display that goes first); true
    // once it has ended.
    bool EndServer();

    // Splits the screen into monitors (RandR 1.5 monitors, as xrandr --setmonitor makes
    // them), each "WIDTHxHEIGHT+X+Y", named M0, M1 ...; M0 takes the screen's output, and
    // the one at `primary` is the primary monitor. Needs a helper on the display (the
    // window manager): the server forgets its monitors when its last client leaves.
    bool SetMonitors(const QStringList& geometries, int primary);
    // Takes a monitor away (not M0), as unplugging it does.
    bool RemoveMonitor(const QString& name);
    // Further arguments of the tray host (trayer's --monitor, say), from its next start.
    QStringList trayArguments;
    // The tray host's process (0 when none runs), for a test that stops it (SIGSTOP).
    qint64 TrayProcess() const;
    // The status-notifier items the panel's watcher holds (for Panel::Notifier).
    QStringList NotifierItems() const;
    // Whether the tools a tray of this kind needs are installed.
    static bool CanStart(Panel kind);

    QString display;
    QByteArray failure;
    Panel panel = Panel::Trayer;  // the tray host that StartTray starts
    QString busAddress;           // the display's session bus ("" without dbus-daemon)

private:
    bool Fail(const QByteArray& why);
    // Starts the helper on the display until `up` holds; false (with `failure`) when it
    // did not come up in a few tries.
    bool StartHelper(QProcess& helper, const QString& program, const QStringList& arguments,
                     const std::function<bool()>& up, const char* failing, bool ownEnvironment = false);

    bool StartBus();

    QProcess xvfb_;
    QProcess bus_;
    QProcess manager_;
    QProcess trayer_;
    QString panelConfig_;  // the panel's own configuration folder
};

}  // namespace e2e
