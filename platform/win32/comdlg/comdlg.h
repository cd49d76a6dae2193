#pragma once
// The common dialogs: open, save, colour, font, print and page setup, with their
// published records and the extended error that tells a cancel from a failure.
//
// Every dialog is one of Qt's own widgets (never the desktop's native one), so that the
// forms layer can place it and relay its notifications. Each call is modal and returns
// when the user closes the dialog: nonzero when the user accepted, 0 when the user
// cancelled or the dialog failed; CommDlgExtendedError then gives 0 for a cancel and
// the failure's code otherwise.
#include "platform/win32/types.h"

#include <QString>

#include <functional>

namespace win32 {

using WORD = uint16_t;
using BYTE = uint8_t;
using HINSTANCE = intptr_t;
using HGLOBAL = intptr_t;
using HDC = intptr_t;
using LPARAM = intptr_t;
using COLORREF = DWORD;

// ---------------------------------------------------------------------------------
// Open and save.

// A hook procedure of the open and save dialogs (see OFNOTIFYA below).
using LPOFNHOOKPROC = intptr_t (*)(HWND hDlg, UINT msg, uintptr_t wParam, LPARAM lParam);

// Texts are QString; the buffers are the caller's own texts, and their sizes count
// bytes of the ANSI form (the final NUL included), as the platform's buffers do.
struct OPENFILENAMEA {
    DWORD lStructSize = 0;  // must be 76
    HWND hwndOwner = 0;
    HINSTANCE hInstance = 0;
    QString lpstrFilter;    // description NUL pattern NUL ... NUL NUL; patterns split at ";"
    QString* lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;             // 1-based; in: the one shown first, out: the one chosen
    QString* lpstrFile = nullptr;       // in: the name proposed (up to its first NUL); out: the choice
    DWORD nMaxFile = 0;
    QString* lpstrFileTitle = nullptr;  // out: the chosen name without its folder
    DWORD nMaxFileTitle = 0;
    QString lpstrInitialDir;
    QString lpstrTitle;     // "" gives "Open" or "Save As"
    DWORD Flags = 0;
    WORD nFileOffset = 0;     // out: where the name starts in the file buffer
    WORD nFileExtension = 0;  // out: where its extension starts (0 when it has none)
    QString lpstrDefExt;      // added when the user types a name without extension
    LPARAM lCustData = 0;
    LPOFNHOOKPROC lpfnHook = nullptr;  // called only with OFN_ENABLEHOOK
    intptr_t lpTemplateName = 0; // no dialog templates on this platform
};
constexpr DWORD OPENFILENAME_SIZE = 76;

// What the open and save dialogs tell their hook procedure (OFN_ENABLEHOOK), in the order
// they happen: WM_INITDIALOG when the dialog shows (lParam: the record), WM_NOTIFY (lParam:
// an OFNOTIFYA) when the selection, the folder or the file type changes and when the user
// accepts (CDN_FILEOK, after the dialog's own checks), and WM_DESTROY when it has closed.
// hDlg is a child window of the dialog, as with the published explorer-style hooks:
// GetParent gives the dialog window. At CDN_FILEOK a procedure that sets the message
// result (SetWindowLongA DWL_MSGRESULT) to nonzero refuses the choice and the dialog stays
// open.
constexpr UINT WM_DESTROY = 0x2;
constexpr UINT WM_NOTIFY = 0x4E;
constexpr UINT WM_INITDIALOG = 0x110;
// The head of a notification, three 32-bit values as in the published record.
struct NMHDR {
    int32_t hwndFrom = 0;
    int32_t idFrom = 0;
    int32_t code = 0;
};
struct OFNOTIFYA {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN = nullptr;
    QString* pszFile = nullptr;
};
constexpr int32_t CDN_SELCHANGE = -602;
constexpr int32_t CDN_FOLDERCHANGE = -603;
constexpr int32_t CDN_FILEOK = -606;
constexpr int32_t CDN_TYPECHANGE = -607;

constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_NOCHANGEDIR = 0x8;
constexpr DWORD OFN_SHOWHELP = 0x10;
constexpr DWORD OFN_ENABLEHOOK = 0x20;
constexpr DWORD OFN_ENABLETEMPLATE = 0x40;
constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x80;
constexpr DWORD OFN_NOVALIDATE = 0x100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x400;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_CREATEPROMPT = 0x2000;
constexpr DWORD OFN_SHAREAWARE = 0x4000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x8000;
constexpr DWORD OFN_NOTESTFILECREATE = 0x10000;
constexpr DWORD OFN_NONETWORKBUTTON = 0x20000;
constexpr DWORD OFN_NOLONGNAMES = 0x40000;
constexpr DWORD OFN_EXPLORER = 0x80000;
constexpr DWORD OFN_NODEREFERENCELINKS = 0x100000;
constexpr DWORD OFN_LONGNAMES = 0x200000;

// A single file: the longest path this platform takes, with its NUL. Several files:
// the folder and every name, each with its NUL, and one more NUL.
constexpr DWORD FILE_BUFFER_SINGLE = 4096;
constexpr DWORD FILE_BUFFER_MULTI = 8192;

// On acceptance: a single file is its full path; several files are the folder, NUL,
// each name, NUL, and one more NUL (one file picked with OFN_ALLOWMULTISELECT is its
// full path, NUL, NUL). The buffer is padded with NULs to nMaxFile characters. A choice
// that does not fit fails with FNERR_BUFFERTOOSMALL.
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
// The same with Qt's save dialog; OFN_OVERWRITEPROMPT asks before an existing file is
// chosen, without it an existing file is taken as it is. A name that differs only in
// case from one existing file (typed so, or made so by the default extension) chooses
// that file, by its own name: it is the file a save of that name replaces.
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);

