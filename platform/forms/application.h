#pragma once
// The Qt application object behind every window, and the event pump.
#include <QString>

#include <functional>

class QApplication;

namespace forms {

// Creates the application object on first use (on the offscreen platform when there
// is neither an X nor a Wayland display) and returns it.
QApplication& EnsureApplication();
bool HasApplication();
// The platform plug-in list EnsureApplication asks Qt for, from the environment as it
// is now: "" leaves Qt its own choice (also when QT_QPA_PLATFORM names one).
const char* PreferredPlatform();
// True when windows could only go to the offscreen platform, which nobody sees: there
// is neither an X nor a Wayland display, and no platform was chosen in QT_QPA_PLATFORM.
bool NoDisplay();

// Why windows have no display to go to ("" when they have one): there is none (as
// NoDisplay), or DISPLAY names an X display that takes no connection (no server there,
// no X authority) and no Wayland display is set beside it. Asks the X display (once per
// DISPLAY value).
QString DisplayProblem();

// The step that keeps a session's work when the display goes away first (the X server
// ends, or the compositor with its XWayland): Qt's platform plug-in then leaves the
// process with exit() from inside a pump, where no form can be unloaded any more. The
// step runs on the way out (once, on the user-interface thread, while Run's loop is on
// the stack, never at a normal end), with the shutdown counted as requested so that no
// message box shows and no wait waits; it must touch no window. Objects made after the
// step was set may be gone by then: set it once the program's objects exist.
void OnDisplayLost(std::function<void()> step);

// The event pump: processes every waiting event (the internet control's sockets and
// timers among them), then runs the pump hooks.
void DoEvents();
// Waits until at least one event has come (at most maxMilliseconds), processes what
// waits, then runs the pump hooks. For loops that wait on a transfer or a flag: they
// use no processor time while nothing happens and miss no timer.
void WaitForEvents(int maxMilliseconds);
// Sleeps for the time given without pumping: no input, timer or socket is handled and
// no pump hook runs. Drawing goes on: what the window system exposes meanwhile (a tray
// icon that the tray has just taken in, a splash the window manager maps late) is
// painted at once rather than after the pause (posted events, paint requests among
// them, are delivered too).
void SleepDrawing(int milliseconds);
int AddPumpHook(std::function<void()> hook);
void RemovePumpHook(int id);

}  // namespace forms
