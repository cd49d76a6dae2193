#pragma once
// Children that the program starts and never waits for (the items the shell opens).
// Each is its own process, a child of ours: once it ends it is reaped without blocking,
// so none stays a zombie, and only these children are ever waited for (never "any
// child", which would take the exit status of processes that other code waits for).
#include <sys/types.h>

namespace win32 {

// Remembers a started child. On the application's thread its end wakes the event loop
// through a process descriptor (pidfd), and it is reaped then (also during the pumps of
// long work); nothing wakes the program while children run. A child without one (a
// kernel without pidfd, no descriptor left) is looked at by a timer while it runs; off
// that thread, children are swept every so often when one is added.
void WatchChild(pid_t pid);

// Reaps the watched children that have ended; the number still running.
int ReapEndedChildren();

}  // namespace win32
