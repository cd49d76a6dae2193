/*
 * Turns the desktop's screens into monitor areas in twips and pixels, and holds the one screen
 * object that keeps the mouse pointer and the list of font families. AreaOf converts a screen's
 * whole and available geometry, or an 800 by 600 fallback when there is no screen, and
 * ScreenNearest picks the screen that MonitorAt and MonitorOf read. PlaceWithin clamps a corner
 * into an area along each axis. The frame-margins seam replaces the window system's margins
 * wherever ReportedFrameOf is asked. WatchMoves and WatchMonitors turn window moves and screen
 * changes into callbacks that live as long as their window or owner.
 */
#include "platform/forms/screen.h"

#include "platform/forms/application.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace forms {

namespace {

// Numbers not listed here, such as 0, 1, 4 or anything out of range, show the plain arrow; 5 and
// 15 both give the move cursor.
Qt::CursorShape ShapeOf(int pointer) {
    switch (pointer) {
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 5:
    case 15: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case vbHourglass: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case vbArrowHourglass: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// The pointer is one value, Qt's override cursor a stack: push once, change it while
// it stays, pop once when the default comes back.
// Without an application there is no window to show a pointer over: the value is
// kept, and the application takes it on when it is made.
void ScreenObject::SetMousePointer(int pointer) {
    if (!HasApplication()) {
        pointer_ = pointer;
        return;
    }
    // Pops only what this object pushed, so an override cursor pushed elsewhere is never taken off
    // the stack.
    if (pointer == vbDefault) {
        if (overridePushed_) QGuiApplication::restoreOverrideCursor();
        overridePushed_ = false;
    } else if (!overridePushed_) {
        QGuiApplication::setOverrideCursor(QCursor(ShapeOf(pointer)));
        overridePushed_ = true;
    } else {
        // Changing the top entry in place keeps this object at one push, however many pointers are
        // set in a row.
        QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(pointer)));
    }
    pointer_ = pointer;
}

double ScreenObject::Width() const { return ScreenWidth(); }
double ScreenObject::Height() const { return ScreenHeight(); }
double ScreenObject::TwipsPerPixelX() const { return forms::TwipsPerPixelX(); }
double ScreenObject::TwipsPerPixelY() const { return forms::TwipsPerPixelY(); }

// An application is made first, because the font database can only be read with one; each call
// replaces the list that Fonts reads.
int ScreenObject::FontCount() {
    EnsureApplication();
    fonts_ = QFontDatabase::families();
    fontsRead_ = true;
    return static_cast<int>(fonts_.size());
}

QString ScreenObject::Fonts(int index) {
    // The list is read once on first use; after that it is the one from the last FontCount call.
    if (!fontsRead_) FontCount();
    if (index < 0 || index >= fonts_.size()) rt::Raise(9);
    return fonts_.at(index);
}

ScreenObject& Screen() {
    static ScreenObject screen;
    return screen;
}

namespace {

MonitorArea AreaOf(const QScreen* screen) {
    // Whole and work areas are the same here, with no panels to reserve room.
    if (!screen) {
        // No screen to ask (no application yet): the size the screen's twips fall back on.
        const QRect fallback(0, 0, 800, 600);
        const double width = PixelsToTwipsX(fallback.width()), height = PixelsToTwipsY(fallback.height());
        return {0, 0, width, height, 0, 0, width, height, fallback, fallback};
    }
    const QRect whole = screen->geometry();
    const QRect work = screen->availableGeometry();
    // Pixel positions times twips per pixel: at 15 twips per pixel, a screen 1920 pixels wide is
    // 28800 twips.
    const double x = forms::TwipsPerPixelX(), y = forms::TwipsPerPixelY();
    return {whole.x() * x, whole.y() * y, whole.width() * x, whole.height() * y,
            work.x() * x,  work.y() * y,  work.width() * x,  work.height() * y,
            whole, work};
}

// Screens exist only under a QGuiApplication (QApplication is one); a bare QCoreApplication has
// none.
bool HaveScreens() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

const QScreen* ScreenNearest(const QPoint& point) {
    if (!HaveScreens()) return nullptr;
    if (const QScreen* holding = QGuiApplication::screenAt(point)) return holding;
    const QScreen* nearest = QGuiApplication::primaryScreen();
    // The distance is squared to a screen's rectangle, zero along an axis the point lies within;
    // best of -1 means none measured yet, and a tie keeps the earlier screen. For a point at x
    // 2000 beside a screen from 0 to 1919, dx is 81.
    qint64 best = -1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        const qint64 dx = point.x() < r.left() ? r.left() - point.x() : point.x() > r.right() ? point.x() - r.right() : 0;
        const qint64 dy = point.y() < r.top() ? r.top() - point.y() : point.y() > r.bottom() ? point.y() - r.bottom() : 0;
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

}  // namespace

MonitorArea MonitorAt(int x, int y) { return AreaOf(ScreenNearest(QPoint(x, y))); }

MonitorArea MonitorOf(const QWidget* window) {
    // A null window is placed against the primary monitor.
    if (!window) return PrimaryMonitor();
    // A window that has not been framed yet reports its inner area: its middle is close.
    return AreaOf(ScreenNearest(window->frameGeometry().center()));
}

MonitorArea PrimaryMonitor() { return AreaOf(HaveScreens() ? QGuiApplication::primaryScreen() : nullptr); }

namespace {
// Along one axis, in pixels or in twips alike.
template <typename T>
T Within(T position, T size, T start, T room) {
    // The max is taken after the min, so a size larger than the room pins the start: start 0, room
    // 1000, size 1200 and position 300 give min(300, -200) = -200, then 0.
    return std::max(start, std::min(position, start + room - size));
}
}  // namespace

QPoint PlaceWithin(const QRect& area, QPoint topLeft, QSize size) {
    return {Within(topLeft.x(), size.width(), area.left(), area.width()),
            Within(topLeft.y(), size.height(), area.top(), area.height())};
}

TwipsPlace PlaceWithin(const MonitorArea& monitor, double left, double top, double width, double height) {
    return {Within(left, width, monitor.workLeft, monitor.workWidth),
            Within(top, height, monitor.workTop, monitor.workHeight)};
}

namespace {
FrameMarginsSeam& TheFrameMarginsSeam() {
    static FrameMarginsSeam seam;
    return seam;
}
}  // namespace

QMargins ReportedFrameOf(const QWidget* window) {
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    if (!handle) return {};
    // An empty seam function tests false, so the window system's own margins are used.
    return TheFrameMarginsSeam() ? TheFrameMarginsSeam()(*handle) : handle->frameMargins();
}

void SetFrameMarginsSeam(FrameMarginsSeam seam) { TheFrameMarginsSeam() = std::move(seam); }

namespace {
class MoveWatch : public QObject {
public:
    // Parented to the window, the watcher is deleted with it; returning false lets the move reach
    // the window as before.
    MoveWatch(QWidget* window, std::function<void()> moved) : QObject(window), moved_(std::move(moved)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) moved_();
        return false;
    }

private:
    std::function<void()> moved_;
};
}  // namespace

void WatchMoves(QWidget* window, std::function<void()> moved) {
    if (window) new MoveWatch(window, std::move(moved));
}

void WatchMonitors(QObject* owner, std::function<void()> changed) {
    if (!HaveScreens() || !owner) return;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Queued: a screen that goes is still in the list while its signal runs, and the
    // windows it held are moved only after.
    const auto later = [changed](auto&&...) { changed(); };
    // The connections use owner as their context, so they are dropped when owner is destroyed.
    const auto watch = [owner, later](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, owner, later, Qt::QueuedConnection);
        QObject::connect(screen, &QScreen::availableGeometryChanged, owner, later, Qt::QueuedConnection);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // A new screen is hooked at once, directly, so that its own geometry signals are watched; the
    // queued connection below reports the new screen to the caller.
    QObject::connect(app, &QGuiApplication::screenAdded, owner, watch);
    QObject::connect(app, &QGuiApplication::screenAdded, owner, later, Qt::QueuedConnection);
    QObject::connect(app, &QGuiApplication::screenRemoved, owner, later, Qt::QueuedConnection);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, owner, later, Qt::QueuedConnection);
}

}  // namespace forms
