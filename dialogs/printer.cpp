// Printer selection through the print dialog of a common-dialog object.
#include "dialogs/printer.h"

#include "core/modfw.h"
#include "core/trap.h"
#include "dialogs/cdlg.h"
#include "dialogs/modfwprinter.h"
#include "platform/forms/printers.h"
#include "platform/runtime/error.h"
#include "platform/win32/user/gdi.h"

namespace {
const QString kModule = QStringLiteral("cPrinter");
// Holds the program-wide instance that modFW::Printer hands out.
std::unique_ptr<cSharedPrinter> printerSlot;
}  // namespace

cSharedPrinter& modFW::Printer() { return modFW::Instance(printerSlot); }

void cSharedPrinter::SetBkMode(int32_t hDC, int32_t nBkMode) { win32::SetBkMode(hDC, nBkMode); }

void cSharedPrinter::StoreDefaultPrinter() {
    // stored_ is set even when reading the name fails inside the trap, so each instance reads the
    // name at most once.
    if (stored_) return;
    TrapStep(QStringLiteral("StoreDefaultPrinter"), kModule, [&] { remembered_ = forms::Printer()->DeviceName(); });
    stored_ = true;
}

void cSharedPrinter::RestoreDefaultPrinter() {
    // The loop does not stop at a match, so of several printers with the remembered name, the last
    // one becomes current.
    for (const auto& p : forms::Printers()) {
        TrapStep(QStringLiteral("RestoreDefaultPrinter"), kModule, [&] {
            if (p->DeviceName() == remembered_) forms::SetPrinter(p);
        });
    }
}

void cSharedPrinter::SelectPrinter(int32_t hWnd, const QString& DialogTitle, const QString& DefaultPrinterContains) {
    try {
        // The name is stored on the shared instance, not on this object, so the printer current
        // before the first selection of the run is the one kept.
        modFW::Printer().StoreDefaultPrinter();
        std::shared_ptr<forms::PrinterObject> start = forms::Printer();
        // An empty search text, or one that no printer name contains, leaves the dialog opening on
        // the current printer.
        if (!DefaultPrinterContains.isEmpty()) {
            for (const auto& p : forms::Printers()) {
                if (p->DeviceName().contains(DefaultPrinterContains, Qt::CaseInsensitive)) {
                    start = p;
                    break;
                }
            }
        }
        auto dlg = std::make_unique<cSHAREDcDlg>();
        dlg->DialogTitle(DialogTitle);
        dlg->PrinterDefault(false);
        dlg->Object(start);
        dlg->hWnd(hWnd);
        // With CancelError set, a cancel comes back as an error, and the catch below passes it on
        // like any other error.
        dlg->CancelError(true);
        dlg->ShowPrinter();
    } catch (...) {
        const rt::Error e = rt::AsError(std::current_exception());
        // The error keeps its number; its source is appended to the description, and the source
        // becomes "SelectPrinter".
        rt::Raise(e.Number, e.Description + QStringLiteral(" ") + e.Source, QStringLiteral("SelectPrinter"));
    }
}
