// Print and page setup on Qt's own dialogs and the toolkit's printers.
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/application.h"
#include "platform/forms/printers.h"
#include "platform/runtime/ansi.h"
#include "platform/win32/memory.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>
#include <cstring>

namespace win32 {

namespace {

// Qt's printer on the toolkit's current printer. A name the system does not know (a
// test's own printers) leaves Qt's printer on its default.
void OpenOn(QPrinter& printer, const forms::PrinterObject& current) {
    if (current.HasDevice()) printer.setPrinterName(current.DeviceName());
    printer.setCopyCount(current.Copies());
    printer.setPageOrientation(current.Orientation() == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                            : QPageLayout::Portrait);
    const QPageSize::PageSizeId id = QPageSize::id(current.PaperSize());
    if (id != QPageSize::Custom) printer.setPageSize(QPageSize(id));
}

// Keeps the widgets it watches disabled, whatever the dialog they belong to does.
class KeepDisabled : public QObject {
public:
    using QObject::QObject;
    void Watch(QWidget* w) {
        if (!w) return;
        w->setEnabled(false);
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isEnabled()) w->setEnabled(false);
        }
        return false;
    }
};

// Qt's dialog always opens on a printer of the list. A print into a file opens on its
// print-to-file entry (the list's last) with that file, once the dialog has made it.
// The record carries one range of pages, from one page to another: the list of ranges
// ("1-2,7") is never offered, since any wider range would print pages nobody chose,
// and without page numbers neither is the range.
class PrintDialog : public QPrintDialog {
public:
    PrintDialog(QPrinter* printer, QWidget* owner, QString file, bool pageNumbers)
        : QPrintDialog(printer, owner), file_(std::move(file)), pageNumbers_(pageNumbers) {}
    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (visible && !rangesLimited_) {
            rangesLimited_ = true;
            auto* keep = new KeepDisabled(this);
            keep->Watch(findChild<QWidget*>(QStringLiteral("pagesRadioButton")));
            keep->Watch(findChild<QWidget*>(QStringLiteral("pagesLineEdit")));
            if (!pageNumbers_)
                for (const char* name : {"printRange", "from", "to"}) keep->Watch(findChild<QWidget*>(QLatin1String(name)));
        }
        if (!visible || file_.isEmpty()) return;
        auto* printers = findChild<QComboBox*>(QStringLiteral("printers"));
        auto* name = findChild<QLineEdit*>(QStringLiteral("filename"));
        if (printers && name && printers->count() > 0) {
            printers->setCurrentIndex(printers->count() - 1);
            name->setText(file_);
        }
        file_.clear();
    }

private:
    QString file_;
    bool pageNumbers_;
    bool rangesLimited_ = false;
};

// The installed printer of a name: the whole name first; a name cut to the device-mode
// record's 31 characters is also found by its beginning.
std::shared_ptr<forms::PrinterObject> Named(const QString& wanted, bool whole) {
    if (wanted.isEmpty()) return nullptr;
    std::shared_ptr<forms::PrinterObject> byStart;
    for (const auto& p : forms::Printers()) {
        if (p->DeviceName() == wanted) return p;
        if (!whole && !byStart && p->DeviceName().startsWith(wanted)) byStart = p;
    }
    return byStart;
}

void CopyName(char (&field)[32], const QString& name) {
    QString s = name;
    while (!s.isEmpty() && rt::ToAnsi(s).size() > 31) s.chop(1);
    const QByteArray bytes = rt::ToAnsi(s);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The device-mode block of the printer the dialog ended on, in a new global block.
HGLOBAL DevModeBlock(const QPrinter& printer, const QString& deviceName) {
    DEVMODEA dm;
    CopyName(dm.dmDeviceName, deviceName);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_DUPLEX | DM_COLLATE;
    const QPageLayout layout = printer.pageLayout();
    dm.dmOrientation = layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.dmPaperSize = static_cast<int16_t>(layout.pageSize().windowsId());
    const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
    dm.dmPaperWidth = static_cast<int16_t>(std::lround(mm.width() * 10));
    dm.dmPaperLength = static_cast<int16_t>(std::lround(mm.height() * 10));
    dm.dmCopies = static_cast<int16_t>(printer.copyCount());
    dm.dmPrintQuality = static_cast<int16_t>(printer.resolution());
    switch (printer.duplex()) {
    case QPrinter::DuplexLongSide: dm.dmDuplex = DMDUP_VERTICAL; break;
    case QPrinter::DuplexShortSide: dm.dmDuplex = DMDUP_HORIZONTAL; break;
    default: dm.dmDuplex = DMDUP_SIMPLEX; break;
    }
    dm.dmCollate = printer.collateCopies() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    const QByteArray form = rt::ToAnsi(layout.pageSize().name()).left(31);
    std::memcpy(dm.dmFormName, form.constData(), static_cast<size_t>(form.size()));
    const HGLOBAL h = GlobalAlloc(GHND, sizeof dm);
    if (void* p = GlobalLock(h)) {
        std::memcpy(p, &dm, sizeof dm);
        GlobalUnlock(h);
    }
    return h;
}

// The printer the user ended on: the system's queue chosen in the dialog; "" for a
// print to a file. A printer the system's print service does not know (the printer
// source of a test) cannot be listed by Qt's dialog, which shows a print to a file in
// its place: the dialog reports the printer it opened on.
QString ChosenName(const QPrinter& printer, const forms::PrinterObject& current) {
    if (!printer.printerName().isEmpty()) return printer.printerName();
    if (current.HasDevice() && QPrinterInfo::printerInfo(current.DeviceName()).isNull()) return current.DeviceName();
    return {};
}

}  // namespace

