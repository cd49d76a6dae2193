// frmMain: the tray icon, the decoding of its mouse messages, and the tray menu.
#include "launcher/frmmain.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "launcher/modsystray.h"
#include "launcher/startuptrace.h"
#include "platform/runtime/app.h"
#include "platform/runtime/strings.h"
#include "platform/runtime/variant.h"
#include "platform/win32/user/tray.h"

#include <QMainWindow>

namespace {

const QString kModule = QStringLiteral("frmMain");

// "Opalrun", a NUL, then blanks up to 64 characters.
QString TipText() {
    QString tip = QStringLiteral("Opalrun") + QChar(u'\0');
    return tip.leftJustified(64, u' ');
}

}  // namespace

void frmMain::AddTrayIcon() {
    win32::NOTIFYICONDATA& nid = modSysTray::nid;
    nid.cbSize = 88;
    nid.hWnd = TrayIcon.hWnd();
    nid.uID = 1;
    nid.uFlags = win32::NIF_MESSAGE | win32::NIF_ICON | win32::NIF_TIP;
    nid.uCallbackMessage = win32::WM_MOUSEMOVE;
    nid.hIcon = 0;  // the program's icon, which TrayIcon holds
    nid.szTip = TipText();
    // The icon exists from here on; a tray that appears later docks it.
    const bool inTray = win32::Shell_NotifyIconA(win32::NIM_ADD, &nid);
    // Panels that draw the icon's menu themselves show the tray menu.
    win32::SetNotifyIconMenu(nid.hWnd, nid.uID, &mnuTray);
    iconAdded_ = true;
    TraceStartup("tray-icon-added");
    if (!inTray) {
        // Nobody would find a hidden window without a tray: it stays on the desktop.
        modFW::Logging().AddAction(
            QStringLiteral("No system tray took the icon; the main window stays on the desktop"),
            QStringLiteral("AddTrayIcon"), kModule);
    }
    if (trayHandler_ == 0)
        trayHandler_ = win32::AddSystemTrayHandler([this](bool available) { OnTrayAvailability(available); });
}

void frmMain::DropTrayHandler() {
    if (trayHandler_ != 0) win32::RemoveSystemTrayHandler(trayHandler_);
    trayHandler_ = 0;
}

void frmMain::UpdateTrayIcon() {
    modSysTray::nid.hIcon = 0;
    win32::Shell_NotifyIconA(win32::NIM_MODIFY, &modSysTray::nid);
    forms::DoEvents();
}

void frmMain::RemoveTrayIcon() {
    DropTrayHandler();
    win32::Shell_NotifyIconA(win32::NIM_DELETE, &modSysTray::nid);
    iconAdded_ = false;
}

bool frmMain::TrayInUse() const { return iconAdded_ && win32::SystemTrayAvailable(); }

void frmMain::OnTrayAvailability(bool available) {
    // The end of the start-up looks at the tray itself.
    if (!normalRun_ || !IsLoaded() || startingUp_) return;
    // A tray that comes after the program (a panel still starting at log-in) docks the
    // icon by itself; from then on hiding is safe.
    if (TrayInUse()) {
        rt::App().TaskVisible = false;
        ApplyTaskVisible();
        return;
    }
    // The tray went away: bring the window back where the user can reach it.
    ShowWithoutTray();
}

void frmMain::ShowWithoutTray() {
    rt::App().TaskVisible = true;
    ShowOnScreen();
}

// --- Mouse messages -------------------------------------------------------------------

void frmMain::TrayIcon_MouseMove(int Button, int Shift, float X, float Y) {
    // Start-up pumps events; the tray waits until the program is ready.
    if (startingUp_) return;
    try {
        DecodeTrayMessage(X);
    } catch (...) {
        SetWindowState(forms::vbNormal);
    }
}

void frmMain::DecodeTrayMessage(float X) {
    // x is the message number times the twips per pixel; its low byte tells the
    // messages apart at the common scalings.
    const int32_t k = rt::Variant(X).CLng() & 255;
    const int32_t code = k * 256;
    switch (k) {
    case 0:  // mouse move
        break;
    case 11:
    case 12:
    case 15:  // left button down
    case 22:
    case 24:
    case 30:  // left button up (30: also the left double-click at 10 twips per pixel)
        ShowNearTray();
        break;
    case 36:
    case 45:  // left double-click
        ShowOnScreen();
        break;
    case 40:
    case 44:
    case 48:
    case 60:  // right button down
    case 55:
    case 75:  // right button up
        PopUpTrayMenu();
        break;
    case 90:  // right double-click
        break;
    default:
        // A log that cannot take the line leaves the window as it is.
        LogEventTrapped(QStringLiteral("Unhandled mouse event: &H") + rt::Hex(code));
        break;
    }
}

void frmMain::PopUpTrayMenu() { PopupMenu(mnuTray); }

void frmMain::ShowNearTray() {
    // A minimized window has no task-bar button to come back from here, so a click that
    // left it minimized would show nothing: the click brings it back.
    if (WindowState() == forms::vbMinimized) SetWindowState(forms::vbNormal);
    // The bottom-right corner of the tray's monitor. The window goes onto that monitor
    // first, so that the layout fits it to that monitor's available height (panels may
    // have taken their strips since the last show); then straight to its place: a
    // visible window would otherwise be moved twice.
    const forms::MonitorArea monitor = TrayMonitor();
    const forms::MonitorArea current = forms::MonitorOf(Window());
    if (current.left != monitor.left || current.top != monitor.top) Move(monitor.workLeft, monitor.workTop);
    FitHeightInto(monitor);
    const forms::TwipsPlace place = forms::PlaceWithin(monitor, monitor.left + monitor.width - Width(),
                                                       monitor.top + monitor.height - Height() - 500, Width(),
                                                       Height());
    Move(place.left, place.top);
    UpdateDriveButtons();
    Show();
    forms::DoEvents();
}

forms::MonitorArea frmMain::TrayMonitor() const {
    win32::NOTIFYICONIDENTIFIER icon;
    icon.cbSize = sizeof icon;
    icon.hWnd = modSysTray::nid.hWnd;
    icon.uID = modSysTray::nid.uID;
    win32::RECT place;
    if (iconAdded_ && win32::Shell_NotifyIconGetRect(&icon, &place) == win32::S_OK)
        return forms::MonitorAt((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    return forms::PrimaryMonitor();
}

void frmMain::mnuShow_Click() {
    ShowOnScreen();
    forms::DoEvents();
}
