/*
 * Runs event handler bodies inside a boundary that turns any escaping C++ exception into a
 * run-time error and reports it. Out of memory becomes error 7, and any other exception becomes
 * error 51. A counter tracks how many guarded bodies are currently on the stack.
 */
#include "platform/forms/eventguard.h"

#include "platform/forms/internal.h"
#include "platform/forms/msgbox.h"

#include <exception>
#include <new>

namespace forms {

namespace {

int handlerDepth = 0;

UnhandledErrorHandler& Handler() {
    static UnhandledErrorHandler handler;
    return handler;
}

}  // namespace

void SetUnhandledErrorHandler(UnhandledErrorHandler handler) { Handler() = std::move(handler); }

void ReportUnhandledError(const rt::Error& error, const QString& where) {
    // Neither the handler nor the box may throw back into Qt.
    try {
        if (Handler()) {
            // Calling a copy lets a handler that installs another one run to its end without its
            // own function object being replaced under it.
            const UnhandledErrorHandler handler = Handler();
            handler(error, where);
        }
    } catch (...) {
    }
    try {
        MsgBox(QStringLiteral("Run-time error '%1':\n\n%2").arg(error.Number).arg(error.Description),
               vbOKOnly | vbCritical);
    } catch (...) {
    }
}

int internal::HandlerDepth() { return handlerDepth; }

bool RunGuarded(const QString& where, const std::function<void()>& body) {
    // The destructor decrements on every exit, including the early return, so a nested RunGuarded
    // reads a depth of 2 inside its body.
    struct Depth {
        Depth() { ++handlerDepth; }
        ~Depth() { --handlerDepth; }
    } depth;
    try {
        body();
        return true;
    } catch (const rt::Error& error) {
        ReportUnhandledError(error, where);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so it must be caught first to keep error 7.
        ReportUnhandledError(rt::Error(7), where);
    } catch (const std::exception& error) {
        ReportUnhandledError(rt::Error(51, QString::fromLocal8Bit(error.what())), where);
    } catch (...) {
        ReportUnhandledError(rt::Error(51), where);
    }
    return false;
}

}  // namespace forms
