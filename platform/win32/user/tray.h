#pragma once
// The notification-area icon: Shell_NotifyIconA on QSystemTrayIcon.
//
// Clicks on the icon come back as the Windows mouse messages of the same user action,
// sent as the record's callback message to the window given in it. With the callback
// message WM_MOUSEMOVE and a picture box as that window, they arrive as the box's
// MouseMove event with X = message number x Screen.TwipsPerPixelX, Y = 0, and the
// icon's id read as the button and shift keys (as Windows passes it in wParam):
//   Trigger     -> WM_LBUTTONDOWN (513), then WM_LBUTTONUP (514)
//   DoubleClick -> WM_LBUTTONDBLCLK (515)
//   Context     -> WM_RBUTTONDOWN (516)
//   MiddleClick -> WM_MBUTTONDOWN (519)
// On an X tray the owner pops up its menu on the message. A status-notifier panel
// (D-Bus) shows the icon's menu itself: the owner names that menu (SetNotifyIconMenu).
#include "platform/win32/types.h"

#include <QImage>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

namespace forms {
class Menu;
}

namespace win32 {

using HICON = intptr_t;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 1;
constexpr UINT NIF_ICON = 2;
constexpr UINT NIF_TIP = 4;
constexpr UINT WM_MOUSEMOVE = 0x200;
constexpr UINT WM_LBUTTONDOWN = 0x201;
constexpr UINT WM_LBUTTONUP = 0x202;
constexpr UINT WM_LBUTTONDBLCLK = 0x203;
constexpr UINT WM_RBUTTONDOWN = 0x204;
constexpr UINT WM_RBUTTONUP = 0x205;
constexpr UINT WM_MBUTTONDOWN = 0x207;

// The ANSI record (88 bytes on Windows); szTip holds up to 63 characters and ends at
// its first NUL.
struct NOTIFYICONDATA {
    DWORD cbSize = 0;
    HWND hWnd = 0;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = 0;
    QString szTip;
};

// NIM_ADD creates the icon and shows it; where no tray is there yet it gives FALSE and
// the icon goes into the first tray that comes, X embedding or status notifier (the Qt
// icon is made then: Qt settles the protocol with its first icon). It also gives FALSE
// when the window and id have an icon already (that one stays as it was).
// NIM_MODIFY changes the fields its flags name; NIM_DELETE hides and removes the icon;
// both give FALSE for an icon that was never added. The icon's picture: the one
// registered as hIcon, else the picture of the picture box whose window is hWnd, else
// the program's icon.
BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATA* lpData);

// The menu shown by a panel that shows the icon's menu itself (status notifier), with
// its entries and their Click events; its items join it as they change. The menu must
// outlive the icon or be unset (nullptr). FALSE for an icon that was never added.
BOOL SetNotifyIconMenu(HWND hWnd, UINT uID, forms::Menu* menu);

// A handle for a picture, to put in hIcon (the same picture gives the same handle).
HICON IconHandle(const QImage& picture);

// Whether a system tray is there now, of the kind the icons use once they are made (the
// owner of the X tray selection; the status-notifier watcher's name on the session bus,
// followed through the bus daemon's signals), or the value a test set. It never waits on
// a panel. Handlers hear every change, checked once a second while any
// handler is installed or any icon exists, at once when a test sets it.
bool SystemTrayAvailable();
int AddSystemTrayHandler(std::function<void(bool available)> handler);
void RemoveSystemTrayHandler(int id);

// For tests: the tray's availability (std::nullopt gives the real one back).
void SetSystemTrayAvailableForTests(std::optional<bool> available);
// For tests: the icon as a tray host would activate it (the newest icon when no window
// is named), with the click delivered before the call returns; false when there is no
// such icon.
bool SimulateTrayActivation(QSystemTrayIcon::ActivationReason reason, HWND hWnd = 0, UINT uID = 0);
// The Qt icon behind a window and id (nullptr when there is none, or while it waits for
// a tray to come).
QSystemTrayIcon* TrayIconOf(HWND hWnd, UINT uID);

}  // namespace win32

namespace win32 {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct NOTIFYICONIDENTIFIER {
    DWORD cbSize = 0;
    HWND hWnd = 0;
    UINT uID = 0;
};

// The icon's place on the desktop, in pixels: S_OK and the place while a tray shows it;
// E_FAIL for an icon that was never added, one no tray has taken, or one whose tray
// tells no place (status-notifier panels draw the icons themselves).
HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation);

}  // namespace win32
