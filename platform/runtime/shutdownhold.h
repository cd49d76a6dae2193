#pragma once
// Work that must not be cut short once it has begun: a save, a file written in place.
// While a hold lives, the end that a termination request forces when the program does
// not begin its shutdown in time waits, and its grace counts again from the moment the
// last hold ends. Any thread may hold; holds nest.
//
// Nothing here ends anything: the forms' watchdog asks ShutdownHolds and is told of each
// last release through the listener it sets.

namespace rt {

class ShutdownHold {
public:
    // `hold` false makes a hold that holds nothing (for work that only sometimes must run
    // to its end).
    explicit ShutdownHold(bool hold = true);
    ~ShutdownHold();
    ShutdownHold(const ShutdownHold&) = delete;
    ShutdownHold& operator=(const ShutdownHold&) = delete;

private:
    bool held_;
};

// The holds alive now, in every thread.
int ShutdownHolds();

// Called, on the releasing thread, each time the last hold ends. It must be safe in any
// thread and take no lock (a write to a pipe); nullptr for none.
void SetShutdownHoldListener(void (*onLastRelease)());

}  // namespace rt
