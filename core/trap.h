#pragma once
// The common error trap: queue "description (number) in Proc of module Mod" in the log
// and carry on.
#include "platform/runtime/error.h"

#include <QString>
#include <exception>
#include <utility>

// Queues the error in the common form; never raises (a log that cannot write keeps
// its queue for the next flush).
void LogTrapped(const rt::Error& err, const QString& proc, const QString& module) noexcept;
// Queues "description (number)" followed by a suffix in place of the closing part
// (") erasing " + path), under proc and module.
void LogTrappedAs(const rt::Error& err, const QString& textAfterNumber, const QString& proc,
                  const QString& module) noexcept;
// Writes an event line at once; when the log file cannot take it (a full disk, a
// read-only program folder), the line waits in the queue with the other entries, for the
// next write that can, instead of raising into a caller that has to go on.
void LogEventTrapped(const QString& message) noexcept;

namespace trap_names {
// A procedure's name for the log: one named by a literal (steps on hot paths, once per
// listed file, per drawn progress step) is made into a text only when it is logged.
inline const QString& Text(const QString& proc) { return proc; }
inline QString Text(const char* proc) { return QString::fromLatin1(proc); }
}  // namespace trap_names

// Runs one step; an error is queued and the caller goes on. True when the step ran through.
// `proc` is a QString or a literal. `told` is the form the error goes to, called as
// told(error, proc, module): LogTrapped unless a caller names another (one of the
// forms below, or its own answer to some numbers before it queues the rest).
template <class Name, class F, class Told>
bool TrapStep(const Name& proc, const QString& module, F&& step, Told&& told) {
    try {
        std::forward<F>(step)();
        return true;
    } catch (...) {
        told(rt::AsError(std::current_exception()), trap_names::Text(proc), module);
        return false;
    }
}

template <class Name, class F>
bool TrapStep(const Name& proc, const QString& module, F&& step) {
    return TrapStep(proc, module, std::forward<F>(step), LogTrapped);
}

// Runs one step whose error is passed over without a line (a clean-up that may fail, a
// probe whose failure is its answer). True when the step ran through.
template <class F>
bool TrapStepQuietly(F&& step) {
    try {
        std::forward<F>(step)();
        return true;
    } catch (...) {
        return false;
    }
}

// A condition of a member that traps its errors: one that raises is queued and counts
// as held, so the statement it guards runs next (the run time goes on with the next
// statement, which is the guarded one).
template <class Name, class F>
bool TrapHolds(const Name& proc, const QString& module, F&& test) {
    try {
        return std::forward<F>(test)();
    } catch (...) {
        LogTrapped(rt::AsError(std::current_exception()), trap_names::Text(proc), module);
        return true;
    }
}

// --- Forms of a trapped step's error besides the common one --------------------------

// "number-description" under proc and module.
void LogTrappedNumberFirst(const rt::Error& err, const QString& proc, const QString& module) noexcept;
// "description(number)", without the blank of the common form, under proc and module.
void LogTrappedUnspaced(const rt::Error& err, const QString& proc, const QString& module) noexcept;

// LogTrappedAs with its text in place of the closing part.
inline auto TrappedAs(QString textAfterNumber) {
    return [text = std::move(textAfterNumber)](const rt::Error& err, const QString& proc, const QString& module) {
        LogTrappedAs(err, text, proc, module);
    };
}

// An error of this number is expected: it is passed over without a line; any other
// goes to `told`.
template <class Told>
auto PassingOver(int number, Told told) {
    return [number, told](const rt::Error& err, const QString& proc, const QString& module) {
        if (err.Number != number) told(err, proc, module);
    };
}
inline auto PassingOver(int number) { return PassingOver(number, &LogTrapped); }
