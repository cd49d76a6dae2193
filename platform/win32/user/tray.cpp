#include "platform/win32/user/tray.h"

#include <QWidget>  // before the forms headers, which hold widgets in QPointer

#include "platform/forms/application.h"
#include "platform/forms/eventguard.h"
#include "platform/forms/form.h"
#include "platform/forms/icon.h"
#include "platform/forms/picturebox.h"
#include "platform/forms/screen.h"

#include "platform/forms/menus.h"
#include "platform/forms/x11.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

#include <map>
#include <utility>
#include <memory>
#include <vector>

namespace win32 {

namespace {

constexpr int kTipCharacters = 63;  // 64 bytes with the closing NUL
constexpr int kWatchMilliseconds = 1000;

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";

struct TrayEntry {
    HWND hWnd = 0;
    UINT uID = 0;
    UINT callbackMessage = 0;
    HICON hIcon = 0;
    QString tip;
    forms::Menu* menu = nullptr;      // the menu a panel shows itself, when one does
    QPointer<QObject> heldMenu;       // the exported menu while its updates are held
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

// --- which trays are there ---------------------------------------------------------
//
// Qt picks the way its icons reach a tray once for the process, when it makes the first
// one: over D-Bus (status notifier) when a status-notifier host is registered then, else
// by X embedding. So the icons are made once a tray of either kind is there, and the
// trays are watched without Qt's own check, which asks the panel and waits for it (25 s
// with a hung panel, once a second).

enum class Protocol { Unknown, Embedding, Notifier };
Protocol protocol = Protocol::Unknown;
int iconsMade = 0;

// Displays on which a tray may come: elsewhere (offscreen, minimal) the icons are made at
// once and only tests say whether a tray is there.
bool TraysCanCome() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

// An X tray owns the screen's tray selection; the X server answers that itself.
bool EmbeddingTrayThere() {
    xcb_connection_t* connection = forms::XConnection();
    if (!connection) return false;
    static xcb_atom_t selection = XCB_ATOM_NONE;
    if (selection == XCB_ATOM_NONE) {
        char* host = nullptr;
        int display = 0;
        int screen = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
        std::free(host);
        selection = forms::XAtom(connection, ("_NET_SYSTEM_TRAY_S" + QByteArray::number(screen)).constData());
        if (selection == XCB_ATOM_NONE) return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

// A status-notifier panel owns the watcher's name on the session bus. The bus daemon
// tells of every change of owner; the panel itself is never asked.
struct NotifierWatch {
    bool started = false;
    bool there = false;
    QPointer<QDBusServiceWatcher> watcher;
};
NotifierWatch notifiers;
void CheckAvailability();

bool NotifierTrayThere() {
    if (!notifiers.started) {
        notifiers.started = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            notifiers.watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus,
                                                        QDBusServiceWatcher::WatchForOwnerChange, qApp);
            QObject::connect(notifiers.watcher.data(), &QDBusServiceWatcher::serviceOwnerChanged, notifiers.watcher.data(),
                             [](const QString&, const QString&, const QString& owner) {
                                 notifiers.there = !owner.isEmpty();
                                 CheckAvailability();
                             });
            // The state at the start, once, from the bus daemon, within a short limit.
            QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("NameHasOwner"));
            ask << QString::fromLatin1(kWatcherService);
            const QDBusMessage reply = bus.call(ask, QDBus::Block, 1000);
            notifiers.there = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
        }
    }
    return notifiers.there;
}

QString notifierConnection;  // the bus connection of Qt's status-notifier icon

// Qt gives each of its status-notifier icons a bus connection named after the item.
bool QtIconsAreNotifiers() {
    const QString prefix =
        QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int n = iconsMade + 4; n >= 1; --n) {
        if (!QDBusConnection(prefix + QString::number(n)).isConnected()) continue;
        notifierConnection = prefix + QString::number(n);
        return true;
    }
    return false;
}

// After each icon is made: the newest icon's connection is the one its menu is on.
void LearnProtocol() {
    if (iconsMade == 0) return;
    if (protocol == Protocol::Unknown) protocol = QtIconsAreNotifiers() ? Protocol::Notifier : Protocol::Embedding;
    else if (protocol == Protocol::Notifier) QtIconsAreNotifiers();
}

bool TrayThere() {
    if (!TraysCanCome()) return false;
    switch (protocol) {
    case Protocol::Embedding: return EmbeddingTrayThere();
    case Protocol::Notifier: return NotifierTrayThere();
    default: return EmbeddingTrayThere() || NotifierTrayThere();
    }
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

void MakeWaitingIcons();

void CheckAvailability() {
    MakeWaitingIcons();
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

void ReleaseRetiredIcons();

void Retire(QSystemTrayIcon* icon) {
    // A status-notifier icon may be removed from inside a panel's call on its menu (Quit
    // chosen there): it goes once that call has returned.
    if (activationDepth > 0 || protocol == Protocol::Notifier) {
        RetiredIcons().push_back(icon);
        if (activationDepth == 0) ReleaseRetiredIcons();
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
        if (entry.icon) entry.icon->setIcon(IconOf(entry));
    }
    if (data.uFlags & NIF_TIP) {
        entry.tip = TipOf(data.szTip);
        if (entry.icon) entry.icon->setToolTip(entry.tip);
    }
}

// A status-notifier panel shows the menu that the icon exports, and asks for its entries
// itself; an X tray passes the right button on, and the owner pops its menu up on the
// message. The menu is set again when the owner's form has made it anew.
void ExportMenu(TrayEntry& entry);

// A panel reads the whole menu anew at every change it hears of: a scan that adds or
// drops thousands of task entries one by one would keep it and the program busy for
// minutes. The exported menu's updates are held while the entries change, and one
// change tells the panel afterwards.
void HoldMenuUpdates(HWND hWnd, UINT uID, bool hold) {
    TrayEntry* entry = Find(hWnd, uID);
    if (!entry || !entry->icon) return;
    if (hold) {
        QObject* exported = notifierConnection.isEmpty()
                                ? nullptr
                                : QDBusConnection(notifierConnection).objectRegisteredAt(QStringLiteral("/MenuBar"));
        if (!exported || exported->signalsBlocked()) return;
        exported->blockSignals(true);
        entry->heldMenu = exported;
        return;
    }
    if (!entry->heldMenu) return;
    entry->heldMenu->blockSignals(false);
    entry->heldMenu = nullptr;
    // The one change: the first entry taken out and put back in its place.
    QMenu* menu = entry->icon->contextMenu();
    const QList<QAction*> actions = menu ? menu->actions() : QList<QAction*>();
    if (actions.isEmpty()) return;
    menu->removeAction(actions.first());
    menu->insertAction(actions.value(1), actions.first());
}

void ExportMenu(TrayEntry& entry) {
    if (protocol != Protocol::Notifier || !entry.icon || !entry.menu) return;
    QMenu* menu = entry.menu->SharedSubmenu();
    if (!menu || entry.icon->contextMenu() == menu) return;
    entry.icon->setContextMenu(menu);
    const HWND hWnd = entry.hWnd;
    const UINT uID = entry.uID;
    entry.menu->SetJoinWatch([hWnd, uID](bool joining) { HoldMenuUpdates(hWnd, uID, joining); });
}

void MakeIcon(TrayEntry& entry) {
    if (entry.icon) return;
    entry.icon = new QSystemTrayIcon();
    ++iconsMade;
    entry.icon->setIcon(IconOf(entry));
    entry.icon->setToolTip(entry.tip);
    const HWND hWnd = entry.hWnd;
    const UINT uID = entry.uID;
    // Qt emits the activation from inside its tray widget's own mouse event, and deletes
    // that widget when the tray host goes away (a panel restart): a menu whose loop ran in
    // there would return into freed memory. The click is delivered once the activation
    // has returned to the event loop.
    QObject::connect(
        entry.icon, &QSystemTrayIcon::activated, entry.icon,
        [hWnd, uID](QSystemTrayIcon::ActivationReason reason) { Activate(hWnd, uID, reason); }, Qt::QueuedConnection);
    entry.icon->show();
    LearnProtocol();
    ExportMenu(entry);
}

void MakeWaitingIcons() {
    bool waiting = false;
    for (const auto& entry : Entries()) waiting = waiting || !entry->icon;
    if (waiting && SystemTrayAvailable())
        for (const auto& entry : Entries()) MakeIcon(*entry);
    for (const auto& entry : Entries()) ExportMenu(*entry);
}

BOOL Add(const NOTIFYICONDATA& data) {
    if (Find(data.hWnd, data.uID)) return FALSE;
    forms::EnsureApplication();
    auto entry = std::make_unique<TrayEntry>();
    entry->hWnd = data.hWnd;
    entry->uID = data.uID;
    Apply(*entry, data);
    TrayEntry& added = *entry;
    Entries().push_back(std::move(entry));
    // Where a tray may still come, the icon waits for it: Qt settles the way to a tray
    // when it makes the first icon.
    const bool available = SystemTrayAvailable();
    if (available || !TraysCanCome()) MakeIcon(added);
    UpdateWatch();
    return available ? TRUE : FALSE;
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
        if ((*it)->menu) (*it)->menu->SetJoinWatch({});
        if ((*it)->heldMenu) (*it)->heldMenu->blockSignals(false);
        entries.erase(it);
        if (icon) Retire(icon);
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
    return TrayThere();
}

BOOL SetNotifyIconMenu(HWND hWnd, UINT uID, forms::Menu* menu) {
    TrayEntry* entry = Find(hWnd, uID);
    if (!entry) return FALSE;
    if (entry->menu && entry->menu != menu) entry->menu->SetJoinWatch({});
    entry->menu = menu;
    if (!menu && entry->icon && entry->icon->contextMenu()) entry->icon->setContextMenu(nullptr);
    ExportMenu(*entry);
    return TRUE;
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
    if (!icon) return false;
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