HGLOBAL NewDevNames(const DeviceNames& names) {
    const QByteArray driver = rt::ToAnsi(names.driver);
    const QByteArray device = rt::ToAnsi(names.device);
    const QByteArray output = rt::ToAnsi(names.output);
    DEVNAMES dn;
    dn.wDriverOffset = static_cast<WORD>(sizeof dn);
    dn.wDeviceOffset = static_cast<WORD>(dn.wDriverOffset + driver.size() + 1);
    dn.wOutputOffset = static_cast<WORD>(dn.wDeviceOffset + device.size() + 1);
    dn.wDefault = names.isDefault ? DN_DEFAULTPRN : 0;
    const size_t size = dn.wOutputOffset + static_cast<size_t>(output.size()) + 1;
    const HGLOBAL h = GlobalAlloc(GHND, size);
    if (auto* p = static_cast<char*>(GlobalLock(h))) {
        std::memcpy(p, &dn, sizeof dn);
        std::memcpy(p + dn.wDriverOffset, driver.constData(), static_cast<size_t>(driver.size()));
        std::memcpy(p + dn.wDeviceOffset, device.constData(), static_cast<size_t>(device.size()));
        std::memcpy(p + dn.wOutputOffset, output.constData(), static_cast<size_t>(output.size()));
        GlobalUnlock(h);
    }
    return h;
}

DeviceNames ReadDevNames(HGLOBAL h) {
    DeviceNames names;
    const size_t size = GlobalSize(h);
    const auto* p = static_cast<const char*>(GlobalLock(h));
    if (!p) return names;
    if (size >= sizeof(DEVNAMES)) {
        DEVNAMES dn;
        std::memcpy(&dn, p, sizeof dn);
        auto text = [&](WORD offset) {
            if (offset < sizeof dn || offset >= size) return QString();
            return rt::FromAnsi(p + offset, static_cast<qsizetype>(strnlen(p + offset, size - offset)));
        };
        names.driver = text(dn.wDriverOffset);
        names.device = text(dn.wDeviceOffset);
        names.output = text(dn.wOutputOffset);
        names.isDefault = (dn.wDefault & DN_DEFAULTPRN) != 0;
    }
    GlobalUnlock(h);
    return names;
}

BOOL PrintDlgA(PRINTDLGA* pd) {
    comdlg::SetExtendedError(0);
    if (!pd || pd->lStructSize != PRINTDLG_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    forms::EnsureApplication();
    // Qt would offer a print to a PDF file with no printer at all; the system's dialog
    // reports that there is none.
    if (forms::Printers().empty()) return comdlg::Fail(PDERR_NODEFAULTPRN);
    std::shared_ptr<forms::PrinterObject> current = forms::Printer();
    // The blocks handed in name the printer to open on, as on the system: the device
    // names by the whole name, the device mode by the 31 characters it holds.
    const bool withNames = pd->hDevNames != 0;
    DeviceNames in;
    if (withNames) {
        in = ReadDevNames(pd->hDevNames);
        GlobalFree(pd->hDevNames);
        pd->hDevNames = 0;
    }
    QString wanted = in.device;
    const bool whole = !wanted.isEmpty();
    if (pd->hDevMode) {
        if (const auto* dm = static_cast<const DEVMODEA*>(GlobalLock(pd->hDevMode))) {
            if (!whole) wanted = rt::FromAnsi(dm->dmDeviceName, static_cast<qsizetype>(strnlen(dm->dmDeviceName, 32)));
            GlobalUnlock(pd->hDevMode);
        }
        GlobalFree(pd->hDevMode);
        pd->hDevMode = 0;
    }
    if (auto p = Named(wanted, whole)) current = p;
    const DWORD f = pd->Flags;
    // A print to a file opens on its file again (the one the names give, else the one
    // the printer prints into), unless the caller offers no print to a file.
    QString output = withNames ? in.output : current->Port();
    if (f & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE)) output.clear();

    QPrinter printer(QPrinter::HighResolution);
    OpenOn(printer, *current);
    printer.setCollateCopies((f & PD_COLLATE) != 0);
    if (f & PD_PAGENUMS) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(pd->nFromPage, pd->nToPage);
    } else if (f & PD_SELECTION) {
        printer.setPrintRange(QPrinter::Selection);
    }
    PrintDialog dialog(&printer, comdlg::OwnerWidget(pd->hwndOwner), output, !(f & PD_NOPAGENUMS));
    if (pd->nMinPage || pd->nMaxPage) dialog.setMinMax(pd->nMinPage, pd->nMaxPage);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, !(f & PD_NOPAGENUMS));
    dialog.setOption(QAbstractPrintDialog::PrintSelection, !(f & PD_NOSELECTION));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, !(f & (PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE)));
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (!pd->lpszTitle.isEmpty()) dialog.setWindowTitle(pd->lpszTitle);
    comdlg::FitToScreen(&dialog);
    if (!comdlg::Accepted(dialog)) return FALSE;

    DWORD out = f & ~(PD_PAGENUMS | PD_SELECTION | PD_COLLATE | PD_PRINTTOFILE);
    switch (printer.printRange()) {
    case QPrinter::PageRange:
        out |= PD_PAGENUMS;
        pd->nFromPage = static_cast<WORD>(printer.fromPage());
        pd->nToPage = static_cast<WORD>(printer.toPage());
        break;
    case QPrinter::Selection: out |= PD_SELECTION; break;
    default: break;
    }
    if (printer.collateCopies()) out |= PD_COLLATE;
    const QString name = ChosenName(printer, *current);
    DeviceNames names;
    names.device = name;
    if (name.isEmpty()) {
        out |= PD_PRINTTOFILE;
        names.output = printer.outputFileName();
    }
    names.isDefault = !name.isEmpty() && name == forms::CurrentPrinterSource().DefaultName();
    pd->Flags = out;
    pd->nCopies = static_cast<WORD>(printer.copyCount());
    pd->hDevMode = DevModeBlock(printer, name);
    pd->hDevNames = NewDevNames(names);
    if (f & PD_RETURNDC) {
        pd->hDC = 0;
        for (const auto& p : forms::Printers())
            if (p->DeviceName() == name) pd->hDC = p->hDC();
    }
    return TRUE;
}

