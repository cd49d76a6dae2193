/*
 * Emulates Win32 window functions over Qt widgets and the forms layer: system metrics, placement,
 * z-order and visibility, window rectangles and parents, update locking, the work area, per-window
 * DWL_MSGRESULT values, the cursor, point mapping and Print Screen. A window number resolves first
 * to a form, whose position and size go through its twip-based Left/Top/Width/Height, Move, Show
 * and Hide, and otherwise to a plain widget changed directly. State shared between calls includes
 * the metric override table, the single locked window, the Alt flag set by keybd_event and read on
 * Print Screen, and the stored message results.
 */
#include "platform/win32/user/user.h"

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/screen.h"
#include "platform/forms/twips.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <map>

namespace win32 {

namespace {

// Pixel values set by OverrideSystemMetric; a hit here wins in MetricOf over any form or style
// measurement.
std::map<int, int>& Overrides() {
    static std::map<int, int> table;
    return table;
}

QStyle* Style() {
    forms::EnsureApplication();
    return QApplication::style();
}

// The form a window number belongs to: the form itself, or the form holding the control.
forms::Form* FormOfWindow(HWND hWnd) {
    // 0 names no window, so metrics fall back to style defaults.
    if (hWnd == 0) return nullptr;
    if (forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd))) return form;
    QWidget* widget = forms::WidgetFromHwnd(static_cast<int>(hWnd));
    if (!widget) return nullptr;
    // A control's number matches the loaded form whose window is the control's top-level window.
    for (forms::Form* form : forms::Forms())
        if (form->IsLoaded() && form->Window() == widget->window()) return form;
    return nullptr;
}

// The window GetSystemMetrics measures: the active form, else the first loaded one.
forms::Form* MetricsForm() {
    // The active window is asked for only when an application already exists, so this lookup never
    // creates one.
    QWidget* active = forms::HasApplication() ? QApplication::activeWindow() : nullptr;
    forms::Form* first = nullptr;
    for (forms::Form* form : forms::Forms()) {
        if (!form->IsLoaded()) continue;
        if (!first) first = form;
        if (active && form->Window() == active) return form;
    }
    return first;
}

// What a menu bar of one entry takes in the current style.
int OneEntryMenuBarHeight() {
    // The height is cached per style; the QPointer turns null when that style is deleted, so a
    // replacement style is always measured anew.
    static QPointer<QStyle> measuredIn;
    static int height = 0;
    QStyle* style = Style();
    if (measuredIn != style) {
        // A throwaway bar with a single menu, measured by its size hint.
        QMenuBar bar;
        bar.addMenu(QStringLiteral("File"));
        height = bar.sizeHint().height();
        measuredIn = style;
    }
    return height;
}

QSize ScreenPixels() {
    forms::EnsureApplication();
    return forms::PrimaryMonitor().pixels.size();
}

// Indexes not listed here measure as 0.
int Measure(int nIndex, forms::Form* form) {
    switch (nIndex) {
    case SM_CXSCREEN: return ScreenPixels().width();
    case SM_CYSCREEN: return ScreenPixels().height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return Style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CYCAPTION:
        // A bordered form reports its own caption height; a borderless form or no form falls back
        // to the style's title bar height.
        if (form && form->BorderStyle() != forms::vbBSNone) return form->CaptionHeightPixels();
        return Style()->pixelMetric(QStyle::PM_TitleBarHeight);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CYMENU: {
        // A form without a menu bar (height 0) still gets the height a one-entry bar would take.
        const int bar = form ? form->MenuBarHeightPixels() : 0;
        return bar > 0 ? bar : OneEntryMenuBarHeight();
    }
    case SM_CXFRAME:
    case SM_CYFRAME:
        if (form) return form->BorderWidthPixels();
        return Style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    default: return 0;
    }
}

int MetricOf(int nIndex, forms::Form* form) {
    auto it = Overrides().find(nIndex);
    return it != Overrides().end() ? it->second : Measure(nIndex, form);
}

