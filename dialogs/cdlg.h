#pragma once
// The common-dialog object: a caller fills its properties, calls one Show member and
// reads the outcome back from the same properties. It reaches the dialogs through its
// call layer, one cSHAREDcDlgG that it creates on first need and keeps.
#include "platform/runtime/variant.h"
#include "platform/win32/comdlg/comdlg.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class cSHAREDcDlg;

// The standard font object: face, size in points (four decimals), effects and weight.
// A new one carries the platform's default face and size.
class StdFont : public rt::Object {
public:
    StdFont();
    QString Name;
    rt::Currency Size;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
    int16_t Weight = 400;
};

// The call layer: fills the published records, calls the common dialogs and hands the
// outcome back. Log entries carry the module name "clscDlgGC".
class cSHAREDcDlgG {
public:
    // What the last Open or Save call got back from the platform.
    int32_t APIReturn() const { return apiReturn_; }
    // 0 after a cancel, the failure's code after a failed dialog.
    int32_t ExtendedError() const { return extendedError_; }

    // The open and save calls: while the dialog is open, what happens in it reaches
    // EventSink's relay members through DialogHook (shown: InitDialog; selection, folder
    // and file type changed: FileChange, FolderChange, TypeChange; accepted: ConfirmOK,
    // which may keep it open; gone: DialogClose). Hook is not used.
    bool VBGetOpenFileName2(QString& Filename, QString& FileTitle, bool FileMustExist, bool Multiselect,
                            bool& ReadOnly, bool HideReadOnly, QString& Filter, int32_t& FilterIndex,
                            const QString& InitDir, const QString& DlgTitle, const QString& DefaultExt,
                            int32_t Owner, int32_t& flags, bool Hook, int32_t hInstance, int32_t TemplateName,
                            cSHAREDcDlg* EventSink);
    bool VBGetOpenFileName(QString& Filename, QString& FileTitle, bool FileMustExist, bool Multiselect,
                           bool& ReadOnly, bool HideReadOnly, QString& Filter, int32_t& FilterIndex,
                           const QString& InitDir, const QString& DlgTitle, const QString& DefaultExt,
                           int32_t Owner, int32_t& flags, bool Hook, cSHAREDcDlg* EventSink);
    bool VBGetSaveFileName2(QString& Filename, QString& FileTitle, bool OverwritePrompt, QString& Filter,
                            int32_t& FilterIndex, const QString& InitDir, const QString& DlgTitle,
                            const QString& DefaultExt, int32_t Owner, int32_t& flags, bool Hook,
                            int32_t hInstance, int32_t TemplateName, cSHAREDcDlg* EventSink);
    bool VBGetSaveFileName(QString& Filename, QString& FileTitle, bool OverwritePrompt, QString& Filter,
                           int32_t& FilterIndex, const QString& InitDir, const QString& DlgTitle,
                           const QString& DefaultExt, int32_t Owner, int32_t& flags, bool Hook,
                           cSHAREDcDlg* EventSink);
    // The display title of a path; "" when the platform reports anything but success.
    QString VBGetFileTitle(const QString& sFIle);

    // The colour dialog on Color (in: the colour shown first; out: the choice, -1 after
    // a cancel or failure). flags, Hook and EventSink are not used.
    bool VBChooseColor(int32_t& Color, bool AnyColor, bool FullOpen, bool DisableFullOpen, int32_t Owner,
                       int32_t flags, bool Hook, cSHAREDcDlg* EventSink);
    // The font dialog on CurFont, which takes the choice after OK. PrinterDC -1 lets the
    // call choose (the current printer's with CF_PRINTERFONTS, else none); flags change
    // in place, also when the dialog is cancelled.
    bool VBChooseFont(StdFont& CurFont, int32_t& PrinterDC, int32_t Owner, int32_t& Color, int32_t MinSize,
                      int32_t MaxSize, int32_t& flags, bool Hook, cSHAREDcDlg* EventSink);

