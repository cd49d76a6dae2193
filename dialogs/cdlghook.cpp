// The dialog hook's relay, centring and measuring a dialog window, and help requests.
#include "dialogs/cdlg.h"
#include "dialogs/cdlgmem.h"

#include "core/trap.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/win32/help.h"
#include "platform/win32/memory.h"
#include "platform/win32/user/user.h"

#include <cstring>
#include <limits>

namespace {

// The object name that CentreDialog, GetDialogSize and SetHelpPosition hand to each TrapStep; the
// relay logs under the layer name clscDlgGC instead.
const QString kObject = QStringLiteral("clscDlg");

// The messages the relay tells apart; any other message is passed over and gets an empty result.
constexpr int32_t WM_DESTROY = 0x2;
constexpr int32_t WM_NOTIFY = 0x4E;
constexpr int32_t WM_INITDIALOG = 0x110;
constexpr int32_t WM_COMMAND = 0x111;
// File-dialog notification codes arrive negative, in the code field of the notification head.
constexpr int32_t CDN_SELCHANGE = -602;
constexpr int32_t CDN_FOLDERCHANGE = -603;
constexpr int32_t CDN_FILEOK = -606;
constexpr int32_t CDN_TYPECHANGE = -607;

// The head of a notification: sending window, control identifier, code.
struct NMHDR {
    int32_t hwndFrom;
    int32_t idFrom;
    int32_t code;
};
// The relay copies exactly sizeof(NMHDR) bytes from lParam, so the three 32-bit fields must stay
// unpadded at 12 bytes.
static_assert(sizeof(NMHDR) == 12);

// The help viewer's window placement, packed as published (26 bytes).
#pragma pack(push, 1)
struct HELPWININFO {
    int32_t wStructSize, x, y, dx, dy, wMax;
    char rgchMember[2];
};
#pragma pack(pop)
// SetHelpPosition writes 26 into wStructSize and allocates a 26-byte block, so the packed layout
// must keep this size.
static_assert(sizeof(HELPWININFO) == 26);

// 32-bit signed arithmetic that raises the overflow error instead of wrapping.
int32_t Checked(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) rt::Raise(6);
    return static_cast<int32_t>(v);
}

}  // namespace

// --- the relay ----------------------------------------------------------------------

rt::Variant cSHAREDcDlgG::DialogHook(int32_t hDlg, int32_t msg, int32_t wParam, intptr_t lParam) {
    rt::Variant result;
    // Without a hook target, no message reaches an object and the empty Variant goes back.
    if (!hookTarget_) return result;
    cSHAREDcDlg* target = hookTarget_;
    const QString layer = QStringLiteral("clscDlgGC");
    // Every handler runs inside one trapped step; result keeps whatever a handler set before it
    // raised.
    TrapStep("DialogHook", layer, [&] {
        switch (msg) {
        case WM_DESTROY: target->DialogClose(); break;
        case WM_INITDIALOG: result = rt::Variant(target->InitDialog(hDlg)); break;
        case WM_COMMAND: {
            int32_t w = wParam;
            // WMCommand gets lParam narrowed to its low 32 bits; wParam goes through unchanged.
            auto l = static_cast<int32_t>(lParam);
            target->WMCommand(hDlg, w, l);
            break;
        }
        case WM_NOTIFY: {
            NMHDR head;
            // lParam is read as the address of the notification head; only its code picks a
            // handler.
            std::memcpy(&head, reinterpret_cast<const void*>(lParam), sizeof head);
            switch (head.code) {
            case CDN_TYPECHANGE: result = rt::Variant(target->TypeChange(hDlg)); break;
            case CDN_FILEOK: {
                // ok starts false, so a ConfirmOK that raises counts as a refusal, and the inner
                // step keeps that error from skipping the reply below.
                bool ok = false;
                // A failing confirmation refuses the name.
                TrapStep("DialogHook", layer, [&] { ok = target->ConfirmOK(); });
                if (!ok) {
                    // Both the message result and the returned 1 are set, so that the file dialog
                    // rejects the name and stays open.
                    win32::SetWindowLongA(hDlg, win32::DWL_MSGRESULT, 1);
                    result = rt::Variant::Integer(1);
                } else {
                    // Acceptance sets message result 0 and leaves the returned Variant empty.
                    win32::SetWindowLongA(hDlg, win32::DWL_MSGRESULT, 0);
                }
                break;
            }
            case CDN_FOLDERCHANGE: result = rt::Variant(target->FolderChange(hDlg)); break;
            case CDN_SELCHANGE: result = rt::Variant(target->FileChange(hDlg)); break;
            default: break;
            }
            break;
        }
        default: break;
        }
    });
    return result;
}

// --- the dialog window --------------------------------------------------------------