// Sets the error and returns FALSE, which int-returning callers such as MapWindowPoints pass on as
// 0.
BOOL InvalidWindow() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

QWidget* WidgetOf(HWND hWnd) { return hWnd ? forms::WidgetFromHwnd(static_cast<int>(hWnd)) : nullptr; }

// Where a window's client coordinates start on the screen (the desktop for 0).
std::optional<QPoint> ClientOrigin(HWND hWnd) {
    // 0 stands for the desktop, whose client origin is the screen origin.
    if (hWnd == 0) return QPoint(0, 0);
    if (forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd)))
        return form->ClientWidget()->mapToGlobal(QPoint(0, 0));
    if (QWidget* widget = WidgetOf(hWnd)) return widget->mapToGlobal(QPoint(0, 0));
    return std::nullopt;
}

void SetStaysOnTop(HWND hWnd, QWidget* widget, bool onTop) {
    if (forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd))) {
        form->SetTopMost(onTop);
        return;
    }
    QWidget* window = widget->window();
    // Skipped when the flag already matches, since changing window flags in Qt hides a visible
    // window and it then has to be shown again.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) window->show();
}

void Place(HWND hWnd, QWidget* widget, int x, int y, int cx, int cy, UINT uFlags) {
    const bool move = !(uFlags & SWP_NOMOVE);
    const bool size = !(uFlags & SWP_NOSIZE);
    // With both SWP_NOMOVE and SWP_NOSIZE set there is nothing to change.
    if (!move && !size) return;
    if (forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd))) {
        // Pixels are converted to twips, and whichever half is not changed keeps the form's
        // current twip values, so a single Move applies both.
        const double left = move ? forms::PixelsToTwipsX(x) : form->Left();
        const double top = move ? forms::PixelsToTwipsY(y) : form->Top();
        const double width = size ? forms::PixelsToTwipsX(cx) : form->Width();
        const double height = size ? forms::PixelsToTwipsY(cy) : form->Height();
        form->Move(left, top, width, height);
        return;
    }
    if (move) widget->move(x, y);
    if (size) widget->resize(cx, cy);
}

void ReorderWindow(HWND hWnd, QWidget* widget, HWND after) {
    switch (after) {
    case HWND_TOPMOST: SetStaysOnTop(hWnd, widget, true); break;
    case HWND_NOTOPMOST: SetStaysOnTop(hWnd, widget, false); break;
    case HWND_TOP: widget->raise(); break;
    case HWND_BOTTOM: widget->lower(); break;
    default:
        // Only a sibling with the same parent can be stacked under; any other number leaves the
        // order unchanged.
        if (QWidget* above = WidgetOf(after); above && above->parentWidget() == widget->parentWidget())
            widget->stackUnder(above);
        break;
    }
}

// At most one window is locked; the QPointer reads null once the widget is deleted, and the number
// is kept to check it still names that widget.
QPointer<QWidget> lockedWidget;
HWND lockedHwnd = 0;
// Set and cleared by VK_MENU key events; a Print Screen key-down reads it to grab only the active
// window.
bool altDown = false;

// The locked window while its number still names it (an unloaded form gives its
// numbers up at once, its widgets go later).
QWidget* Locked() {
    if (lockedWidget && forms::WidgetFromHwnd(static_cast<int>(lockedHwnd)) == lockedWidget) return lockedWidget;
    return nullptr;
}

// The whole screen; where the platform cannot grab it (offscreen), the program's own
// visible windows drawn where they stand.
QImage GrabScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen the image is null, and PrintScreen then leaves the clipboard untouched.
    if (!screen) return {};
    const QPixmap shot = screen->grabWindow(0);
    if (!shot.isNull()) return shot.toImage();
    // The fallback is a black canvas the size of the screen, with each visible, non-minimized
    // top-level window painted at its offset from the screen's corner.
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !top->isMinimized())
            painter.drawPixmap(top->geometry().topLeft() - screen->geometry().topLeft(), top->grab());
    return image;
}