// The existing file a save to `path` replaces: the path itself when it exists, else
// the one file of its folder whose name equals its name without regard to case; ""
// when there is none (the save creates a new file).
QString FileASaveReplaces(const QString& path);

// The display title of a path (its name without folder) into a buffer of `size` bytes
// (the NUL included). 0 on success; the size needed when the buffer is too small; -1
// for an empty path or one that ends in a separator.
int16_t GetFileTitleA(const QString& file, QString* title, WORD size);

// ---------------------------------------------------------------------------------
// Colour.

struct CHOOSECOLORA {
    DWORD lStructSize = 0;  // must be 36
    HWND hwndOwner = 0;
    HWND hInstance = 0;
    COLORREF rgbResult = 0;             // in with CC_RGBINIT, out after OK
    COLORREF* lpCustColors = nullptr;   // 16 colours, read and updated in place
    DWORD Flags = 0;
    LPARAM lCustData = 0;
    intptr_t lpfnHook = 0;
    intptr_t lpTemplateName = 0;
};
constexpr DWORD CHOOSECOLOR_SIZE = 36;
constexpr DWORD CC_RGBINIT = 0x1;
constexpr DWORD CC_FULLOPEN = 0x2;
constexpr DWORD CC_PREVENTFULLOPEN = 0x4;
constexpr DWORD CC_SHOWHELP = 0x8;
constexpr DWORD CC_ENABLEHOOK = 0x10;
constexpr DWORD CC_SOLIDCOLOR = 0x80;
constexpr DWORD CC_ANYCOLOR = 0x100;

// Without CC_FULLOPEN the dialog opens on the basic and custom colours, with a button
// that opens the part where colours are defined; CC_PREVENTFULLOPEN disables that
// button. Every colour on this platform's displays is solid: CC_SOLIDCOLOR and
// CC_ANYCOLOR change nothing.
BOOL ChooseColorA(CHOOSECOLORA* cc);

// ---------------------------------------------------------------------------------
// Font.

struct LOGFONTA {
    LONG lfHeight = 0;  // negative: the character height in pixels at the screen's dpi
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;  // 400 normal, 700 bold
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};  // ANSI, NUL-terminated, at most 31 bytes
};

struct CHOOSEFONTA {
    DWORD lStructSize = 0;  // must be 60
    HWND hwndOwner = 0;
    HDC hDC = 0;
    LOGFONTA* lpLogFont = nullptr;
    int32_t iPointSize = 0;  // out: tenths of a point
    DWORD Flags = 0;
    COLORREF rgbColors = 0;  // with CF_EFFECTS
    LPARAM lCustData = 0;
    intptr_t lpfnHook = 0;
    intptr_t lpTemplateName = 0;
    HINSTANCE hInstance = 0;
    intptr_t lpszStyle = 0;
    WORD nFontType = 0;
    int32_t nSizeMin = 0;  // with CF_LIMITSIZE
    int32_t nSizeMax = 0;
};
constexpr DWORD CHOOSEFONT_SIZE = 60;
constexpr DWORD CF_SCREENFONTS = 0x1;
constexpr DWORD CF_PRINTERFONTS = 0x2;
constexpr DWORD CF_BOTH = 0x3;
constexpr DWORD CF_SHOWHELP = 0x4;
constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x40;
constexpr DWORD CF_EFFECTS = 0x100;
constexpr DWORD CF_LIMITSIZE = 0x2000;
constexpr DWORD CF_FORCEFONTEXIST = 0x10000;
// nFontType after OK.
constexpr WORD BOLD_FONTTYPE = 0x100;
constexpr WORD ITALIC_FONTTYPE = 0x200;
constexpr WORD REGULAR_FONTTYPE = 0x400;
constexpr WORD SCREEN_FONTTYPE = 0x2000;