void cSHAREDcDlg::CentreDialog(int32_t hDlg, const rt::ObjectRef& oCentreTo) {
    // window starts as hDlg, so MoveWindow still has a handle if the first step raises before
    // choosing.
    win32::HWND window = hDlg;
    win32::RECT d, t;
    TrapStep(QStringLiteral("CentreDialog"), kObject, [&] {
        // A file dialog's hook receives a child of the visible dialog window.
        window = bFileDialog_ ? win32::GetParent(hDlg) : hDlg;
        win32::GetWindowRect(window, &d);
    });
    // The target rectangle comes from the form oCentreTo, else the desktop work area, else the
    // whole screen in pixels.
    TrapStep(QStringLiteral("CentreDialog"), kObject, [&] {
        bool haveTarget = false;
        TrapStep(QStringLiteral("CentreDialog"), kObject, [&] {
            auto* form = dynamic_cast<forms::Form*>(oCentreTo.get());
            // Raises 438 for an object that is not a form and 91 for none; haveTarget then stays
            // false and the work area is tried.
            if (!form) rt::Raise(oCentreTo ? 438 : 91);
            const int h = form->hWnd();
            haveTarget = true;
            win32::GetWindowRect(h, &t);
        });
        if (haveTarget) return;
        if (win32::SystemParametersInfoA(win32::SPI_GETWORKAREA, 0, &t, 0) == 0) {
            const forms::ScreenObject& screen = forms::Screen();
            // Twips become pixels, each value rounded half to even first: a width of 19200 twips
            // at 15 twips per pixel gives 1280.
            const auto w = static_cast<int32_t>(rt::RoundHalfEven(screen.Width())) /
                           static_cast<int32_t>(rt::RoundHalfEven(screen.TwipsPerPixelX()));
            const auto h = static_cast<int32_t>(rt::RoundHalfEven(screen.Height())) /
                           static_cast<int32_t>(rt::RoundHalfEven(screen.TwipsPerPixelY()));
            t = {0, 0, w, h};
        }
    });
    // Only a target with a positive right and bottom edge moves the dialog.
    if (t.right > 0 && t.bottom > 0) {
        const int32_t dw = Checked(int64_t{d.right} - d.left);
        const int32_t dh = Checked(int64_t{d.bottom} - d.top);
        // Example: target 0,0,1280,1024 and a 400 by 300 dialog give left 440 and top 362; a
        // dialog wider than its target gets a negative offset, e.g. (1000 - 1200) / 2 = -100.
        const int32_t left = Checked(int64_t{t.left} + Checked(Checked(int64_t{t.right} - t.left) - int64_t{dw}) / 2);
        const int32_t top = Checked(int64_t{t.top} + Checked(Checked(int64_t{t.bottom} - t.top) - int64_t{dh}) / 2);
        // The size is kept; only the position changes, and the window is repainted.
        win32::MoveWindow(window, left, top, dw, dh, win32::TRUE);
    }
}

// Reports the visible window's rectangle as left, top, width and height: 100,50,500,350 gives 100,
// 50, 400, 300; width and height are trapped apart, so an overflow in one still sets the other.
void cSHAREDcDlg::GetDialogSize(int32_t hDlg, int32_t& lL, int32_t& lT, int32_t& lW, int32_t& lH) {
    win32::HWND window = hDlg;
    win32::RECT r;
    TrapStep(QStringLiteral("GetDialogSize"), kObject, [&] {
        window = bFileDialog_ ? win32::GetParent(hDlg) : hDlg;
        win32::GetWindowRect(window, &r);
    });
    lL = r.left;
    lT = r.top;
    TrapStep(QStringLiteral("GetDialogSize"), kObject, [&] { lW = Checked(int64_t{r.right} - r.left); });
    TrapStep(QStringLiteral("GetDialogSize"), kObject, [&] { lH = Checked(int64_t{r.bottom} - r.top); });
}

// --- help ---------------------------------------------------------------------------

void cSHAREDcDlg::SetHelpPosition(int32_t x, int32_t Y, int32_t DX, int32_t dy, int32_t eWindowType) {
    TrapStep(QStringLiteral("SetHelpPosition"), kObject, [&] {
        // wMax carries eWindowType, and rgchMember stays empty.
        HELPWININFO info{26, x, Y, DX, dy, eWindowType, {0, 0}};
        cSHAREDcDlgMem block;
        // A zero-initialised 26-byte global block carries the record, since WinHelp takes it as an
        // address in its data argument.
        block.AllocateMemory(26, static_cast<int32_t>(win32::GMEM_ZEROINIT));
        void* address = block.Pointer();
        // When the block cannot be locked, WinHelp gets address 0 instead of the record.
        if (address) win32::RtlMoveMemory(address, &info, sizeof info);
        win32::WinHelpA(hWnd_, helpfile_, win32::HELP_SETWINPOS, reinterpret_cast<uintptr_t>(address));
        // FreeMemory clears the handle, so the block's destructor frees nothing a second time.
        block.FreeMemory();
    });
}

void cSHAREDcDlg::ShowHelp() {
    try {
        // Help is always tied to hWnd_ itself, not to the parent of a file dialog's child.
        bFileDialog_ = false;
        // Both commands take a structure address in the data argument, which ShowHelp always
        // passes as 0.
        if (helpCommand_ == static_cast<int32_t>(win32::HELP_MULTIKEY) ||
            helpCommand_ == static_cast<int32_t>(win32::HELP_SETWINPOS))
            rt::Raise(13705, QStringLiteral("Invalid WinHelp Command Passed to ShowHelp Function."), rt::App().EXEName);
        // A nonzero return is success, and nothing is raised.
        if (win32::WinHelpA(hWnd_, helpfile_, static_cast<win32::UINT>(helpCommand_), 0)) return;
        const auto code = static_cast<int32_t>(win32::GetLastError());
        // A failure without a system code is still a failure: an invalid call.
        if (code == 0) rt::Raise(5);
        rt::Raise(code, ApiError(code));
    } catch (...) {
        const rt::Error e = rt::AsError(std::current_exception());
        // Every error, 13705 included, is raised again with its number and description under
        // ErrorSource().
        rt::Raise(e.Number, e.Description, ErrorSource());
    }
}
