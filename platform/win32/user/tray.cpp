#include "platform/win32/user/tray.h"

#include <QWidget>  // before the forms headers, which hold widgets in QPointer

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/form.h"
#include "platform/forms/icon.h"
#include "platform/forms/picturebox.h"
#include "platform/forms/screen.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <map>
#include <utility>
#include <memory>
#include <vector>

namespace win32 {

namespace {

constexpr int kTipCharacters = 63;  // 64 bytes with the closing NUL
constexpr int kWatchMilliseconds = 1000;

struct TrayEntry {
    HWND hWnd = 0;
    UINT uID = 0;
    UINT callbackMessage = 0;
    HICON hIcon = 0;
    QSystemTrayIcon* icon = nullptr;  // owned; deleted later, as it may be the sender
};

std::vector<std::unique_ptr<TrayEntry>>& Entries() {
    static std::vector<std::unique_ptr<TrayEntry>> entries;  // in the order they were added
    return entries;
}

TrayEntry* Find(HWND hWnd, UINT uID) {
    for (const auto& entry : Entries())
        if (entry->hWnd == hWnd && entry->uID == uID) return entry.get();
    return nullptr;
}

struct Pictures {
    std::map<HICON, QImage> byHandle;
    std::map<qint64, HICON> byKey;
    HICON next = 0x20000;
};

Pictures& PictureTable() {
    static Pictures table;
    return table;
}

// --- availability -----------------------------------------------------------------

std::optional<bool> availableForTests;
std::optional<bool> lastKnown;  // set while watching
std::map<int, std::function<void(bool)>>& Handlers() {
    static std::map<int, std::function<void(bool)>> handlers;
    return handlers;
}
QPointer<QTimer> watch;  // parented to the application, which may go first

void TellHandlers(bool available) {
    const auto handlers = Handlers();  // a handler may add or remove handlers
    for (const auto& entry : handlers)
        if (Handlers().count(entry.first))
            forms::RunGuarded(QStringLiteral("SystemTray.AvailabilityChanged"),
                              [&] { entry.second(available); });
}

void CheckAvailability() {
    if (!lastKnown) return;
    const bool now = SystemTrayAvailable();
    if (*lastKnown == now) return;
    lastKnown = now;
    TellHandlers(now);
}

void UpdateWatch() {
    const bool needed = !Handlers().empty() || !Entries().empty();
    if (needed && !watch) {
        watch = new QTimer(&forms::EnsureApplication());
        watch->setInterval(kWatchMilliseconds);
        QObject::connect(watch.data(), &QTimer::timeout, watch.data(), &CheckAvailability);
        watch->start();
        lastKnown = SystemTrayAvailable();
    } else if (!needed && watch) {
        delete watch.data();
        lastKnown.reset();
    }
}

// --- the icon's window and messages --------------------------------------------------

forms::PictureBox* PictureBoxOf(HWND hWnd) {
    if (hWnd == 0) return nullptr;
    for (forms::Form* form : forms::Forms()) {
        if (!form->IsLoaded()) continue;
        for (forms::WidgetControl* control : form->WidgetControls())
            if (auto* box = dynamic_cast<forms::PictureBox*>(control); box && box->hWnd() == hWnd) return box;
    }
    return nullptr;
}

QIcon IconOf(const TrayEntry& entry) {
    const auto& pictures = PictureTable().byHandle;
    if (auto it = pictures.find(entry.hIcon); it != pictures.end()) return QIcon(QPixmap::fromImage(it->second));
    if (forms::PictureBox* box = PictureBoxOf(entry.hWnd)) {
        const QImage picture = box->Picture();
        if (!picture.isNull()) return QIcon(QPixmap::fromImage(picture));
    }
    return forms::ProgramIcon();
}

QString TipOf(const QString& szTip) {
    const qsizetype nul = szTip.indexOf(QChar(0));
    return (nul < 0 ? szTip : szTip.left(nul)).left(kTipCharacters);
}

std::vector<UINT> MessagesOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger: return {WM_LBUTTONDOWN, WM_LBUTTONUP};
    case QSystemTrayIcon::DoubleClick: return {WM_LBUTTONDBLCLK};
    case QSystemTrayIcon::Context: return {WM_RBUTTONDOWN};
    case QSystemTrayIcon::MiddleClick: return {WM_MBUTTONDOWN};
    default: return {};
    }
}

// Windows passes the icon's id in wParam, which a mouse-move handler reads as the
// MK_ button and key flags.
int ButtonOf(UINT wParam) {
    return ((wParam & 0x01) ? forms::vbLeftButton : 0) | ((wParam & 0x02) ? forms::vbRightButton : 0) |
           ((wParam & 0x10) ? forms::vbMiddleButton : 0);
}

int ShiftOf(UINT wParam) { return ((wParam & 0x04) ? forms::vbShiftMask : 0) | ((wParam & 0x08) ? forms::vbCtrlMask : 0); }

void Deliver(HWND hWnd, UINT uID, UINT message) {
    const TrayEntry* entry = Find(hWnd, uID);
    if (!entry || entry->callbackMessage != WM_MOUSEMOVE) return;
    forms::PictureBox* box = PictureBoxOf(hWnd);
    if (!box) return;
    const double x = message * forms::Screen().TwipsPerPixelX();
    box->SendMouseMove(ButtonOf(uID), ShiftOf(uID), static_cast<float>(x), 0.0f);
}

