// The common-dialog object: properties, the file dialogs and the error scheme.
#include "dialogs/cdlg.h"

#include "core/delay.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/colors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/runtime/files.h"
#include "platform/win32/comdlg/comdlg.h"
#include "platform/win32/messages.h"

#include <QFont>
#include <QGuiApplication>

namespace {

const QString kModule = QStringLiteral("clscDlg");

}  // namespace

// Without an application object, the default QFont is read. A font sized in pixels reports a point
// size of -1, so 8 points is taken instead.
StdFont::StdFont() {
    const QFont f = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    Name = f.family();
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : 8.0;
    Size = rt::Currency::FromDouble(points);
}

cSHAREDcDlg::cSHAREDcDlg() = default;

cSHAREDcDlg::~cSHAREDcDlg() {
    // Releasing the call layer inside a trapped step keeps the destructor from raising; a failure
    // is logged under Class_Terminate.
    TrapStep("Class_Terminate", kModule, [&] { calls_.reset(); });
}

QString cSHAREDcDlg::ErrorSource() { return rt::App().EXEName + QStringLiteral(".cSHAREDcDlg"); }

cSHAREDcDlgG& cSHAREDcDlg::calls() {
    // The layer is created on first need and then kept, so the extended error, custom colours and
    // printer records left by one call are still there for the next.
    if (!calls_) calls_ = std::make_unique<cSHAREDcDlgG>();
    return *calls_;
}

StdFont& cSHAREDcDlg::font() {
    if (!font_) font_ = std::make_shared<StdFont>();
    return *font_;
}

// --- events -------------------------------------------------------------------------

void cSHAREDcDlg::WMCommand(int32_t hDlg, int32_t& wParam, int32_t& lParam) {
    if (OnWMCommand) OnWMCommand(hDlg, wParam, lParam);
}
void cSHAREDcDlg::DialogClose() {
    TrapStep("DialogClose", kModule, [&] {
        if (OnDialogClose) OnDialogClose();
    });
}
int32_t cSHAREDcDlg::TypeChange(int32_t hDlg) {
    TrapStep("TypeChange", kModule, [&] {
        if (OnTypeChange) OnTypeChange(hDlg);
    });
    return 0;
}
int32_t cSHAREDcDlg::InitDialog(int32_t hDlg) {
    TrapStep("InitDialog", kModule, [&] {
        if (OnInitDialog) OnInitDialog(hDlg);
    });
    return 0;
}
int32_t cSHAREDcDlg::FileChange(int32_t hDlg) {
    TrapStep("FileChange", kModule, [&] {
        if (OnFileChange) OnFileChange(hDlg);
    });
    return 0;
}
int32_t cSHAREDcDlg::FolderChange(int32_t hDlg) {
    TrapStep("FolderChange", kModule, [&] {
        if (OnFolderChange) OnFolderChange(hDlg);
    });
    return 0;
}
bool cSHAREDcDlg::ConfirmOK() {
    // bCancel is captured by reference, so a value a handler set before raising still counts, and
    // ConfirmOK then returns False.
    bool bCancel = false;
    TrapStep("ConfirmOK", kModule, [&] {
        if (OnConfirmOK) OnConfirmOK(bCancel);
    });
    return !bCancel;
}

// --- font properties ----------------------------------------------------------------

bool cSHAREDcDlg::FontBold() { return font().Bold; }
// Bold and the weight are one setting of the font: the dialog's record reads the weight.
void cSHAREDcDlg::FontBold(bool v) {
    StdFont& f = font();
    f.Bold = v;
    f.Weight = v ? 700 : 400;
}

bool cSHAREDcDlg::FontItalic() {
    bool r = false;
    TrapStep("FontItalic", kModule, [&] { r = font().Italic; });
    return r;
}
void cSHAREDcDlg::FontItalic(bool v) {
    TrapStep("FontItalic", kModule, [&] { font().Italic = v; });
}

QString cSHAREDcDlg::Fontname() {
    QString r;
    TrapStep("Fontname", kModule, [&] { r = font().Name; });
    return r;
}
void cSHAREDcDlg::Fontname(const QString& v) {
    TrapStep("Fontname", kModule, [&] { font().Name = v; });
}

int32_t cSHAREDcDlg::FontSize() {
    int32_t r = 0;
    // The size is rounded half to even: 10.5 reads as 10 and 11.5 as 12.
    TrapStep("FontSize", kModule, [&] { r = static_cast<int32_t>(rt::RoundHalfEven(font().Size.ToDouble())); });
    return r;
}
void cSHAREDcDlg::FontSize(int32_t v) {
    TrapStep("FontSize", kModule, [&] { font().Size = rt::Currency::FromDouble(v); });
}

