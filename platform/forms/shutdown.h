#pragma once
// Shutdown requests. SIGTERM, SIGHUP and SIGINT (a logout, kill, Ctrl+C) do not unload
// anything where they arrive: they ask for a shutdown, and the top of the event loop
// carries it out once nothing else is under way. Until then open message boxes,
// dialogs, pop-up menus and modal forms are closed, message boxes that would open give
// their Esc answer at once, and long work that looks at ShutdownRequested stops at its
// next pump. Carrying it out unloads every form with reason 3, as the end of a session
// would: the main window's unload saves and removes its icon, the normal end writes
// the log.
//
// A hang-up or interrupt inherited as ignored (nohup, a script's background job) stays
// ignored; SIGTERM is always taken. A user-interface thread blocked in a system call that
// never returns never reaches the top of the loop: when a signal's shutdown has not begun
// within kTerminationGraceMs, a watchdog thread says so on the error output and ends the
// program at once with the signal's own status (nothing is saved then). The watchdog
// waits while a shutdown is under way (a signal's, the session's, an announced Quit) and
// while a save or an in-place write holds it off (rt::ShutdownHold), whose end starts
// the grace again. A clean end that a signal asked for leaves by that signal too
// (rt::EndingSignal).
#include "platform/forms/form.h"

namespace forms {

// Ample for the top of the loop on a busy machine (work stops at its next pump, and
// nothing here holds the thread that long without one), and well inside the time a
// session manager or a service stop waits before its SIGKILL.
constexpr int kTerminationGraceMs = 5000;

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

// Blocks the termination signals (but an inherited ignore) in the calling thread, and so
// in every thread it makes from then on: main calls it before anything else, so that no
// thread waiting where only a fatal signal reaches it can hold one, and the watchdog
// thread takes them. Programs started from here get an empty mask (the shell's spawn),
// and so does a process that a library forks (our handler is not its either).
void BlockTerminationSignals();

// An end that the program carries out itself (File > Quit, Quit in the tray menu): while
// one lives, a termination signal that comes meanwhile waits for it as for a signal's
// own shutdown, instead of cutting its unload and save short after the grace.
class ShutdownUnderWay {
public:
    ShutdownUnderWay();
    ~ShutdownUnderWay();
    ShutdownUnderWay(const ShutdownUnderWay&) = delete;
    ShutdownUnderWay& operator=(const ShutdownUnderWay&) = delete;
};

}  // namespace forms