    // The print dialog. PrintRange 0 all pages, 1 page numbers, 2 selection. After OK
    // hDC is the chosen printer's device context and the device-mode record is kept;
    // with NewPrinter set the toolkit's current printer becomes the chosen one, with the
    // chosen copies, orientation, paper, quality and duplex; after a print to a file the
    // current printer stays and takes them, printing into the file (its Port). A chosen
    // name that no installed printer has (or neither a name nor a file) changes no
    // printer and is logged. DialogTitle "" keeps the dialog's own title.
    bool VBPrintDlg(int32_t& hDC, int32_t& PrintRange, bool DisablePageNumbers, int32_t& FromPage, int32_t& ToPage,
                    bool DisableSelection, int16_t& Copies, bool ShowPrintToFile, bool DisablePrintToFile,
                    bool& PrintToFile, bool& Collate, bool PreventWarning, int32_t Owner, const rt::ObjectRef& NewPrinter,
                    int32_t flags, bool Hook, cSHAREDcDlg* EventSink, const QString& DialogTitle = QString());
    // Page setup; margins in inches (Units 0) or millimetres, in and out. ThisPrinter,
    // when set, takes the chosen copies, orientation, paper and quality by name.
    bool VBPageSetupDlg2(int32_t Owner, bool DisableMargins, bool DisableOrientation, bool DisablePaper,
                         bool DisablePrinter, float& LeftMargin, float& MinLeftMargin, float& RightMargin,
                         float& MinRightMargin, float& TopMargin, float& MinTopMargin, float& BottomMargin,
                         float& MinBottomMargin, int32_t& PaperSize, int32_t& Orientation, int32_t& PrintQuality,
                         int32_t Units, const rt::ObjectRef& ThisPrinter, int32_t flags, bool Hook,
                         cSHAREDcDlg* EventSink);
    // The same with whole-number margins, which are results only (0 after a cancel).
    bool VBPageSetupDlg(int32_t Owner, bool DisableMargins, bool DisableOrientation, bool DisablePaper,
                        bool DisablePrinter, int32_t& LeftMargin, int32_t& MinLeftMargin, int32_t& RightMargin,
                        int32_t& MinRightMargin, int32_t& TopMargin, int32_t& MinTopMargin, int32_t& BottomMargin,
                        int32_t& MinBottomMargin, int32_t& PaperSize, int32_t& Orientation, int32_t& PrintQuality,
                        int32_t Units, const rt::ObjectRef& ThisPrinter, int32_t flags, bool Hook,
                        cSHAREDcDlg* EventSink);
    // A copy of the device-mode record of the last accepted print dialog (all 0 before).
    win32::DEVMODEA DevMode() const { return devMode_; }
    // The device names of the last accepted print dialog: the printer's whole name, or
    // after a print to a file no device and the file as output (all "" before).
    win32::DeviceNames DevNames() const { return devNames_; }

    // Turns a message or notification that a common dialog sends its hook into a call
    // on the hook event target; empty unless the case gives a value. Without a target
    // it does nothing.
    rt::Variant DialogHook(int32_t hDlg, int32_t msg, int32_t wParam, intptr_t lParam);
    // The object that receives the hook's calls while a dialog runs (none: nullptr).
    void HookTarget(cSHAREDcDlg* target) { hookTarget_ = target; }
    cSHAREDcDlg* HookTarget() const { return hookTarget_; }

    // The 16 custom colours of the colour dialog, taken from the system colours at
    // their first use; -1 for an index outside 0 to 15, and writing there is ignored.
    int32_t CustomColor(int16_t I);
    void CustomColor(int16_t I, int32_t iValue);

    // The filter text as the dialogs take it: "|" and ":" become NUL, two NULs end it.
    static QString ConvertFilter(const QString& Filter);
    // The index-th description NUL pattern pair of a converted filter (1-based); ""
    // for an index outside the pairs.
    static QString FilterLookup(const QString& sFilters, int32_t iCur);
    // The raise routine of the layer: above 1000 as a component error with the
    // ".CommonDialog" source, else the run time's own number with ".VBError".
    [[noreturn]] static void ErrRaise(int32_t e);
    static int32_t COMError(int32_t e) { return static_cast<int32_t>(static_cast<uint32_t>(e) | 0x80040000u); }

    // A text into a byte field: an empty array becomes the text's ANSI bytes; a sized
    // one takes the first bytes of the text padded with NULs to its size (the padded
    // text is left in s).
    static void StrToBytes(std::vector<uint8_t>& ab, QString& s);
    // All bytes of the field as text, NULs included.
    static QString BytesToStr(const std::vector<uint8_t>& ab);

    // The buffers of the file dialogs, sized for this platform's paths.
    static constexpr int SingleBuffer = 4096;
    static constexpr int MultiBuffer = 8192;

private:
    static QString StrZToStr(const QString& s);
    void InitCustomColors();
    static bool IsArrayEmpty(const std::vector<uint8_t>& a) { return a.empty(); }

    int32_t apiReturn_ = 0;
    int32_t extendedError_ = 0;
    cSHAREDcDlg* hookTarget_ = nullptr;
    int32_t customColors_[16] = {};
    win32::DEVMODEA devMode_ = EmptyDevMode();
    win32::DeviceNames devNames_;
    static win32::DEVMODEA EmptyDevMode();
    void FollowChosenPrinter(int16_t Copies);
    bool customColorsReady_ = false;
};