bool cSHAREDcDlg::FontStrikethru() {
    bool r = false;
    TrapStep("FontStrikethru", kModule, [&] { r = font().Strikethrough; });
    return r;
}
void cSHAREDcDlg::FontStrikethru(bool v) {
    TrapStep("FontStrikethru", kModule, [&] { font().Strikethrough = v; });
}

bool cSHAREDcDlg::FontUnderline() {
    bool r = false;
    TrapStep("FontUnderline", kModule, [&] { r = font().Underline; });
    return r;
}
void cSHAREDcDlg::FontUnderline(bool v) {
    TrapStep("FontUnderline", kModule, [&] { font().Underline = v; });
}

std::shared_ptr<StdFont> cSHAREDcDlg::Font() {
    std::shared_ptr<StdFont> r;
    TrapStep("Font", kModule, [&] {
        // font() is called only to create the object. The pointer handed back is shared, so
        // changes made through it show in the Font members here.
        font();
        r = font_;
    });
    return r;
}

int32_t cSHAREDcDlg::CustomColor(int16_t I) {
    int32_t r = 0;
    TrapStep("CustomColor", kModule, [&] { r = calls().CustomColor(I); });
    return r;
}
void cSHAREDcDlg::CustomColor(int16_t I, int32_t iValue) {
    TrapStep("CustomColor", kModule, [&] { calls().CustomColor(I, iValue); });
}

// --- template modules ---------------------------------------------------------------

void cSHAREDcDlg::cdLoadLibrary(const QString&) {
    // The name is ignored and the handle is reset to 0, which makes ShowOpen and ShowSave drop the
    // template bit.
    TrapStep("cdLoadLibrary", kModule, [&] { hInstance_ = 0; });
}

void cSHAREDcDlg::cdFreeLibrary() {
    // Nothing is ever loaded; a handle set by hand is dropped so that it is neither
    // freed twice nor handed to a dialog.
    TrapStep("cdFreeLibrary", kModule, [&] {
        if (hInstance_ > 0) hInstance_ = 0;
    });
}

// --- shared routines ----------------------------------------------------------------

QString cSHAREDcDlg::ApiError(int32_t e) {
    QString r;
    TrapStep("ApiError", kModule, [&] {
        // The buffer starts as 256 NULs. FormatMessageA reports how many characters it wrote, and
        // left(count) drops the padding; a code with no message gives a count of 0 and the empty
        // text.
        QString buffer(256, QChar(0));
        const win32::DWORD count =
            win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<win32::DWORD>(e), 0, &buffer, 256);
        if (count > 0) r = buffer.left(count);
    });
    return r;
}

QString cSHAREDcDlg::LastApiError() {
    QString r;
    TrapStep("LastApiError", kModule, [&] { r = ApiError(static_cast<int32_t>(win32::GetLastError())); });
    return r;
}

int32_t cSHAREDcDlg::TranslateColor(int32_t clr, int32_t /*hPal*/) {
    int32_t r = -1;
    TrapStep("TranslateColor", kModule, [&] {
        const auto bits = static_cast<uint32_t>(clr);
        // A zero high byte marks a plain RGB value, which comes back as it is. 0x80000000 with a
        // low byte up to 30 is a system-colour code, resolved through the forms layer. Anything
        // else keeps -1: 0x80000020 has index 32, and 0x01000000 has a non-zero high byte.
        if ((bits & 0xFF000000u) == 0) {
            r = clr;
        } else if ((bits & 0xFFFFFF00u) == 0x80000000u && (bits & 0xFFu) <= 30) {
            r = forms::NumberFromColor(forms::ColorFromNumber(clr));
        }
    });
    return r;
}

void cSHAREDcDlg::RaiseDialogError() {
    cSHAREDcDlgG& layer = calls();
    // A failure is checked first, so it raises even when CancelError is off. The code is combined
    // bitwise with 13450, so an extended error of 1 gives 13451.
    if (layer.ExtendedError() != 0)
        rt::Raise(layer.ExtendedError() | 13450, QString(), ErrorSource());
    // Only a cancel reaches this line with ExtendedError 0; without CancelError the member returns
    // quietly.
    if (cancelError_) rt::Raise(20001, QStringLiteral("User selected cancel."), ErrorSource());
}

void cSHAREDcDlg::RestoreFolderInIDE() {
    if (!modFW::Subs().InIDE()) return;
    rt::ChDir(rt::App().Path);
}

