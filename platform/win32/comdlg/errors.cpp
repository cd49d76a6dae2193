// The extended error of the last common dialog.
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/form.h"

namespace win32 {

namespace {
// Dialogs run on the user-interface thread only, so one value serves.
DWORD extendedError = 0;
}  // namespace

namespace comdlg {

void SetExtendedError(DWORD code) { extendedError = code; }

BOOL Fail(DWORD code) {
    extendedError = code;
    return FALSE;
}

QWidget* OwnerWidget(HWND owner) {
    if (owner <= 0) return nullptr;
    return forms::WidgetFromHwnd(static_cast<int>(owner));
}

}  // namespace comdlg

DWORD CommDlgExtendedError() { return extendedError; }

}  // namespace win32
