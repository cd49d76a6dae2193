#pragma once
// The screen object: the mouse pointer, the primary screen's size in twips, the
// twips per pixel of its resolution and the font families the desktop has installed;
// and the monitors of the desktop, the one place where a window reads what room it has
// and where it may go.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QWidget;
class QWindow;

namespace forms {

constexpr int vbDefault = 0;
constexpr int vbHourglass = 11;
constexpr int vbArrowHourglass = 13;

class ScreenObject {
public:
    int MousePointer() const { return pointer_; }
    // 0 restores the default pointer; 11 and 13 show the wait and busy cursors.
    void SetMousePointer(int pointer);

    // The full size of the primary screen in twips.
    double Width() const;
    double Height() const;
    // 1440 / the screen's logical dots per inch (15 at 96 dpi).
    double TwipsPerPixelX() const;
    double TwipsPerPixelY() const;

    // The installed font families (the desktop's font database), by index from 0 to
    // FontCount() - 1. FontCount reads the database afresh, so a font installed while
    // the program runs is found by the next walk; an index outside raises 9.
    int FontCount();
    QString Fonts(int index);

private:
    int pointer_ = 0;
    QStringList fonts_;
    bool fontsRead_ = false;
    bool overridePushed_ = false;  // this object's one entry on Qt's override-cursor stack
};

ScreenObject& Screen();

// A monitor of the desktop in twips, from the desktop's origin: the whole of it, and
// the part that windows may take (less what panels reserve). Where a window goes is
// asked here, for a point or for a window.
struct MonitorArea {
    double left = 0, top = 0, width = 0, height = 0;
    double workLeft = 0, workTop = 0, workWidth = 0, workHeight = 0;
    // The same in pixels, for what places windows in pixels (the dialogs, the window calls).
    QRect pixels, workPixels;
};
// The monitor holding this point of the desktop (in pixels), else the nearest one.
MonitorArea MonitorAt(int x, int y);
// The monitor holding the middle of the window (as placed, also while hidden), else the
// nearest one.
MonitorArea MonitorOf(const QWidget* window);
MonitorArea PrimaryMonitor();
// The top-left corner nearest to `topLeft` that keeps a frame of `size` within the
// area, moved only as far as it needs (its top-left corner first, when it is larger).
QPoint PlaceWithin(const QRect& area, QPoint topLeft, QSize size);
// The same in twips, within the monitor's work area.
struct TwipsPlace {
    double left = 0, top = 0;
};
TwipsPlace PlaceWithin(const MonitorArea& monitor, double left, double top, double width, double height);
// The frame that the window system reports around a window now, in pixels (a window
// manager's title bar and borders): none for a window that is not shown, or was made
// anew and is not framed yet. What a window's frame will be is the caller's guess: a
// form keeps the one it had, a dialog takes its owner's.
QMargins ReportedFrameOf(const QWidget* window);
// Gives the frame margins in place of those the window system reports, so that tests
// without a window manager can frame a window as one does. An empty function brings
// the reported ones back.
using FrameMarginsSeam = std::function<QMargins(const QWindow&)>;
void SetFrameMarginsSeam(FrameMarginsSeam seam);

// Calls `moved` each time the window has moved, for as long as it lives.
void WatchMoves(QWidget* window, std::function<void()> moved);
// Calls `changed` whenever a monitor comes, goes or changes its size or its panels'
// reserve, for as long as `owner` lives.
void WatchMonitors(QObject* owner, std::function<void()> changed);

}  // namespace forms
