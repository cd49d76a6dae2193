// Where the tray shows an icon.
#include "platform/win32/user/tray.h"

#include <QRect>

namespace win32 {

HRESULT Shell_NotifyIconGetRect(const NOTIFYICONIDENTIFIER* identifier, RECT* iconLocation) {
    if (!identifier || !iconLocation) return E_FAIL;
    const QSystemTrayIcon* icon = TrayIconOf(identifier->hWnd, identifier->uID);
    if (!icon || !icon->isVisible()) return E_FAIL;
    // Qt knows the place only of an icon it embeds in the tray's own window.
    const QRect place = icon->geometry();
    if (place.isEmpty()) return E_FAIL;
    *iconLocation = {place.left(), place.top(), place.left() + place.width(), place.top() + place.height()};
    return S_OK;
}

}  // namespace win32
