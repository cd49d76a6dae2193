#pragma once
// Shutdown requests. SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C) do not unload
// anything where they arrive: they ask for a shutdown, and the top of the event loop
// carries it out once nothing else is under way. Until then open message boxes,
// dialogs, pop-up menus and modal forms are closed, message boxes that would open give
// their Esc answer at once, and long work that looks at ShutdownRequested stops at its
// next pump. Carrying it out unloads every form with reason 3, as the end of a session
// would: the main window's unload saves and removes its icon, the normal end writes
// the log.
#include "platform/forms/form.h"

namespace forms {

// Asks for the shutdown (the first reason asked for stays) and closes what is modal.
// Safe anywhere on the user-interface thread; the signals ask through it.
void RequestShutdown(int unloadMode = vbAppTaskManager);

// True from a signal's arrival (even before any pump has seen it) until the request has
// been carried out; once that has unloaded every form it stays true, so that a wait still
// running when it happened ends as well. A form that refused leaves it false again.
// InstallTerminationHandlers (a new run) and RemoveTerminationHandlers clear it.
bool ShutdownRequested();

// Carries out a waiting request: every form is asked and unloaded with its reason.
// Run calls it when its loop has returned and after the start-up form's load, where no
// handler, pump or modal display is under way; false when there was nothing to do.
bool CarryOutShutdown();

}  // namespace forms