// Icons removed while one of them is being activated. Qt deletes an icon's window when
// it is hidden, and a handler (a popped-up menu's Quit) may remove the very icon whose
// mouse press is still running: such icons are hidden and deleted once the activation
// has returned to the event loop.
int activationDepth = 0;
std::vector<QSystemTrayIcon*>& RetiredIcons() {
    static std::vector<QSystemTrayIcon*> icons;
    return icons;
}

void Retire(QSystemTrayIcon* icon) {
    if (activationDepth > 0) {
        RetiredIcons().push_back(icon);
        return;
    }
    icon->hide();
    icon->deleteLater();
}

void ReleaseRetiredIcons() {
    if (RetiredIcons().empty()) return;
    QTimer::singleShot(0, &forms::EnsureApplication(), [icons = std::exchange(RetiredIcons(), {})] {
        for (QSystemTrayIcon* icon : icons) {
            icon->hide();
            delete icon;
        }
    });
}

// Each message looks the icon up again: a handler may have removed it.
void Activate(HWND hWnd, UINT uID, QSystemTrayIcon::ActivationReason reason) {
    ++activationDepth;
    struct Leave {
        ~Leave() {
            if (--activationDepth == 0) ReleaseRetiredIcons();
        }
    } leave;
    for (UINT message : MessagesOf(reason)) Deliver(hWnd, uID, message);
}

void Apply(TrayEntry& entry, const NOTIFYICONDATA& data) {
    if (data.uFlags & NIF_MESSAGE) entry.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) {
        entry.hIcon = data.hIcon;
        entry.icon->setIcon(IconOf(entry));
    }
    if (data.uFlags & NIF_TIP) entry.icon->setToolTip(TipOf(data.szTip));
}

BOOL Add(const NOTIFYICONDATA& data) {
    if (Find(data.hWnd, data.uID)) return FALSE;
    forms::EnsureApplication();
    auto entry = std::make_unique<TrayEntry>();
    entry->hWnd = data.hWnd;
    entry->uID = data.uID;
    entry->icon = new QSystemTrayIcon();
    entry->icon->setIcon(IconOf(*entry));
    const HWND hWnd = data.hWnd;
    const UINT uID = data.uID;
    // Qt emits the activation from inside its tray widget's own mouse event, and deletes
    // that widget when the tray host goes away (a panel restart): a menu whose loop ran in
    // there would return into freed memory. The click is delivered once the activation
    // has returned to the event loop.
    QObject::connect(
        entry->icon, &QSystemTrayIcon::activated, entry->icon,
        [hWnd, uID](QSystemTrayIcon::ActivationReason reason) { Activate(hWnd, uID, reason); }, Qt::QueuedConnection);
    Apply(*entry, data);
    entry->icon->show();
    Entries().push_back(std::move(entry));
    UpdateWatch();
    return SystemTrayAvailable() ? TRUE : FALSE;
}

BOOL Modify(const NOTIFYICONDATA& data) {
    TrayEntry* entry = Find(data.hWnd, data.uID);
    if (!entry) return FALSE;
    Apply(*entry, data);
    return TRUE;
}

BOOL Delete(const NOTIFYICONDATA& data) {
    auto& entries = Entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if ((*it)->hWnd != data.hWnd || (*it)->uID != data.uID) continue;
        QSystemTrayIcon* icon = (*it)->icon;
        entries.erase(it);
        Retire(icon);
        UpdateWatch();
        return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATA* lpData) {
    if (!lpData) return FALSE;
    switch (dwMessage) {
    case NIM_ADD: return Add(*lpData);
    case NIM_MODIFY: return Modify(*lpData);
    case NIM_DELETE: return Delete(*lpData);
    default: return FALSE;
    }
}

HICON IconHandle(const QImage& picture) {
    if (picture.isNull()) return 0;
    Pictures& table = PictureTable();
    if (auto it = table.byKey.find(picture.cacheKey()); it != table.byKey.end()) return it->second;
    const HICON handle = table.next;
    table.next += 4;
    table.byKey[picture.cacheKey()] = handle;
    table.byHandle[handle] = picture;
    return handle;
}

bool SystemTrayAvailable() {
    if (availableForTests) return *availableForTests;
    forms::EnsureApplication();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

int AddSystemTrayHandler(std::function<void(bool available)> handler) {
    static int next = 0;
    Handlers()[++next] = std::move(handler);
    UpdateWatch();
    return next;
}

void RemoveSystemTrayHandler(int id) {
    Handlers().erase(id);
    UpdateWatch();
}

void SetSystemTrayAvailableForTests(std::optional<bool> available) {
    availableForTests = available;
    CheckAvailability();
}

bool SimulateTrayActivation(QSystemTrayIcon::ActivationReason reason, HWND hWnd, UINT uID) {
    if (Entries().empty()) return false;
    const TrayEntry* entry = hWnd ? Find(hWnd, uID) : Entries().back().get();
    if (!entry) return false;
    QSystemTrayIcon* icon = entry->icon;
    emit icon->activated(reason);
    // The delivery the activation queued, and only that: other events wait for the loop.
    QCoreApplication::sendPostedEvents(icon, QEvent::MetaCall);
    return true;
}

QSystemTrayIcon* TrayIconOf(HWND hWnd, UINT uID) {
    const TrayEntry* entry = Find(hWnd, uID);
    return entry ? entry->icon : nullptr;
}

}  // namespace win32
