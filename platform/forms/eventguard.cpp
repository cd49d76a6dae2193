#include "platform/forms/eventguard.h"

#include "platform/forms/msgbox.h"

#include <exception>
#include <new>

namespace forms {

namespace {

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

bool RunGuarded(const QString& where, const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const rt::Error& error) {
        ReportUnhandledError(error, where);
    } catch (const std::bad_alloc&) {
        ReportUnhandledError(rt::Error(7), where);
    } catch (const std::exception& error) {
        ReportUnhandledError(rt::Error(51, QString::fromLocal8Bit(error.what())), where);
    } catch (...) {
        ReportUnhandledError(rt::Error(51), where);
    }
    return false;
}

}  // namespace forms
