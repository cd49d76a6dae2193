/*
 * Shows each error in its own fSHAREDErrorRpt window. ShowErr passes the message straight on, and
 * ShowErrObj first builds "Error N - description in Sub of Module" from the error object. Report
 * creates the window, shows it, unloads it and destroys it, each as a separate TrapStep, so a
 * failing step is logged under the caller's procedure name and the later steps still run.
 * modFW::ShowError hands out the instance kept in showErrorSlot.
 */
#include "core/showerror.h"

#include "core/errorreport.h"
#include "core/modfw.h"
#include "core/trap.h"

#include <memory>

namespace {
const QString kModule = QStringLiteral("cShowError");

// Raises 91 when creating the window failed, so the show and unload steps fail inside their own
// trap instead of dereferencing null.
fSHAREDErrorRpt& existing(const std::unique_ptr<fSHAREDErrorRpt>& window) {
    if (!window) rt::Raise(91);
    return *window;
}
}  // namespace

void cSHAREDShowError::ShowErr(const QString& ErrorMessage, const QString& HelpPage) {
    Report(ErrorMessage, HelpPage, QStringLiteral("ShowErr"));
}

void cSHAREDShowError::ShowErrObj(const rt::Error& oErr, const QString& vSubname, const QString& vModule,
                                  const QString& HelpPage) {
    const QString message = QStringLiteral("Error ") + QString::number(oErr.Number) + QStringLiteral(" - ") +
                            oErr.Description + QStringLiteral(" in ") + vSubname + QStringLiteral(" of ") + vModule;
    Report(message, HelpPage, QStringLiteral("showerrobj"));
}

void cSHAREDShowError::Report(const QString& message, const QString& helpPage, const QString& proc) {
    std::unique_ptr<fSHAREDErrorRpt> window;
    TrapStep(proc, kModule, [&] { window = std::make_unique<fSHAREDErrorRpt>(); });
    TrapStep(proc, kModule, [&] { existing(window).ShowError(message, helpPage); });
    TrapStep(proc, kModule, [&] {
        if (existing(window).IsLoaded()) window->Unload();
    });
    // Runs even when the earlier steps failed, so the window is always destroyed before Report
    // returns.
    TrapStep(proc, kModule, [&] { window.reset(); });
}

namespace {
std::unique_ptr<cSHAREDShowError> showErrorSlot;
}

cSHAREDShowError& modFW::ShowError() { return Instance(showErrorSlot); }
