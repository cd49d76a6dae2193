#pragma once
// The notification-area (tray) icon. Its activations arrive at the window named in the
// record as the mouse messages of the same user action, delivered to that control's
// mouse-move event with x = message number x twips per pixel.
#include "platform/win32/types.h"

#include <QString>
#include <functional>
#include <optional>

namespace win32 {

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
constexpr UINT WM_RBUTTONDBLCLK = 0x206;
constexpr UINT WM_MBUTTONDOWN = 0x207;
constexpr UINT WM_MBUTTONUP = 0x208;

struct NOTIFYICONDATA {
    DWORD cbSize = 88;
    HWND hWnd = 0;               // the control (a picture box) that receives the messages
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;   // 512: the mouse-move message
    intptr_t hIcon = 0;          // 0: the program's icon
    QString szTip;               // cut at its first NUL
};

// False when the icon could not be added (no tray to show it in), modified or deleted.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATA* data);

// Whether a system tray is there to show the icon; tests set it.
bool SystemTrayAvailable();
void SetSystemTrayAvailableForTests(std::optional<bool> available);  // nullopt: the real answer
// Called whenever the answer changes (a tray host appeared or went away).
void OnSystemTrayAvailabilityChanged(std::function<void(bool available)> handler);

}  // namespace win32
