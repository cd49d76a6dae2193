#include "core/trap.h"

#include "core/logging.h"
#include "core/modfw.h"

namespace {

QString numberPart(const rt::Error& err) {
    return err.Description + QStringLiteral(" (") + QString::number(err.Number);
}

// The trap is the last stop of an error: whatever the log meets while queueing it (no
// memory left for the text, say) is dropped rather than raised into the code that
// trapped the error in order to go on. The text is made inside, as making it may fail too.
template <class Text>
void Queue(Text&& text, const QString& proc, const QString& module) noexcept {
    try {
        modFW::Logging().AddAction(text(), proc, module);
    } catch (...) {
    }
}

}  // namespace

void LogTrapped(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    Queue([&] { return numberPart(err) + QStringLiteral(")"); }, proc, module);
}

void LogTrappedAs(const rt::Error& err, const QString& textAfterNumber, const QString& proc,
                  const QString& module) noexcept {
    Queue([&] { return numberPart(err) + textAfterNumber; }, proc, module);
}

void LogTrappedNumberFirst(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    Queue([&] { return QString::number(err.Number) + QStringLiteral("-") + err.Description; }, proc, module);
}

void LogTrappedUnspaced(const rt::Error& err, const QString& proc, const QString& module) noexcept {
    Queue([&] { return err.Description + QStringLiteral("(") + QString::number(err.Number) + QStringLiteral(")"); },
          proc, module);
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
