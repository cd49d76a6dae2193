#pragma once
// Windows user calls that need real windows: system metrics, window placement and the
// topmost state, locking a window against repainting, the cursor, point mapping and the
// keyboard events the screen capture presses.
//
// Window numbers are those of the forms layer (Form::hWnd, WidgetControl::hWnd); 0 is
// the desktop where a call takes one.
#include "platform/win32/types.h"

#include <functional>
#include <optional>

namespace win32 {

struct POINTAPI {
    LONG x = 0;
    LONG y = 0;
};

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;

// Metrics in pixels. Caption, menu-bar and frame sizes belong to a window here (its
// window manager draws the frame): GetSystemMetrics measures the active form, else the
// first loaded one, else gives the style's values; GetSystemMetricsForWindow measures
// the form of the window number given (the style's values when it is none).
//   caption: the frame's top margin once a window manager gives one, else the style's
//            title bar height;
//   menu bar: the form's menu bar height, or what a one-entry bar takes when it shows none;
//   frame: the frame's left (32) or bottom (33) margin; without a form the style's
//          window frame width;
//   scroll bars: the style's scroll bar extent; screen: the primary screen in pixels.
// An index it does not know gives 0.
int GetSystemMetrics(int nIndex);
int GetSystemMetricsForWindow(int nIndex, HWND hWnd);
// For tests: a fixed value for one index (std::nullopt takes it back).
void OverrideSystemMetric(int nIndex, std::optional<int> pixels);
void ClearSystemMetricOverrides();

// Stops the window (and its children) from repainting until LockWindowUpdate(0). Only
// one window is locked at a time: locking another while one is locked, or an unknown
// window, gives FALSE.
BOOL LockWindowUpdate(HWND hWndLock);
// The window locked now (0 for none).
HWND LockedWindow();

constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;
constexpr HWND HWND_TOPMOST = -1;
constexpr HWND HWND_NOTOPMOST = -2;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// Positions in pixels: a form's outer frame on the screen, a control in its container.
// HWND_TOPMOST and HWND_NOTOPMOST set and clear the form's stays-on-top state (its
// TopMost property); HWND_TOP raises, HWND_BOTTOM lowers. An unknown window gives FALSE
// and ERROR_INVALID_WINDOW_HANDLE.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
// A combo box's window height takes in its drop-down list, as on Windows: the box keeps
// its own height and the list shows as many rows as fit in the rest (a row being the
// box's height less 8 pixels, at least one row).
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);

// A window's outer rectangle on the screen in pixels (a form's frame, a control's
// widget); an unknown window gives FALSE and ERROR_INVALID_WINDOW_HANDLE.
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);
// The window that holds a control (its form or frame); 0 for a form or an unknown window.
HWND GetParent(HWND hWnd);

constexpr UINT SPI_GETWORKAREA = 0x30;
// SPI_GETWORKAREA: the primary screen less the desktop's panels, into a RECT; any
// other action gives FALSE. Tests may make the work area unreadable.
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni);
void FailWorkAreaForTests(bool fail);

// A dialog's message result (DWL_MSGRESULT, index 0), which a dialog hook sets to answer
// a notification; kept per window number. Other indexes give 0 with
// ERROR_INVALID_INDEX. SetWindowLongA returns the previous value.
constexpr int DWL_MSGRESULT = 0;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
LONG GetWindowLongA(HWND hWnd, int nIndex);

// The mouse position on the screen in pixels.
BOOL GetCursorPos(POINTAPI* lpPoint);
// Converts points from one window's client coordinates to another's (0: the screen);
// returns the horizontal shift in the low word and the vertical one in the high word,
// 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, POINTAPI* lpPoints, UINT cPoints);

constexpr int VK_MENU = 18;
constexpr int VK_SNAPSHOT = 44;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

// There is no system print-screen handler here, so the call plays it: Print Screen
// pressed puts a picture of the screen on the clipboard, or of the active window while
// Alt is held down (the screen when no window of the program is active). Alt's
// presses and releases are kept for that; other keys do nothing.
void keybd_event(int bVk, int bScan, DWORD dwFlags, intptr_t dwExtraInfo);

}  // namespace win32
