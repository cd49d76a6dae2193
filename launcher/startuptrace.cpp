/*
 * Prints a stage name with the monotonic time in microseconds to the error output, flushed at
 * once, but only when the trace variable is set.
 */
#include "launcher/startuptrace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void TraceStartup(const char* stage) {
    static const bool enabled = std::getenv("OPALRUN_TRACE_STARTUP") != nullptr;
    if (!enabled) return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    std::fprintf(stderr, "opalrun: %s %lld\n", stage, micros);
    std::fflush(stderr);
}
