/*
 * Keeps one program-wide factory in a function-local static and makes update checkers through it,
 * raising 429 when the factory is empty or returns null.
 */
#include "launcher/updaterhook.h"

#include "platform/runtime/error.h"

namespace {

UpdaterFactory& factorySlot() {
    static UpdaterFactory factory;
    return factory;
}

const QString kCannotCreate = QStringLiteral("Can't create object: the update checker is not available");

}  // namespace

void SetUpdaterFactory(UpdaterFactory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<UpdateChecker> CreateUpdater() {
    if (!factorySlot()) rt::Raise(429, kCannotCreate);
    std::unique_ptr<UpdateChecker> checker = factorySlot()();
    if (!checker) rt::Raise(429, kCannotCreate);
    return checker;
}
