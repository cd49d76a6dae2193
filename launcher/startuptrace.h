#pragma once
// Start-up timing for measurements: with OPALRUN_TRACE_STARTUP set, each stage writes
// "opalrun: <stage> <microseconds on the monotonic clock>" to the error output, so a
// harness can set it against the moment it started the program.
void TraceStartup(const char* stage);
