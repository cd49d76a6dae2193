#pragma once
// Shared by the common dialogs' own files.
#include "platform/win32/comdlg/comdlg.h"

class QWidget;

namespace win32::comdlg {

void SetExtendedError(DWORD code);
// Records the failure's code and gives FALSE.
BOOL Fail(DWORD code);
// The widget of an owner window number; nullptr for none (-1, 0 or unknown).
QWidget* OwnerWidget(HWND owner);

}  // namespace win32::comdlg
