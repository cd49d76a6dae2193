// The print and page-setup dialogs: the object's ShowPrinter and the call layer's records.
#include "dialogs/cdlg.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/forms/application.h"
#include "platform/forms/printers.h"
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/win32/memory.h"

#include <cstring>

namespace {

// The layer name that every trapped step in these call-layer records logs under.
const QString kLayer = QStringLiteral("clscDlgGC");

// A value for a 16-bit field; one that does not fit raises the overflow error.
uint16_t Field16(int32_t v) {
    // Example: 70000 raises 6, and -1 is stored as the bit pattern 0xFFFF.
    if (v < -32768 || v > 32767) rt::Raise(6);
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

// A margin scaled to the record's units; one beyond 32 bits raises the overflow error.
win32::LONG Scaled(float margin, double factor) {
    // Example: a margin of 1.25 at factor 1000 gives 1250; 0.0025 gives 2.5, rounded half to even
    // to 2.
    const double v = rt::RoundHalfEven(static_cast<double>(margin) * factor);
    if (v < -2147483648.0 || v > 2147483647.0) rt::Raise(6);
    return static_cast<win32::LONG>(v);
}

// Copies the device-mode block the dialog handed back, then gives the block up.
win32::DEVMODEA ReadDevMode(win32::HGLOBAL h) {
    win32::DEVMODEA dm;
    // Zeroed first, so fields beyond a shorter block stay 0, and a null or unlockable handle gives
    // an all-zero record.
    std::memset(static_cast<void*>(&dm), 0, sizeof dm);
    if (void* p = win32::GlobalLock(h)) {
        std::memcpy(&dm, p, std::min(sizeof dm, win32::GlobalSize(h)));
        win32::GlobalUnlock(h);
    }
    // The handle is freed here, so the caller must not use it afterwards.
    if (h) win32::GlobalFree(h);
    return dm;
}

// The printer object a late-bound caller handed in, or the error a late-bound call on
// anything else gives.
forms::PrinterObject& AsPrinter(const rt::ObjectRef& o) {
    auto* p = dynamic_cast<forms::PrinterObject*>(o.get());
    // An empty reference raises 438 as well.
    if (!p) rt::Raise(438);
    return *p;
}

}  // namespace

win32::DEVMODEA cSHAREDcDlgG::EmptyDevMode() {
    win32::DEVMODEA dm;
    // Every field is 0, so the device name is empty and no setting is chosen.
    std::memset(static_cast<void*>(&dm), 0, sizeof dm);
    return dm;
}

// Fills a PRINTDLGA from the arguments, shows the dialog and writes the choices back into the
// reference arguments; when NewPrinter is given, it also makes the chosen printer current. Returns
// true only when the user confirmed.
bool cSHAREDcDlgG::VBPrintDlg(int32_t& hDC, int32_t& PrintRange, bool DisablePageNumbers, int32_t& FromPage,
                              int32_t& ToPage, bool DisableSelection, int16_t& Copies, bool ShowPrintToFile,
                              bool DisablePrintToFile, bool& PrintToFile, bool& Collate, bool PreventWarning,
                              int32_t Owner, const rt::ObjectRef& NewPrinter, int32_t flags, bool /*Hook*/,
                              cSHAREDcDlg* /*EventSink*/, const QString& DialogTitle) {
    using namespace win32;
    bool result = false;
    PRINTDLGA pd;
    TrapStep("VBPrintDlg", kLayer, [&] {
        // Cleared first, so a failure before the dialog opens leaves both codes at 0.
        apiReturn_ = 0;
        extendedError_ = 0;
        // The caller's flags are the base: the arguments only add bits, and a bit already in flags
        // stays even when its argument says otherwise.
        DWORD f = static_cast<DWORD>(flags);
        if (DisablePageNumbers) f |= PD_NOPAGENUMS;
        if (DisablePrintToFile) f |= PD_DISABLEPRINTTOFILE;
        if (DisableSelection) f |= PD_NOSELECTION;
        if (PrintToFile) f |= PD_PRINTTOFILE;
        if (!ShowPrintToFile) f |= PD_HIDEPRINTTOFILE;
        if (PreventWarning) f |= PD_NOWARNING;
        if (Collate) f |= PD_COLLATE;
        // A printer DC is always requested, so hDC is set on success.
        f |= PD_USEDEVMODECOPIESANDCOLLATE | PD_RETURNDC;
        // 1 opens on page numbers and 2 on the selection; any other value adds neither and leaves
        // whatever flags held.
        if (PrintRange == 1) f |= PD_PAGENUMS;
        if (PrintRange == 2) f |= PD_SELECTION;
        // Hook and template bits are stripped whatever flags holds, so no hook runs; Hook and
        // EventSink are ignored.
        f &= ~(PD_ENABLEPRINTHOOK | PD_ENABLEPRINTTEMPLATE | PD_ENABLESETUPHOOK | PD_ENABLESETUPTEMPLATE);
        pd.lStructSize = PRINTDLG_SIZE;
        pd.hwndOwner = Owner;
        pd.Flags = f;
        pd.lpszTitle = DialogTitle;
    });
    // Each page number is trapped apart, so one that raises 6 does not stop the other or the
    // dialog.
    TrapStep("VBPrintDlg", kLayer, [&] { pd.nFromPage = Field16(FromPage); });
    TrapStep("VBPrintDlg", kLayer, [&] { pd.nToPage = Field16(ToPage); });
    TrapStep("VBPrintDlg", kLayer, [&] {
        pd.nMinPage = 1;
        // The dialog accepts pages 1 to 4095, whatever the caller's own range.
        pd.nMaxPage = 4095;
        pd.nCopies = 0;
        // The dialog opens on the printer to follow the choice (a selection by part of
        // a name starts there), not always on the system's default: the device names
        // carry its whole name and the file it prints into, if any.
        if (auto* start = dynamic_cast<forms::PrinterObject*>(NewPrinter.get()); start && start->HasDevice()) {
            DEVMODEA dm = EmptyDevMode();
            // dmDeviceName has 32 bytes; taking at most 31 keeps the zero from EmptyDevMode as its
            // terminator, so a 40-byte name keeps its first 31.
            const QByteArray name = rt::ToAnsi(start->DeviceName()).left(31);
            std::memcpy(dm.dmDeviceName, name.constData(), static_cast<size_t>(name.size()));
            // A moveable, zero-initialised block; from here the dialog owns it and hands a block
            // back.
            pd.hDevMode = GlobalAlloc(GHND, sizeof dm);
            if (void* p = GlobalLock(pd.hDevMode)) {
                std::memcpy(p, &dm, sizeof dm);
                GlobalUnlock(pd.hDevMode);
            }
            DeviceNames names;
            names.device = start->DeviceName();
            names.output = start->Port();
            pd.hDevNames = NewDevNames(names);
        }
        // Pending messages run before and after the modal dialog.
        forms::DoEvents();
        apiReturn_ = PrintDlgA(&pd);
        forms::DoEvents();
        // The hook target is cleared whatever the outcome.
        hookTarget_ = nullptr;
        if (apiReturn_ == 0) {
            // A zero return means cancel or failure; the extended error tells them apart, with 0
            // for a plain cancel.
            extendedError_ = static_cast<int32_t>(CommDlgExtendedError());
            if (pd.hDevMode) GlobalFree(pd.hDevMode);
            if (pd.hDevNames) GlobalFree(pd.hDevNames);
            result = false;
            return;
        }
        result = true;
        hDC = static_cast<int32_t>(pd.hDC);
        // The range is read back the way it was set: 1 for page numbers, 2 for the selection, 0
        // otherwise.
        PrintRange = (pd.Flags & PD_PAGENUMS) ? 1 : (pd.Flags & PD_SELECTION) ? 2 : 0;
        FromPage = pd.nFromPage;
        ToPage = pd.nToPage;
        PrintToFile = (pd.Flags & PD_PRINTTOFILE) != 0;
        // ReadDevMode frees hDevMode; the device names are copied before their block is freed.
        devMode_ = ReadDevMode(pd.hDevMode);
        devNames_ = ReadDevNames(pd.hDevNames);
        if (pd.hDevNames) GlobalFree(pd.hDevNames);
        // With PD_COLLATE reported, nCopies holds the count; otherwise copies and collation come
        // from the device mode.
        if (pd.Flags & PD_COLLATE) {
            Collate = true;
            Copies = static_cast<int16_t>(pd.nCopies);
        } else {
            Collate = devMode_.dmCollate == DMCOLLATE_TRUE;
            Copies = devMode_.dmCopies;
        }
        // Only a caller that passed a printer object has the choice made current.
        if (NewPrinter) FollowChosenPrinter(Copies);
    });
    return result;
}

// Makes the printer that the last print dialog chose current, and gives it the dialog's copies,
// orientation, paper size, quality and duplex from devMode_ and devNames_.
void cSHAREDcDlgG::FollowChosenPrinter(int16_t Copies) {
    cSharedText& text = modFW::Text();
    // The device names carry the whole name; without them the name is what the
    // device-mode record holds, at most 31 characters of it.
    const bool whole = !devNames_.device.isEmpty();
    // strnlen stops at 32, so a name that fills the whole field without a zero is still bounded.
    const QByteArray raw(devMode_.dmDeviceName, static_cast<qsizetype>(strnlen(devMode_.dmDeviceName, 32)));
    const QString name = whole ? devNames_.device : text.cTrim(rt::FromAnsi(raw));
    std::shared_ptr<forms::PrinterObject> found;
    if (name.isEmpty()) {
        // A print to a file: the current printer stays and prints into the file.
        if (devNames_.output.isEmpty()) {
            // A dialog that names neither a printer nor a file leaves the current
            // printer and its settings.
            modFW::Logging().AddAction(QStringLiteral("The print dialog chose no printer; the current printer stays"),
                                       QStringLiteral("VBPrintDlg"), kLayer);
            return;
        }
        // The current printer itself gets the settings, and the file becomes its port.
        found = forms::Printer();
    } else {
        // The installed list is copied once and serves both passes.
        const std::vector<std::shared_ptr<forms::PrinterObject>> printers = forms::Printers();
        for (const auto& p : printers) {
            bool match = false;
            // A comparison that raises counts as no match, and the search goes on.
            TrapStep("VBPrintDlg", kLayer, [&] { match = text.StringsEqual(p->DeviceName(), name); });
            if (match) {
                found = p;
                break;
            }
        }
        // The device-mode record holds at most 31 characters of the name: a longer
        // name is found by its beginning.
        if (!found && !whole) {
            for (const auto& p : printers) {
                bool match = false;
                // Example: a stored 31-character name matches an installed 40-character name whose
                // first 31 characters are the same; the first such printer in list order wins.
                TrapStep("VBPrintDlg", kLayer, [&] { match = p->DeviceName().left(name.size()) == name; });
                if (match) {
                    found = p;
                    break;
                }
            }
        }
        // A printer that is not installed (removed while the dialog was open) leaves
        // the current printer and its settings: settings meant for one printer must not
        // land on another.
        if (!found) {
            modFW::Logging().AddAction(QStringLiteral("Printer '") + name +
                                           QStringLiteral("' is not installed; the current printer stays"),
                                       QStringLiteral("VBPrintDlg"), kLayer);
            return;
        }
        // Only a printer found by name is made current; the file case keeps the current one.
        forms::SetPrinter(found);
    }
    // Each setting is trapped apart, so one the printer refuses does not stop the others.
    TrapStep("VBPrintDlg", kLayer, [&] { found->Copies(Copies); });
    TrapStep("VBPrintDlg", kLayer, [&] { found->Orientation(devMode_.dmOrientation); });
    TrapStep("VBPrintDlg", kLayer, [&] { found->PaperSize(devMode_.dmPaperSize); });
    TrapStep("VBPrintDlg", kLayer, [&] { found->PrintQuality(devMode_.dmPrintQuality); });
    TrapStep("VBPrintDlg", kLayer, [&] { found->Duplex(devMode_.dmDuplex); });
    if (name.isEmpty()) {
        // The file name becomes the current printer's port.
        found->Port(devNames_.output);
        modFW::Logging().AddAction(QStringLiteral("The print dialog chose the file '") + devNames_.output +
                                       QStringLiteral("'; the current printer prints into it"),
                                   QStringLiteral("VBPrintDlg"), kLayer);
    }
}

// Shows the page-setup dialog with margins in the caller's units and writes back margins, minimum
// margins, paper size, orientation and print quality. Returns true only when the user confirmed.
bool cSHAREDcDlgG::VBPageSetupDlg2(int32_t Owner, bool DisableMargins, bool DisableOrientation, bool DisablePaper,
                                   bool DisablePrinter, float& LeftMargin, float& MinLeftMargin, float& RightMargin,
                                   float& MinRightMargin, float& TopMargin, float& MinTopMargin, float& BottomMargin,
                                   float& MinBottomMargin, int32_t& PaperSize, int32_t& Orientation,
                                   int32_t& PrintQuality, int32_t Units, const rt::ObjectRef& ThisPrinter,
                                   int32_t /*flags*/, bool /*Hook*/, cSHAREDcDlg* /*EventSink*/) {
    using namespace win32;
    bool result = false;
    PAGESETUPDLGA psd;
    // Thousandths of an inch per inch, until Units says otherwise.
    double factor = 1000;
    TrapStep("VBPageSetupDlg2", kLayer, [&] {
        apiReturn_ = 0;
        extendedError_ = 0;
        DWORD f = 0;
        if (DisableMargins) f |= PSD_DISABLEMARGINS;
        if (DisableOrientation) f |= PSD_DISABLEORIENTATION;
        if (DisablePaper) f |= PSD_DISABLEPAPER;
        if (DisablePrinter) f |= PSD_DISABLEPRINTER;
        // Any nonzero Units means millimetres: 25 mm at factor 100 is 2500 hundredths. 0 means
        // inches: 1.25 at factor 1000 is 1250 thousandths.
        if (Units != 0) {
            f |= PSD_INHUNDREDTHSOFMILLIMETERS;
            factor = 100;
        } else {
            f |= PSD_INTHOUSANDTHSOFINCHES;
            factor = 1000;
        }
        psd.lStructSize = PAGESETUPDLG_SIZE;
        psd.hwndOwner = Owner;
        psd.Flags = f;
    });
    // Each margin is scaled in its own trapped step, so one that overflows does not stop the rest.
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMinMargin.left = Scaled(MinLeftMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMinMargin.top = Scaled(MinTopMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMinMargin.right = Scaled(MinRightMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMinMargin.bottom = Scaled(MinBottomMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMargin.left = Scaled(LeftMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMargin.top = Scaled(TopMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMargin.right = Scaled(RightMargin, factor); });
    TrapStep("VBPageSetupDlg2", kLayer, [&] { psd.rtMargin.bottom = Scaled(BottomMargin, factor); });
    // The dialog starts from the margins given; all 0 (the whole-number form, which
    // takes none) leaves it on the printer's own.
    const RECT& m = psd.rtMargin;
    if (m.left || m.top || m.right || m.bottom) psd.Flags |= PSD_MARGINS;
    // Declared outside the step, so the printer update below can read the record the dialog
    // returned.
    DEVMODEA dm = EmptyDevMode();
    TrapStep("VBPageSetupDlg2", kLayer, [&] {
        // On failure the hook target is cleared, and the caller's values are left as they were.
        if (PageSetupDlgA(&psd) == 0) {
            hookTarget_ = nullptr;
            result = false;
            return;
        }
        result = true;
        // Back to the caller's units: 1250 thousandths at factor 1000 is 1.25.
        TopMargin = static_cast<float>(psd.rtMargin.top / factor);
        LeftMargin = static_cast<float>(psd.rtMargin.left / factor);
        BottomMargin = static_cast<float>(psd.rtMargin.bottom / factor);
        RightMargin = static_cast<float>(psd.rtMargin.right / factor);
        MinTopMargin = static_cast<float>(psd.rtMinMargin.top / factor);
        MinLeftMargin = static_cast<float>(psd.rtMinMargin.left / factor);
        MinBottomMargin = static_cast<float>(psd.rtMinMargin.bottom / factor);
        MinRightMargin = static_cast<float>(psd.rtMinMargin.right / factor);
        // ReadDevMode copies the record and frees the dialog's block.
        dm = ReadDevMode(psd.hDevMode);
        PaperSize = dm.dmPaperSize;
        Orientation = dm.dmOrientation;
        PrintQuality = dm.dmPrintQuality;
    });
    // Only a confirmed dialog with a printer object passes its settings on; each property is set
    // by name and trapped apart, and AsPrinter raises 438 when the object is not a printer.
    if (result && ThisPrinter) {
        TrapStep("VBPageSetupDlg2", kLayer,
                 [&] { AsPrinter(ThisPrinter).Set(QStringLiteral("Copies"), rt::Variant(dm.dmCopies)); });
        TrapStep("VBPageSetupDlg2", kLayer,
                 [&] { AsPrinter(ThisPrinter).Set(QStringLiteral("Orientation"), rt::Variant(dm.dmOrientation)); });
        TrapStep("VBPageSetupDlg2", kLayer,
                 [&] { AsPrinter(ThisPrinter).Set(QStringLiteral("PaperSize"), rt::Variant(dm.dmPaperSize)); });
        TrapStep("VBPageSetupDlg2", kLayer,
                 [&] { AsPrinter(ThisPrinter).Set(QStringLiteral("PrintQuality"), rt::Variant(dm.dmPrintQuality)); });
    }
    // On success the target is cleared only after the printer settings are applied; on failure it
    // was cleared already.
    if (result) hookTarget_ = nullptr;
    return result;
}

// The whole-number form calls the float form and rounds each returned margin.
bool cSHAREDcDlgG::VBPageSetupDlg(int32_t Owner, bool DisableMargins, bool DisableOrientation, bool DisablePaper,
                                  bool DisablePrinter, int32_t& LeftMargin, int32_t& MinLeftMargin,
                                  int32_t& RightMargin, int32_t& MinRightMargin, int32_t& TopMargin,
                                  int32_t& MinTopMargin, int32_t& BottomMargin, int32_t& MinBottomMargin,
                                  int32_t& PaperSize, int32_t& Orientation, int32_t& PrintQuality, int32_t Units,
                                  const rt::ObjectRef& ThisPrinter, int32_t flags, bool Hook, cSHAREDcDlg* EventSink) {
    bool result = false;
    TrapStep("VBPageSetupDlg", kLayer, [&] {
        // The caller's margins are not passed in: each starts at 0, so the float form leaves the
        // dialog on the printer's own margins.
        float l = 0, ml = 0, r = 0, mr = 0, t = 0, mt = 0, b = 0, mb = 0;
        result = VBPageSetupDlg2(Owner, DisableMargins, DisableOrientation, DisablePaper, DisablePrinter, l, ml, r, mr,
                                 t, mt, b, mb, PaperSize, Orientation, PrintQuality, Units, ThisPrinter, flags, Hook,
                                 EventSink);
        // Rounds half to even: 1.5 gives 2, 2.5 gives 2 and 2.7 gives 3.
        auto whole = [](float v) { return static_cast<int32_t>(rt::RoundHalfEven(v)); };
        // On a cancelled dialog the float values stay 0, so every margin comes back 0.
        LeftMargin = whole(l);
        MinLeftMargin = whole(ml);
        RightMargin = whole(r);
        MinRightMargin = whole(mr);
        TopMargin = whole(t);
        MinTopMargin = whole(mt);
        BottomMargin = whole(b);
        MinBottomMargin = whole(mb);
    });
    return result;
}

// --- the object ---------------------------------------------------------------------

void cSHAREDcDlg::ShowPrinter() {
    // Cleared so that any centring or sizing that follows treats the handle itself as the dialog
    // window.
    bFileDialog_ = false;
    // Copies must fit a 16-bit field; a value that does not raises 6 before the dialog opens.
    if (copies_ < -32768 || copies_ > 32767) rt::Raise(6);
    int16_t copies = static_cast<int16_t>(copies_);
    // Page numbers are enabled only when flags_ asks for them.
    const bool disablePageNumbers = !FlagSet(flags_, static_cast<int32_t>(win32::PD_PAGENUMS));
    const bool disableSelection = FlagSet(flags_, static_cast<int32_t>(win32::PD_NOSELECTION));
    const bool showPrintToFile = !FlagSet(flags_, static_cast<int32_t>(win32::PD_HIDEPRINTTOFILE));
    const bool disablePrintToFile = FlagSet(flags_, static_cast<int32_t>(win32::PD_DISABLEPRINTTOFILE));
    bool printToFile = FlagSet(flags_, static_cast<int32_t>(win32::PD_PRINTTOFILE));
    bool collate = FlagSet(flags_, static_cast<int32_t>(win32::PD_COLLATE));
    const bool preventWarning = FlagSet(flags_, static_cast<int32_t>(win32::PD_NOWARNING));
    // range starts at 0, so only a PD_PAGENUMS or PD_SELECTION bit already in flags_, passed on as
    // the flags, picks the opening range.
    int32_t range = 0;
    // Passing object_ as NewPrinter makes the chosen printer current when one is set; hPrinterDC_,
    // fromPage_ and toPage_ are written through the references.
    if (calls().VBPrintDlg(hPrinterDC_, range, disablePageNumbers, fromPage_, toPage_, disableSelection, copies,
                           showPrintToFile, disablePrintToFile, printToFile, collate, preventWarning, hWnd_, object_,
                           flags_, bHook_, this, dialogTitle_)) {
        copies_ = copies;
        // A selection has no pages for FromPage and ToPage to carry: the flags say it was
        // chosen (as the dialog's own record does), and the next dialog opens on it.
        constexpr auto kSelection = static_cast<int32_t>(win32::PD_SELECTION);
        // Example: flags_ holding PD_SELECTION comes back without it when range is 0, and with it
        // when range is 2.
        flags_ = (flags_ & ~kSelection) | (range == 2 ? kSelection : 0);
    } else {
        // A cancelled or failed dialog raises 24000.
        rt::Raise(24000, QStringLiteral("Cancelled"));
    }
}
