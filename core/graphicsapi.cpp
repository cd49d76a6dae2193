/*
 * Wraps window, device-context and screen calls for forms. Most methods pass straight to the win32
 * layer, or read a system metric in pixels and return it in twips. RotatePictureBox and
 * DrawCenteredRotatedText draw with QPainter directly into a picture box's image, then refresh it.
 * GetScreenBitmap presses the print-screen key and reads the clipboard, putting back what it held
 * before. SetDropdownHeight sizes a combo box's list from its item height. Every rounding to whole
 * numbers goes half to even.
 */
#include "core/graphicsapi.h"

#include <QUrl>
#include <QWidget>  // before the forms headers, which hold widgets in QPointer

#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/forms/colors.h"
#include "platform/forms/form.h"
#include "platform/forms/listbox.h"
#include "platform/forms/picturebox.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"
#include "platform/win32/user/gdi.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The single shared instance, handed to Instance by modFW::GraphicsAPI.
std::unique_ptr<cSharedGraphicsAPI> graphicsAPISlot;

constexpr int kTitleAllowance = 276;  // twips of title bar a window's layout already counts

// Rounds half to even before narrowing, so 2.5 becomes 2 and 3.5 becomes 4.
int32_t Whole(double value) { return static_cast<int32_t>(rt::RoundHalfEven(value)); }

// A whole number kept in 16 bits; beyond them the run time overflows.
int16_t Whole16(double value) {
    const double whole = rt::RoundHalfEven(value);
    // The range test runs on the rounded value: 32767.4 passes as 32767, while 32767.5 rounds to
    // 32768 and raises 6.
    if (whole < std::numeric_limits<int16_t>::min() || whole > std::numeric_limits<int16_t>::max()) rt::Raise(6);
    return static_cast<int16_t>(whole);
}

double TwipsToPixelsX(double twips) { return forms::ScaleX(twips, forms::vbTwips, forms::vbPixels); }
double TwipsToPixelsY(double twips) { return forms::ScaleY(twips, forms::vbTwips, forms::vbPixels); }

// What a picture box's device context shows: its back colour, picture and drawing over
// the inner area, nothing beyond it.
QImage DeviceContents(forms::PictureBox& pic, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Starting transparent leaves everything outside the inner area empty, and the clip keeps the
    // picture and drawing from spilling past it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QSizeF inner(TwipsToPixelsX(pic.ScaleWidth()), TwipsToPixelsY(pic.ScaleHeight()));
    painter.fillRect(QRectF(QPointF(0, 0), inner), forms::ColorFromNumber(pic.BackColor()));
    painter.setClipRect(QRectF(QPointF(0, 0), inner));
    const QImage picture = pic.Picture();
    if (!picture.isNull()) painter.drawImage(QPointF(0, 0), picture);
    // The box's own drawing goes on last, over the back colour and any picture.
    painter.drawImage(QPointF(0, 0), pic.Image());
    return image;
}

// What the clipboard held before a capture, to be put back afterwards.
std::unique_ptr<QMimeData> CopyOfClipboard() {
    // Only image, text, HTML and URL data are carried over; any other format the clipboard held is
    // not kept.
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    if (!now) return nullptr;
    auto copy = std::make_unique<QMimeData>();
    if (now->hasImage()) copy->setImageData(now->imageData());
    if (now->hasText()) copy->setText(now->text());
    if (now->hasHtml()) copy->setHtml(now->html());
    if (now->hasUrls()) copy->setUrls(now->urls());
    // Null when the clipboard was empty or held none of those four kinds.
    return copy->formats().isEmpty() ? nullptr : std::move(copy);
}

void RestoreClipboard(std::unique_ptr<QMimeData> kept) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership of the data it is given, hence the release; with nothing kept
    // it is cleared, so the capture does not stay behind.
    if (kept) clipboard->setMimeData(kept.release());
    else clipboard->clear();
}

}  // namespace

cSharedGraphicsAPI& modFW::GraphicsAPI() { return Instance(graphicsAPISlot); }

void cSharedGraphicsAPI::LockWindowUpdate(int32_t hWnd) { win32::LockWindowUpdate(hWnd); }

int32_t cSharedGraphicsAPI::CreateCompatibleDC(int32_t hDC) {
    // The handle from the win32 layer is narrowed to the 32-bit type callers keep.
    return static_cast<int32_t>(win32::CreateCompatibleDC(hDC));
}