class cSHAREDcDlg {
public:
    cSHAREDcDlg();
    ~cSHAREDcDlg();
    cSHAREDcDlg(const cSHAREDcDlg&) = delete;
    cSHAREDcDlg& operator=(const cSHAREDcDlg&) = delete;

    // The seven events, in the order of their declaration; the members below raise them.
    std::function<void(int32_t hDlg)> OnInitDialog;
    std::function<void(int32_t hDlg)> OnFileChange;
    std::function<void(int32_t hDlg)> OnFolderChange;
    std::function<void(bool& bCancel)> OnConfirmOK;
    std::function<void(int32_t hDlg)> OnTypeChange;
    std::function<void()> OnDialogClose;
    std::function<void(int32_t hDlg, int32_t& wParam, int32_t& lParam)> OnWMCommand;

    // The relay members that a dialog hook reaches (each raises its event): the open and
    // save dialogs of ShowOpen and ShowSave reach them while they are open. An error a
    // handler raises is logged and the member gives its usual result, except in
    // WMCommand, where it reaches the caller. ConfirmOK is True unless a handler set
    // bCancel: True lets the dialog accept, False keeps it open.
    void WMCommand(int32_t hDlg, int32_t& wParam, int32_t& lParam);
    void DialogClose();
    int32_t TypeChange(int32_t hDlg);
    int32_t InitDialog(int32_t hDlg);
    int32_t FileChange(int32_t hDlg);
    int32_t FolderChange(int32_t hDlg);
    bool ConfirmOK();
    // Centres the dialog window (the parent of hDlg after a file dialog) over the window
    // of oCentreTo (an object with a window: a form), else over the work area, else the
    // screen; it keeps its size.
    void CentreDialog(int32_t hDlg, const rt::ObjectRef& oCentreTo);
    // Left, top, width and height of the dialog window in screen pixels; zeros for a
    // handle that is no window.
    void GetDialogSize(int32_t hDlg, int32_t& lL, int32_t& lT, int32_t& lW, int32_t& lH);
    // Tells the help viewer where and how to show its window.
    void SetHelpPosition(int32_t x, int32_t Y, int32_t DX, int32_t dy, int32_t eWindowType);
    // One help request from hWnd, Helpfile and HelpCommand (the data is always 0);
    // 0x201 and 0x203 raise 13705, a failed request the system's error and its text.
    void ShowHelp();

    // Splits Filename into the folder and the names: "dir NUL a NUL b NUL NUL" (the
    // multi form) or a single path. sFiles[0] is item 1; counting goes on from
    // iFileCount, and in the multi form a non-empty sDir keeps its value and the folder
    // is stored as a name.
    void ParseMultiFileName(QString& sDir, std::vector<QString>& sFiles, int32_t& iFileCount);

    bool CancelError() const { return cancelError_; }
    void CancelError(bool v) { cancelError_ = v; }
    QString Filename() const { return filename_; }
    void Filename(const QString& v) { filename_ = v; }
    QString Filter() const { return filter_; }
    void Filter(const QString& v) { filter_ = v; }
    int32_t FilterIndex() const { return filterIndex_; }
    void FilterIndex(int32_t v) { filterIndex_ = v; }
    int32_t Color() const { return color_; }
    void Color(int32_t v) { color_ = v; }
    int32_t Copies() const { return copies_; }
    void Copies(int32_t v) { copies_ = v; }
    QString DefaultExt() const { return defaultExt_; }
    void DefaultExt(const QString& v) { defaultExt_ = v; }
    QString DialogTitle() const { return dialogTitle_; }
    void DialogTitle(const QString& v) { dialogTitle_ = v; }
    int32_t flags() const { return flags_; }
    void flags(int32_t v) { flags_ = v; }
    bool FontBold();
    void FontBold(bool v);
    bool FontItalic();
    void FontItalic(bool v);
    QString Fontname();
    void Fontname(const QString& v);
    int32_t FontSize();  // the size rounded half to even
    void FontSize(int32_t v);
    bool FontStrikethru();
    void FontStrikethru(bool v);
    bool FontUnderline();
    void FontUnderline(bool v);
    // The font object itself, created on first use; assigning none makes the next
    // access create a fresh default one.
    std::shared_ptr<StdFont> Font();
    void Font(std::shared_ptr<StdFont> v) { font_ = std::move(v); }
    int32_t FontColor() const { return fontColor_; }
    void FontColor(int32_t v) { fontColor_ = v; }
    int32_t FromPage() const { return fromPage_; }
    void FromPage(int32_t v) { fromPage_ = v; }
    int32_t hWnd() const { return hWnd_; }
    void hWnd(int32_t v) { hWnd_ = v; }
    int32_t HelpCommand() const { return helpCommand_; }
    void HelpCommand(int32_t v) { helpCommand_ = v; }
    QString HelpContext() const { return helpContext_; }
    void HelpContext(const QString& v) { helpContext_ = v; }
    QString Helpfile() const { return helpfile_; }
    void Helpfile(const QString& v) { helpfile_ = v; }
    QString HelpKey() const { return helpKey_; }
    void HelpKey(const QString& v) { helpKey_ = v; }
    QString InitDir() const { return initDir_; }
    void InitDir(const QString& v) { initDir_ = v; }
    int32_t Max() const { return max_; }
    void Max(int32_t v) { max_ = v; }
    int32_t MaxFileSize() const { return maxFileSize_; }
    void MaxFileSize(int32_t v) { maxFileSize_ = v; }
    int32_t Min() const { return min_; }
    void Min(int32_t v) { min_ = v; }
    rt::ObjectRef Object() const { return object_; }
    void Object(rt::ObjectRef v) { object_ = std::move(v); }
    bool PrinterDefault() const { return printerDefault_; }
    void PrinterDefault(bool v) { printerDefault_ = v; }
    int32_t ToPage() const { return toPage_; }
    void ToPage(int32_t v) { toPage_ = v; }
    QString FileTitle() const { return fileTitle_; }
    void FileTitle(const QString& v) { fileTitle_ = v; }
    int32_t CustomColor(int16_t I);
    void CustomColor(int16_t I, int32_t iValue);