// --- file dialogs -------------------------------------------------------------------

void cSHAREDcDlg::ShowOpen() {
    bFileDialog_ = true;
    // The flag bits are read before the call, which may change flags_ in place.
    const bool fileMustExist = FlagSet(flags_, win32::OFN_FILEMUSTEXIST);
    const bool multiselect = FlagSet(flags_, win32::OFN_ALLOWMULTISELECT);
    bool readOnly = FlagSet(flags_, win32::OFN_READONLY);
    const bool hideReadOnly = FlagSet(flags_, win32::OFN_HIDEREADONLY);
    // A template needs a module handle above 0. Since cdLoadLibrary leaves the handle at 0, the
    // bit survives only with a handle set by hand.
    if ((flags_ & win32::OFN_ENABLETEMPLATE) && hInstance_ < 1) flags_ &= ~static_cast<int32_t>(win32::OFN_ENABLETEMPLATE);
    // The filter index is 1-based, so 0 is taken as the first pair.
    if (filterIndex_ == 0) filterIndex_ = 1;
    // this is passed as the event sink, so the hook relays InitDialog and the other events to this
    // object while the dialog is open.
    const bool ok = calls().VBGetOpenFileName2(filename_, fileTitle_, fileMustExist, multiselect, readOnly, hideReadOnly,
                                               filter_, filterIndex_, initDir_, dialogTitle_, defaultExt_, hWnd_, flags_,
                                               bHook_, hInstance_, templateName_, this);
    if (!ok) RaiseDialogError();
    RestoreFolderInIDE();
}

void cSHAREDcDlg::ShowSave() {
    try {
        bFileDialog_ = true;
        const bool overwritePrompt = FlagSet(flags_, win32::OFN_OVERWRITEPROMPT);
        if ((flags_ & win32::OFN_ENABLETEMPLATE) && hInstance_ < 1)
            flags_ &= ~static_cast<int32_t>(win32::OFN_ENABLETEMPLATE);
        const bool ok = calls().VBGetSaveFileName2(filename_, fileTitle_, overwritePrompt, filter_, filterIndex_,
                                                   initDir_, dialogTitle_, defaultExt_, hWnd_, flags_, bHook_,
                                                   hInstance_, templateName_, this);
        if (!ok) RaiseDialogError();
        RestoreFolderInIDE();
    } catch (...) {
        // The error is copied before the folder is restored, then raised again with its own number
        // and description under the new source.
        const rt::Error e = rt::AsError(std::current_exception());
        RestoreFolderInIDE();
        rt::Raise(e.Number, e.Description, QStringLiteral("ShowSave"));
    }
}

void cSHAREDcDlg::ParseMultiFileName(QString& sDir, std::vector<QString>& sFiles, int32_t& iFileCount) {
    TrapStep("ParseMultiFileName", kModule, [&] {
        // Two NULs in a row end the multi form; without them the name is a single path.
        const QString pair(2, QChar(0));
        const qsizetype end = filename_.indexOf(pair);
        if (end >= 0) {
            const QStringList segments = filename_.left(end).split(QChar(0));
            for (qsizetype i = 0; i < segments.size(); ++i) {
                const bool last = i + 1 == segments.size();
                // The first segment becomes the folder only while sDir is empty and more segments
                // follow. For example, "/home/u NUL a NUL b NUL NUL" with sDir empty and
                // iFileCount 0 gives sDir "/home/u", the names a and b, and a count of 2; "a NUL
                // NUL" gives one name and no folder.
                if (!last && sDir.isEmpty()) {
                    sDir = segments[i];
                    continue;
                }
                ++iFileCount;
                // Growing the vector to the new count keeps the names already stored, including
                // any the caller passed in.
                sFiles.resize(static_cast<size_t>(iFileCount));
                sFiles[static_cast<size_t>(iFileCount - 1)] = segments[i];
            }
            return;
        }
        // The single form restarts the count at 1 and replaces sFiles, whatever the caller passed.
        iFileCount = 1;
        sFiles.assign(1, QString());
        // The name a dialog returned: "\" is a character of Linux file names, only "/"
        // separates.
        const qsizetype p = filename_.lastIndexOf(u'/');
        // A slash at position 0 falls to the else branch, so "/x" leaves sDir empty and the name
        // "/x".
        if (p > 0) {
            sDir = filename_.left(p);
            sFiles[0] = filename_.mid(p + 1);
        } else {
            sDir.clear();
            sFiles[0] = filename_;
        }
    });
}