BOOL PageSetupDlgA(PAGESETUPDLGA* psd) {
    comdlg::SetExtendedError(0);
    if (!psd || psd->lStructSize != PAGESETUPDLG_SIZE) return comdlg::Fail(CDERR_STRUCTSIZE);
    forms::EnsureApplication();
    if (forms::Printers().empty()) return comdlg::Fail(PDERR_NODEFAULTPRN);
    const std::shared_ptr<forms::PrinterObject> current = forms::Printer();

    const bool mm = (psd->Flags & PSD_INHUNDREDTHSOFMILLIMETERS) != 0;
    const QPageLayout::Unit unit = mm ? QPageLayout::Millimeter : QPageLayout::Inch;
    const double factor = mm ? 100.0 : 1000.0;
    QPrinter printer(QPrinter::HighResolution);
    OpenOn(printer, *current);
    if (psd->Flags & PSD_MARGINS) {
        const RECT& r = psd->rtMargin;
        printer.setPageMargins(QMarginsF(r.left / factor, r.top / factor, r.right / factor, r.bottom / factor), unit);
    }
    QPageSetupDialog dialog(&printer, comdlg::OwnerWidget(psd->hwndOwner));
    // Each part of Qt's dialog is the group box around its named controls.
    auto disablePart = [&](const char* control) {
        if (auto* w = dialog.findChild<QWidget*>(QLatin1String(control)); w && w->parentWidget())
            w->parentWidget()->setEnabled(false);
    };
    if (psd->Flags & PSD_DISABLEMARGINS) disablePart("topMargin");
    if (psd->Flags & PSD_DISABLEORIENTATION) disablePart("portrait");
    if (psd->Flags & PSD_DISABLEPAPER) disablePart("pageSizeCombo");
    comdlg::FitToScreen(&dialog);
    if (!comdlg::Accepted(dialog)) return FALSE;

    const QPageLayout layout = printer.pageLayout();
    const QMarginsF m = layout.margins(unit);
    const QMarginsF minimum = layout.minimumMargins();
    const QMarginsF minimumInUnit =
        QPageLayout(layout.pageSize(), layout.orientation(), minimum, layout.units()).margins(unit);
    auto scaled = [&](double v) { return static_cast<LONG>(std::lround(v * factor)); };
    psd->rtMargin = {scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom())};
    psd->rtMinMargin = {scaled(minimumInUnit.left()), scaled(minimumInUnit.top()), scaled(minimumInUnit.right()),
                        scaled(minimumInUnit.bottom())};
    const QSizeF paper = layout.fullRect(unit).size();
    psd->ptPaperSize = {scaled(paper.width()), scaled(paper.height())};
    psd->Flags |= mm ? PSD_INHUNDREDTHSOFMILLIMETERS : PSD_INTHOUSANDTHSOFINCHES;
    psd->hDevMode = DevModeBlock(printer, current->HasDevice() ? current->DeviceName() : QString());
    psd->hDevNames = 0;
    return TRUE;
}

}  // namespace win32