    // Raise 20001 "User selected cancel." after a cancel when CancelError is True, and
    // the extended error Or 13450 after a failure whatever CancelError says.
    void ShowOpen();
    void ShowSave();  // errors come out with the source "ShowSave"
    // After OK Color holds the chosen colour (a plain RGB value); the object's flags
    // carry CC_ANYCOLOR, CC_FULLOPEN and CC_PREVENTFULLOPEN to the dialog.
    void ShowColor();
    // After OK Font, FontColor and flags hold the choice; flags keep the bits the call
    // adds also after a cancel.
    void ShowFont();
    // After OK Copies, FromPage and ToPage hold the choice, and with Object set the
    // toolkit's current printer follows it; anything but OK raises 24000 "Cancelled".
    void ShowPrinter();

    int32_t hInstance() const { return hInstance_; }
    void hInstance(int32_t v) { hInstance_ = v; }
    // Modules with dialog templates do not exist on this platform: the handle stays 0,
    // so the template bit is dropped and the standard dialog shows.
    void cdLoadLibrary(const QString& DllName);
    void cdFreeLibrary();
    int32_t TemplateName() const { return templateName_; }
    void TemplateName(int32_t v) { templateName_ = v; }

    // Shared by the Show members (reachable for tests).
    static QString ApiError(int32_t e);
    QString LastApiError();
    static bool FlagSet(int32_t flags, int32_t flag) { return (flags & flag) == flag; }
    // The RGB value of an RGB colour or a system-colour code; -1 for anything else.
    static int32_t TranslateColor(int32_t clr, int32_t hPal = 0);
    // The source of the object's errors: the program's name and ".cSHAREDcDlg".
    static QString ErrorSource();

private:
    cSHAREDcDlgG& calls();
    StdFont& font();
    void RaiseDialogError();
    void RestoreFolderInIDE();

    bool cancelError_ = false;
    QString filter_;
    int32_t filterIndex_ = 1;
    QString filename_;
    int32_t color_ = 0;
    int32_t copies_ = 0;
    int32_t flags_ = 0;
    QString dialogTitle_;
    QString defaultExt_;
    std::shared_ptr<StdFont> font_;
    int32_t fontColor_ = 0;
    int32_t fromPage_ = 0;
    int32_t hWnd_ = 0;
    int32_t helpCommand_ = 0;
    QString helpContext_;
    QString helpfile_;
    QString helpKey_;
    QString initDir_;
    int32_t max_ = 0;
    int32_t maxFileSize_ = 0;
    int32_t min_ = 0;
    rt::ObjectRef object_;
    bool printerDefault_ = false;
    int32_t toPage_ = 0;
    QString fileTitle_;
    int32_t hPrinterDC_ = 0;
    bool bHook_ = false;
    std::unique_ptr<cSHAREDcDlgG> calls_;
    bool bFileDialog_ = false;
    int32_t hInstance_ = 0;
    int32_t templateName_ = 0;
};