// The dialog opens on the face's own style that matches lfWeight and lfItalic. With
// CF_EFFECTS it offers a colour beside the effects (rgbColors, in and out); with
// CF_LIMITSIZE it lists only sizes from nSizeMin to nSizeMax and refuses OK, with a
// message, on a size typed outside them.
BOOL ChooseFontA(CHOOSEFONTA* cf);
// For tests: sees each font record as the caller filled it (an empty function removes it).
void ObserveChooseFontForTests(std::function<void(const CHOOSEFONTA&)> observer);
// The family a record's face name stands for. The field holds 31 bytes of a name: a
// longer family (one a font dialog gave back, else the first installed one) is found
// again by those bytes, so that its whole name comes back and the next dialog opens on
// it. A shorter name is returned as it is.
QString FaceNameFamily(const char (&lfFaceName)[32]);

// ---------------------------------------------------------------------------------
// Print and page setup.

// The device-mode record in its published ANSI layout (156 bytes).
#pragma pack(push, 2)
struct DEVMODEA {
    char dmDeviceName[32] = {};  // ANSI, NUL-terminated, at most 31 bytes
    WORD dmSpecVersion = 0x401;
    WORD dmDriverVersion = 0;
    WORD dmSize = 156;
    WORD dmDriverExtra = 0;
    DWORD dmFields = 0;
    int16_t dmOrientation = 0;
    int16_t dmPaperSize = 0;
    int16_t dmPaperLength = 0;  // tenths of a millimetre
    int16_t dmPaperWidth = 0;
    int16_t dmScale = 0;
    int16_t dmCopies = 0;
    int16_t dmDefaultSource = 0;
    int16_t dmPrintQuality = 0;
    int16_t dmColor = 0;
    int16_t dmDuplex = 0;
    int16_t dmYResolution = 0;
    int16_t dmTTOption = 0;
    int16_t dmCollate = 0;
    char dmFormName[32] = {};
    WORD dmLogPixels = 0;
    DWORD dmBitsPerPel = 0;
    DWORD dmPelsWidth = 0;
    DWORD dmPelsHeight = 0;
    DWORD dmDisplayFlags = 0;
    DWORD dmDisplayFrequency = 0;
    DWORD dmICMMethod = 0;
    DWORD dmICMIntent = 0;
    DWORD dmMediaType = 0;
    DWORD dmDitherType = 0;
    DWORD dmReserved1 = 0;
    DWORD dmReserved2 = 0;
    DWORD dmPanningWidth = 0;
    DWORD dmPanningHeight = 0;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 156);

constexpr DWORD DM_ORIENTATION = 0x1;
constexpr DWORD DM_PAPERSIZE = 0x2;
constexpr DWORD DM_COPIES = 0x100;
constexpr DWORD DM_PRINTQUALITY = 0x400;
constexpr DWORD DM_DUPLEX = 0x1000;
constexpr DWORD DM_COLLATE = 0x8000;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMDUP_SIMPLEX = 1;
constexpr int16_t DMDUP_VERTICAL = 2;    // long edge
constexpr int16_t DMDUP_HORIZONTAL = 3;  // short edge
constexpr int16_t DMCOLLATE_FALSE = 0;
constexpr int16_t DMCOLLATE_TRUE = 1;

struct PRINTDLGA {
    DWORD lStructSize = 0;  // must be 66
    HWND hwndOwner = 0;
    HGLOBAL hDevMode = 0;   // out: a global block holding a DEVMODEA; the caller frees it
    HGLOBAL hDevNames = 0;
    HDC hDC = 0;            // out with PD_RETURNDC
    DWORD Flags = 0;
    WORD nFromPage = 0;
    WORD nToPage = 0;
    WORD nMinPage = 0;
    WORD nMaxPage = 0;
    WORD nCopies = 0;
    HINSTANCE hInstance = 0;
    LPARAM lCustData = 0;
    intptr_t lpfnPrintHook = 0;
    intptr_t lpfnSetupHook = 0;
    intptr_t lpPrintTemplateName = 0;
    intptr_t lpSetupTemplateName = 0;
    HGLOBAL hPrintTemplate = 0;
    HGLOBAL hSetupTemplate = 0;
    // This platform's own: the dialog's title ("" keeps its own); the system's record
    // has no such field.
    QString lpszTitle;
};
constexpr DWORD PRINTDLG_SIZE = 66;
constexpr DWORD PD_ALLPAGES = 0x0;
constexpr DWORD PD_SELECTION = 0x1;
constexpr DWORD PD_PAGENUMS = 0x2;
constexpr DWORD PD_NOSELECTION = 0x4;
constexpr DWORD PD_NOPAGENUMS = 0x8;
constexpr DWORD PD_COLLATE = 0x10;
constexpr DWORD PD_PRINTTOFILE = 0x20;
constexpr DWORD PD_PRINTSETUP = 0x40;
constexpr DWORD PD_NOWARNING = 0x80;
constexpr DWORD PD_RETURNDC = 0x100;
constexpr DWORD PD_RETURNDEFAULT = 0x400;
constexpr DWORD PD_ENABLEPRINTHOOK = 0x1000;
constexpr DWORD PD_ENABLESETUPHOOK = 0x2000;
constexpr DWORD PD_ENABLEPRINTTEMPLATE = 0x4000;
constexpr DWORD PD_ENABLESETUPTEMPLATE = 0x8000;
constexpr DWORD PD_USEDEVMODECOPIES = 0x40000;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x40000;
constexpr DWORD PD_DISABLEPRINTTOFILE = 0x80000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x100000;