int32_t cSharedGraphicsAPI::SelectObject(int32_t hDC, int32_t hObject) {
    return static_cast<int32_t>(win32::SelectObject(hDC, hObject));
}

int32_t cSharedGraphicsAPI::DeleteDC(int32_t hDC) { return win32::DeleteDC(hDC); }

int32_t cSharedGraphicsAPI::Escape(int32_t hDC, int32_t nEscape, int32_t nCount, const QString& lpInData,
                                   void* lpOutData) {
    return win32::Escape(hDC, nEscape, nCount, lpInData, lpOutData);
}

// There are no device contexts to blit between: the copy is painted onto the
// destination's drawing through the affine map of the three turned corners.
void cSharedGraphicsAPI::RotatePictureBox(forms::PictureBox& picSrc, forms::PictureBox& picDest, double angle) {
    // The outer size in pixels: it is the copied rectangle's size.
    const int32_t W = Whole(TwipsToPixelsX(picSrc.Width()));
    const int32_t H = Whole(TwipsToPixelsY(picSrc.Height()));
    // The centre rounds half to even: W = 101 gives 50.5, kept as 50.
    const int32_t centreX = Whole(W / 2.0);
    const int32_t centreY = Whole(H / 2.0);
    // Three corners fix an affine map: top-left, top-right and bottom-left. RotatePoint turns each
    // in place, taking the angle in radians.
    win32::POINTAPI corners[3] = {{0, 0}, {W, 0}, {0, H}};
    for (win32::POINTAPI& corner : corners) RotatePoint(centreX, centreY, corner, angle);

    // An empty box is not painted, since W and H divide below, but the destination is still
    // refreshed.
    if (W > 0 && H > 0) {
        const QImage source = DeviceContents(picSrc, W, H);
        // The map's columns are the turned top and left edges per source pixel. Example with W =
        // 100, H = 50, angle π/2: the corners become (75,-25), (75,75) and (25,-25), giving m11 =
        // 0, m12 = 1, m21 = -1, m22 = 0 and an offset of (75,-25).
        const QTransform map((corners[1].x - corners[0].x) / double(W), (corners[1].y - corners[0].y) / double(W),
                             (corners[2].x - corners[0].x) / double(H), (corners[2].y - corners[0].y) / double(H),
                             corners[0].x, corners[0].y);
        // The copy is painted over the destination's existing drawing; what it does not cover
        // stays.
        QPainter painter(&picDest.Image());
        painter.setTransform(map);
        painter.drawImage(QPointF(0, 0), source);
    }
    picDest.Refresh();
}

void cSharedGraphicsAPI::AdjustWindowHeight(forms::Form& aForm) {
    const int32_t title = WindowTitleHeight(aForm);
    // Only a title taller than the allowance grows the form, by the difference: a 300-twip title
    // adds 24, and a shorter one leaves the height alone.
    if (title > kTitleAllowance) aForm.SetHeight(aForm.Height() + (title - kTitleAllowance));
}

QImage cSharedGraphicsAPI::GetScreenBitmap(bool ActiveWindow) {
    // The clipboard calls below need the application object to exist.
    forms::EnsureApplication();
    std::unique_ptr<QMimeData> kept = CopyOfClipboard();
    // Holding Alt with Print Screen asks for the active window alone.
    if (ActiveWindow) win32::keybd_event(win32::VK_MENU, 0, 0, 0);
    win32::keybd_event(win32::VK_SNAPSHOT, 0, 0, 0);
    // Events are processed after the press and again after the release, so the capture can reach
    // the clipboard before it is read.
    forms::DoEvents();
    win32::keybd_event(win32::VK_SNAPSHOT, 0, win32::KEYEVENTF_KEYUP, 0);
    if (ActiveWindow) win32::keybd_event(win32::VK_MENU, 0, win32::KEYEVENTF_KEYUP, 0);
    forms::DoEvents();
    // With no image on the clipboard this is a null QImage.
    const QImage picture = QGuiApplication::clipboard()->image();
    RestoreClipboard(std::move(kept));
    return picture;
}