// The active window with its frame where the platform can grab the screen, else its
// own contents.
QImage GrabActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active) return GrabScreen();
    if (QScreen* screen = active->screen()) {
        const QRect frame = active->frameGeometry();
        const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.isNull()) return shot.toImage();
    }
    // Without a grabbable screen this is the widget's own contents, without its frame.
    return active->grab().toImage();
}

void PrintScreen(bool activeWindow) {
    forms::EnsureApplication();
    const QImage picture = activeWindow ? GrabActiveWindow() : GrabScreen();
    if (!picture.isNull()) QGuiApplication::clipboard()->setImage(picture);
}

}  // namespace

int GetSystemMetrics(int nIndex) { return MetricOf(nIndex, MetricsForm()); }

// An unknown or 0 number measures with no form, giving style defaults.
int GetSystemMetricsForWindow(int nIndex, HWND hWnd) { return MetricOf(nIndex, FormOfWindow(hWnd)); }

void OverrideSystemMetric(int nIndex, std::optional<int> pixels) {
    // std::nullopt removes the override, so the measured value applies again.
    if (pixels) Overrides()[nIndex] = *pixels;
    else Overrides().erase(nIndex);
}

void ClearSystemMetricOverrides() { Overrides().clear(); }

BOOL LockWindowUpdate(HWND hWndLock) {
    if (hWndLock == 0) {
        // Unlocking re-enables updates only if the lock still names a live widget, but it clears
        // the state even when the lock had gone stale.
        if (QWidget* widget = Locked()) widget->setUpdatesEnabled(true);
        lockedWidget = nullptr;
        lockedHwnd = 0;
        return TRUE;
    }
    QWidget* widget = WidgetOf(hWndLock);
    if (!widget) return InvalidWindow();
    // While a live lock exists any second lock fails, including one on the same window, without
    // setting an error.
    if (Locked()) return FALSE;
    widget->setUpdatesEnabled(false);
    lockedWidget = widget;
    lockedHwnd = hWndLock;
    return TRUE;
}

