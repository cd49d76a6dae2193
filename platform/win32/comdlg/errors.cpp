// The extended error of the last common dialog, and what every common dialog shares:
// its owner and the way it runs.
#include "platform/win32/comdlg/comdlginternal.h"

#include "platform/forms/form.h"
#include "platform/forms/shutdown.h"

#include <QDialog>

namespace win32 {

namespace {
// Dialogs run on the user-interface thread only, so one value serves.
DWORD extendedError = 0;
}  // namespace

namespace comdlg {

void SetExtendedError(DWORD code) { extendedError = code; }

bool Accepted(QDialog& dialog) {
    if (forms::ShutdownRequested()) return false;
    return dialog.exec() == QDialog::Accepted;
}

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
