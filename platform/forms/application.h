#pragma once
// The Qt application object behind every window, and the event pump.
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

// The event pump: processes every waiting event, then runs the pump hooks (the
// internet control drives its transfers from one).
void DoEvents();
int AddPumpHook(std::function<void()> hook);
void RemovePumpHook(int id);

}  // namespace forms
