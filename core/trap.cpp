#include "core/trap.h"

#include "core/logging.h"
#include "core/modfw.h"

namespace {
QString numberPart(const rt::Error& err) {
    return err.Description + QStringLiteral(" (") + QString::number(err.Number);
}
}  // namespace

// The trap is the last stop of an error: whatever the log meets while queueing it
// (no memory left for the text, say) is dropped rather than raised into the code that
// trapped the error in order to go on.
void LogTrapped(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    try {
        modFW::Logging().AddAction(numberPart(err) + QStringLiteral(")"), proc, module);
    } catch (...) {
    }
}

void LogTrappedAs(const rt::Error& err, const QString& textAfterNumber, const QString& proc,
                  const QString& module) noexcept {
    try {
        modFW::Logging().AddAction(numberPart(err) + textAfterNumber, proc, module);
    } catch (...) {
    }
}

void LogTrappedNumberFirst(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    try {
        modFW::Logging().AddAction(QString::number(err.Number) + QStringLiteral("-") + err.Description, proc, module);
    } catch (...) {
    }
}

void LogTrappedUnspaced(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    try {
        modFW::Logging().AddAction(err.Description + QStringLiteral("(") + QString::number(err.Number) +
                                       QStringLiteral(")"),
                                   proc, module);
    } catch (...) {
    }
}

void LogEventTrapped(const QString& message) noexcept {
    try {
        modFW::Logging().LogEvent(message, false);
    } catch (...) {
        try {
            modFW::Logging().AddAction(message);
        } catch (...) {
        }
    }
}