HWND LockedWindow() { return Locked() ? lockedHwnd : 0; }

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags) {
    QWidget* widget = WidgetOf(hWnd);
    if (!widget) return InvalidWindow();
    Place(hWnd, widget, x, y, cx, cy, uFlags);
    // Steps run in order: place, restack, show, then hide, so with both show and hide flags the
    // window ends up hidden.
    if (!(uFlags & SWP_NOZORDER)) ReorderWindow(hWnd, widget, hWndInsertAfter);
    forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd));
    if (uFlags & SWP_SHOWWINDOW) form ? form->Show() : widget->show();
    if (uFlags & SWP_HIDEWINDOW) form ? form->Hide() : widget->hide();
    return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    QWidget* widget = WidgetOf(hWnd);
    if (!widget) return InvalidWindow();
    if (forms::FormFromHwnd(static_cast<int>(hWnd))) {
        // Flags 0 make Place both move and resize the form.
        Place(hWnd, widget, x, y, nWidth, nHeight, 0);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        const int box = combo->height();
        const int row = std::max(box - 8, 1);
        // A combo box keeps its own height and reads nHeight as the extent of its drop-down list,
        // for example box 24, nHeight 200: row 16, (200 − 24 − 2) / 16 = 10 items, never fewer
        // than 1.
        combo->setMaxVisibleItems(std::max((nHeight - box - 2) / row, 1));
        combo->setGeometry(x, y, nWidth, box);
    } else {
        widget->setGeometry(x, y, nWidth, nHeight);
    }
    // bRepaint only schedules a repaint.
    if (bRepaint) widget->update();
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* lpRect) {
    QWidget* widget = WidgetOf(hWnd);
    // A null lpRect is also reported as an invalid window.
    if (!widget || !lpRect) return InvalidWindow();
    QRect r;
    if (forms::Form* form = forms::FormFromHwnd(static_cast<int>(hWnd))) {
        r = QRect(forms::TwipsToPixelsX(form->Left()), forms::TwipsToPixelsY(form->Top()),
                  forms::TwipsToPixelsX(form->Width()), forms::TwipsToPixelsY(form->Height()));
    } else {
        r = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    *lpRect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

HWND GetParent(HWND hWnd) {
    QWidget* widget = WidgetOf(hWnd);
    // Forms have no parent; for a control the nearest ancestor that has a number is returned,
    // skipping containers that have none.
    if (!widget || forms::FormFromHwnd(static_cast<int>(hWnd))) return 0;
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (const int h = forms::HwndOfWidget(w)) return h;
    return 0;
}

namespace {
bool workAreaFails = false;
std::map<HWND, LONG>& MessageResults() {
    // Entries are created on the first set for any number, whether or not it names a window, and
    // are never removed.
    static std::map<HWND, LONG> results;
    return results;
}
}  // namespace

void FailWorkAreaForTests(bool fail) { workAreaFails = fail; }

BOOL SystemParametersInfoA(UINT uiAction, UINT, void* pvParam, UINT) {
    // Only SPI_GETWORKAREA is answered, with the primary monitor's work area in pixels.
    if (uiAction != SPI_GETWORKAREA || !pvParam || workAreaFails) return FALSE;
    forms::EnsureApplication();
    const QRect r = forms::PrimaryMonitor().workPixels;
    *static_cast<RECT*>(pvParam) = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong) {
    if (nIndex != DWL_MSGRESULT) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG& slot = MessageResults()[hWnd];
    // Returns the previous value, 0 on a first set, the same value an error returns.
    const LONG previous = slot;
    slot = dwNewLong;
    return previous;
}

LONG GetWindowLongA(HWND hWnd, int nIndex) {
    if (nIndex != DWL_MSGRESULT) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    auto it = MessageResults().find(hWnd);
    return it == MessageResults().end() ? 0 : it->second;
}

BOOL GetCursorPos(POINTAPI* lpPoint) {
    if (!lpPoint) return FALSE;
    forms::EnsureApplication();
    const QPoint at = QCursor::pos();
    lpPoint->x = at.x();
    lpPoint->y = at.y();
    return TRUE;
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, POINTAPI* lpPoints, UINT cPoints) {
    // Mapping to 0 converts client coordinates to screen ones, and mapping from 0 does the
    // reverse.
    const std::optional<QPoint> from = ClientOrigin(hWndFrom);
    const std::optional<QPoint> to = ClientOrigin(hWndTo);
    if (!from || !to) return InvalidWindow();
    const QPoint shift = *from - *to;
    for (UINT i = 0; lpPoints && i < cPoints; ++i) {
        lpPoints[i].x += shift.x();
        lpPoints[i].y += shift.y();
    }
    // The shift is packed as two 16-bit two's-complement halves: from (100, 50) to (0, 0) gives
    // 0x00320064, and a shift of −10 in x gives low word 0xFFF6. A zero shift also returns 0, and
    // with null lpPoints only the shift is computed.
    return static_cast<int>((static_cast<uint32_t>(shift.x()) & 0xFFFFu) |
                            ((static_cast<uint32_t>(shift.y()) & 0xFFFFu) << 16));
}

void keybd_event(int bVk, int bScan, DWORD dwFlags, intptr_t dwExtraInfo) {
    const bool up = dwFlags & KEYEVENTF_KEYUP;
    // bScan and dwExtraInfo are ignored; only a Print Screen key-down acts, copying the active
    // window while Alt is down and the whole screen otherwise.
    if (bVk == VK_MENU) altDown = !up;
    else if (bVk == VK_SNAPSHOT && !up) PrintScreen(altDown);
}

}  // namespace win32
