#pragma once
// Printer selection: the user picks a printer through the print dialog; the printer
// that was current before the first choice of the run is remembered and can be made
// current again. Log entries carry the module name "cPrinter".
#include <QString>

#include <cstdint>

class cSharedPrinter {
public:
    // The background mix mode of a device context (1 transparent, 2 opaque).
    void SetBkMode(int32_t hDC, int32_t nBkMode);
    // Remembers the current printer's name, once per instance (also when it cannot be
    // read: then the name stays "").
    void StoreDefaultPrinter();
    // Makes the remembered printer current again (of several with its name, the last).
    void RestoreDefaultPrinter();
    // Shows the print dialog, opened on the first printer whose name contains
    // DefaultPrinterContains (ignoring case) or else the current one; after OK the
    // chosen printer is current with the chosen settings. Every error, a cancel too
    // (24000), reaches the caller with the source "SelectPrinter".
    void SelectPrinter(int32_t hWnd, const QString& DialogTitle, const QString& DefaultPrinterContains);

    QString RememberedName() const { return remembered_; }

private:
    QString remembered_;
    bool stored_ = false;
};
