#pragma once
// Children that the program starts and never waits for (the items the shell opens).
// Each is its own process, a child of ours: once it ends it is reaped without blocking,
// so none stays a zombie, and only these children are ever waited for (never "any
// child", which would take the exit status of processes that other code waits for).
#include <sys/types.h>

namespace win32 {

// Remembers a started child. Ended children are reaped from a timer of the event loop
// (so also during the pumps of long work), and every so often when a child is added.
void WatchChild(pid_t pid);

// Reaps the watched children that have ended; the number still running.
int ReapEndedChildren();

}  // namespace win32
