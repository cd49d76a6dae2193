/*
 * Keeps a process-wide atomic count of live holds and a stored listener; the destructor that takes
 * the count from one to zero calls the listener, if one is set.
 */
#include "platform/runtime/shutdownhold.h"

#include <atomic>

namespace rt {

namespace {

std::atomic<int> holds{0};
std::atomic<void (*)()> listener{nullptr};

}  // namespace

ShutdownHold::ShutdownHold(bool hold) : held_(hold) {
    if (held_) holds.fetch_add(1);
}

ShutdownHold::~ShutdownHold() {
    if (!held_ || holds.fetch_sub(1) != 1) return;
    if (void (*told)() = listener.load()) told();
}

int ShutdownHolds() { return holds.load(); }

void SetShutdownHoldListener(void (*onLastRelease)()) { listener.store(onLastRelease); }

}  // namespace rt
