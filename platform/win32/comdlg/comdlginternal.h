#pragma once
// Shared by the common dialogs' own files.
#include "platform/win32/comdlg/comdlg.h"

#include <QMargins>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

namespace win32::comdlg {

void SetExtendedError(DWORD code);
// Records the failure's code and gives FALSE.
BOOL Fail(DWORD code);
// The widget of an owner window number; nullptr for none (-1, 0 or unknown).
QWidget* OwnerWidget(HWND owner);

// Every common dialog calls this right before its exec() (screenfit.cpp): the dialog
// gets the size it wants, but no more than the available area of its monitor (its
// shown owner's) leaves for it with the window frame, and a place centred over its owner
// (else on that area) with the whole frame inside the area. A dialog whose smallest
// layout does not fit is allowed to shrink below it. Once shown, the frame the window
// manager really drew is checked once more.
void FitToScreen(QWidget* dialog);

// Runs the dialog; true when the user accepted it. While a shutdown is asked for the
// dialog does not open (a signal's request closes an open one): that is a cancel.
bool Accepted(QDialog& dialog);

// The frame rectangle FitToScreen gives a dialog of the wanted and the smallest size
// (client sizes) with the frame margins, within the available area, centred over `over`
// (an empty rectangle: the area).
QRect FittedFrame(QSize wanted, QSize smallest, QMargins frame, QRect available, QRect over);

}  // namespace win32::comdlg