void cSharedGraphicsAPI::SetDropdownHeight(forms::Form& fForm, forms::ComboBox& cbo, int16_t max_extent) {
    // Lists of eight items or fewer are left as they are.
    if (cbo.ListCount() <= 8) return;
    const double comboPixels = TwipsToPixelsY(cbo.Height());
    // The item height is taken as the closed box's pixel height less 8.
    const int16_t itemHeight = Whole16(comboPixels - 8);
    const int32_t itemUnits = Whole(forms::ScaleY(itemHeight, forms::vbPixels, forms::vbTwips));
    if (itemUnits == 0) rt::Raise(11);
    // Both operands are int32_t, so the division truncates. Example at 15 twips per pixel: a
    // Height of 315 gives 21 pixels, item height 13 and itemUnits 195. With max_extent 6000 and
    // Top 1000, 4685 / 195 gives 24 items.
    const int16_t visible = Whole16(Whole(max_extent - cbo.Top() - cbo.Height()) / itemUnits);
    const int n = visible < cbo.ListCount() ? visible : cbo.ListCount();
    // The new height in pixels covers n items plus the closed box plus 2. FALSE asks for no
    // repaint; with n = 24 it is 13 * 24 + 21 + 2 = 335.
    win32::MoveWindow(cbo.hWnd(), Whole(TwipsToPixelsX(cbo.Left())), Whole(TwipsToPixelsY(cbo.Top())),
                      Whole(TwipsToPixelsX(cbo.Width())), Whole(itemHeight * n + comboPixels + 2), win32::FALSE);
}

int32_t cSharedGraphicsAPI::MetricX(forms::Form& frm, int index) {
    // The metric is read for this window in pixels, then turned into twips and rounded.
    const int pixels = win32::GetSystemMetricsForWindow(index, frm.hWnd());
    return Whole(forms::ScaleX(pixels, forms::vbPixels, forms::vbTwips));
}

int32_t cSharedGraphicsAPI::MetricY(forms::Form& frm, int index) {
    const int pixels = win32::GetSystemMetricsForWindow(index, frm.hWnd());
    return Whole(forms::ScaleY(pixels, forms::vbPixels, forms::vbTwips));
}

int32_t cSharedGraphicsAPI::hScrollBarHeight(forms::Form& frm) { return MetricY(frm, win32::SM_CYHSCROLL); }
int32_t cSharedGraphicsAPI::vScrollBarWidth(forms::Form& frm) { return MetricX(frm, win32::SM_CXVSCROLL); }
int32_t cSharedGraphicsAPI::hWindowFrameWidth(forms::Form& frm) { return MetricX(frm, win32::SM_CXFRAME); }
// These three return the same horizontal frame width.
int32_t cSharedGraphicsAPI::FrameThickness(forms::Form& frm) { return hWindowFrameWidth(frm); }
int32_t cSharedGraphicsAPI::BorderThickness(forms::Form& frm) { return hWindowFrameWidth(frm); }
int32_t cSharedGraphicsAPI::WindowFrameWidth(forms::Form& frm) { return hWindowFrameWidth(frm); }
int32_t cSharedGraphicsAPI::WindowTitleHeight(forms::Form& frm) { return MetricY(frm, win32::SM_CYCAPTION); }
int32_t cSharedGraphicsAPI::WindowMenuHeight(forms::Form& frm) { return MetricY(frm, win32::SM_CYMENU); }

void cSharedGraphicsAPI::MakeNormal(int32_t hWnd) {
    // The flags keep size and position, so only the z-order changes.
    win32::SetWindowPos(hWnd, win32::HWND_NOTOPMOST, 0, 0, 0, 0, win32::SWP_NOSIZE | win32::SWP_NOMOVE);
}

void cSharedGraphicsAPI::MakeTopMost(int32_t hWnd) {
    win32::SetWindowPos(hWnd, win32::HWND_TOPMOST, 0, 0, 0, 0, win32::SWP_NOSIZE | win32::SWP_NOMOVE);
}

