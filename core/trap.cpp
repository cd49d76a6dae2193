#include "core/trap.h"

#include "core/logging.h"
#include "core/modfw.h"

#include <new>

namespace {
QString numberPart(const rt::Error& err) {
    return err.Description + QStringLiteral(" (") + QString::number(err.Number);
}
}  // namespace

void LogTrapped(const rt::Error& err, const QString& proc, const QString& module) {
    modFW::Logging().AddAction(numberPart(err) + QStringLiteral(")"), proc, module);
}

void LogTrappedAs(const rt::Error& err, const QString& textAfterNumber, const QString& proc,
                  const QString& module) {
    modFW::Logging().AddAction(numberPart(err) + textAfterNumber, proc, module);
}

rt::Error AsError(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const rt::Error& err) {
        return err;
    } catch (const std::bad_alloc&) {
        return rt::Error(7);
    } catch (...) {
    }
    return rt::Error(5);
}