// The device-names block: the record, then the ANSI texts it points at by their byte
// offsets from the block's start: the driver ("" here: there are no printer drivers),
// the printer's whole name (the device-mode record holds only 31 characters of it)
// and the output, the file's path when the user printed to a file.
struct DEVNAMES {
    WORD wDriverOffset = 0;
    WORD wDeviceOffset = 0;
    WORD wOutputOffset = 0;
    WORD wDefault = 0;
};
constexpr WORD DN_DEFAULTPRN = 0x1;

// The texts of a device-names block.
struct DeviceNames {
    QString driver;
    QString device;
    QString output;
    bool isDefault = false;
};
// A new GHND block holding the names; the caller frees it.
HGLOBAL NewDevNames(const DeviceNames& names);
// The names a block holds; all "" for no block (or one too short for its offsets).
DeviceNames ReadDevNames(HGLOBAL h);

struct PAGESETUPDLGA {
    DWORD lStructSize = 0;  // must be 84
    HWND hwndOwner = 0;
    HGLOBAL hDevMode = 0;   // out: a global block holding a DEVMODEA; the caller frees it
    HGLOBAL hDevNames = 0;
    DWORD Flags = 0;
    POINT ptPaperSize;
    RECT rtMinMargin;
    RECT rtMargin;  // thousandths of an inch, or hundredths of a millimetre
    HINSTANCE hInstance = 0;
    LPARAM lCustData = 0;
    intptr_t lpfnPageSetupHook = 0;
    intptr_t lpfnPagePaintHook = 0;
    intptr_t lpPageSetupTemplateName = 0;
    HGLOBAL hPageSetupTemplate = 0;
};
constexpr DWORD PAGESETUPDLG_SIZE = 84;
constexpr DWORD PSD_MINMARGINS = 0x1;
constexpr DWORD PSD_MARGINS = 0x2;
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x4;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x8;
constexpr DWORD PSD_DISABLEMARGINS = 0x10;
constexpr DWORD PSD_DISABLEPRINTER = 0x20;
constexpr DWORD PSD_DISABLEORIENTATION = 0x100;
constexpr DWORD PSD_DISABLEPAPER = 0x200;

// Qt's print dialog on the toolkit's printers (forms::Printers), opened on the printer
// that a device-names block handed in names, else the one a device-mode block names
// (by its 31 characters), else the current one; an output file handed in (or the
// printer's own Port) opens it on a print to that file. Blocks handed in are freed.
// With no printer installed: 0 and PDERR_NODEFAULTPRN, never a print to a file nobody
// asked for. After OK the record holds the page range, copies, collate and
// print-to-file bits, the device context, and a device-mode and a device-names block
// of the chosen printer (no device and the file as output when the user printed to a
// file).
BOOL PrintDlgA(PRINTDLGA* pd);
// Qt's page-setup dialog on the current printer; no printer gives PDERR_NODEFAULTPRN.
// The margins come back in the record's units (thousandths of an inch unless
// PSD_INHUNDREDTHSOFMILLIMETERS); with PSD_MARGINS the dialog starts from rtMargin.
// PSD_DISABLEMARGINS, PSD_DISABLEORIENTATION and PSD_DISABLEPAPER disable those parts
// of the dialog.
BOOL PageSetupDlgA(PAGESETUPDLGA* psd);

// ---------------------------------------------------------------------------------
// Extended errors.

DWORD CommDlgExtendedError();

constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
constexpr DWORD CDERR_NOHINSTANCE = 0x0004;
constexpr DWORD CDERR_NOHOOK = 0x000B;
constexpr DWORD PDERR_SETUPFAILURE = 0x1001;
constexpr DWORD PDERR_NODEFAULTPRN = 0x1008;
constexpr DWORD CFERR_NOFONTS = 0x2001;
constexpr DWORD CFERR_MAXLESSTHANMIN = 0x2002;
constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

}  // namespace win32