// The print position puts the middle of the text on the point when the text runs along
// (cos a, sin a) with y growing downward, so the text turns clockwise on the screen.
void cSharedGraphicsAPI::DrawCenteredRotatedText(forms::PictureBox& pic, const QString& txt, const QString& Fontname,
                                                 float x, float Y, float angle, int16_t font_points) {
    const int dpi = win32::GetDeviceCaps(0, win32::LOGPIXELSY);
    // Points become pixels at the vertical DPI: 12 points at 96 gives 16.
    const int fontHeight = Whole(font_points * double(dpi) / 72.0);
    // Whole tenths of a degree, so the turn drawn below is the angle rounded to a tenth: 33.34
    // becomes 33.3.
    const int escapement = Whole(angle * 10.0);  // tenths of a degree
    QFont font(Fontname);
    font.setPixelSize(std::max(fontHeight, 1));
    font.setWeight(QFont::Bold);
    const QFontMetricsF metrics(font);

    const double w = forms::PixelsToTwipsX(metrics.horizontalAdvance(txt));
    // The height used for centring is 20 twips per point, not the font's measured height.
    const double h = font_points * 20.0;
    const float a = angle * 3.1415927f / 180.0f;
    // At angle 0 this gives left = x - w/2 and top = Y - h/2. At 90 it gives left = x + h/2 and
    // top = Y - w/2, with the text running downward.
    const double left = x - w * std::cos(a) / 2 + h * std::sin(a) / 2;
    const double top = Y - w * std::sin(a) / 2 - h * std::cos(a) / 2;

    {
        QPainter painter(&pic.Image());
        painter.setFont(font);
        painter.setPen(forms::ColorFromNumber(pic.ForeColor()));
        // Translating and then rotating turns the text about its start point. Drawing at the
        // ascent puts the top of the line there.
        painter.translate(TwipsToPixelsX(left), TwipsToPixelsY(top));
        painter.rotate(escapement / 10.0);
        painter.drawText(QPointF(0, metrics.ascent()), txt);
    }
    // As a one-line Print leaves it.
    pic.SetCurrentX(0);
    // CurrentY lands one measured line below top, in twips, whatever the angle.
    pic.SetCurrentY(top + forms::PixelsToTwipsY(metrics.height()));
    pic.Refresh();
}

void cSharedGraphicsAPI::GetCursorPos(win32::POINTAPI& lpPoint) { win32::GetCursorPos(&lpPoint); }

void cSharedGraphicsAPI::MapWindowPoints(int32_t hwndFrom, int32_t hwndTo, win32::POINTAPI* lppt, int32_t cPoints) {
    // A negative count is passed as 0 rather than wrapping to a huge unsigned count.
    win32::MapWindowPoints(hwndFrom, hwndTo, lppt, cPoints < 0 ? 0 : static_cast<win32::UINT>(cPoints));
}

int32_t cSharedGraphicsAPI::StretchBlt(int32_t hdcDest, int32_t nXOriginDest, int32_t nYOriginDest,
                                       int32_t nWidthDest, int32_t nHeightDest, int32_t hdcSrc, int32_t nXOriginSrc,
                                       int32_t nYOriginSrc, int32_t nWidthSrc, int32_t nHeightSrc, int32_t dwRop) {
    // The raster code is reinterpreted as a DWORD, so codes that arrive negative keep their bits.
    return win32::StretchBlt(hdcDest, nXOriginDest, nYOriginDest, nWidthDest, nHeightDest, hdcSrc, nXOriginSrc,
                             nYOriginSrc, nWidthSrc, nHeightSrc, static_cast<win32::DWORD>(dwRop));
}

void cSharedGraphicsAPI::BitBlt(int32_t hDestDC, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight,
                                int32_t hSrcDC, int32_t xSrc, int32_t ySrc, int32_t dwRop) {
    win32::BitBlt(hDestDC, x, y, nWidth, nHeight, hSrcDC, xSrc, ySrc, static_cast<win32::DWORD>(dwRop));
}

// Turns pt about the centre by angle in radians, rounding each coordinate half to even. It changes
// pt in place and returns a copy. With y growing down, positive angles turn clockwise on screen:
// (10,0) about (0,0) at π/2 becomes (0,10).
win32::POINTAPI cSharedGraphicsAPI::RotatePoint(int32_t centreX, int32_t centreY, win32::POINTAPI& pt, double angle) {
    const double dx = pt.x - centreX;
    const double dy = pt.y - centreY;
    pt.x = centreX + Whole(dx * std::cos(angle) - dy * std::sin(angle));
    pt.y = centreY + Whole(dy * std::cos(angle) + dx * std::sin(angle));
    return pt;
}
