#pragma once
// Small window and drawing routines: system metrics in a window's twips, locking a
// window against repainting, topmost on and off, a combo box's drop-down height, text
// drawn at an angle around a point, a picture box copied rotated, a screen capture
// through the clipboard, and thin wrappers of a few device-context calls.
//
// Nothing is trapped: every error reaches the caller. Window handles and device
// contexts are 32-bit numbers.
#include "platform/win32/user/user.h"

#include <QImage>
#include <QString>

#include <cstdint>

namespace forms {
class ComboBox;
class Form;
class PictureBox;
}  // namespace forms

class cSharedGraphicsAPI {
public:
    void LockWindowUpdate(int32_t hWnd);  // 0 unlocks
    int32_t CreateCompatibleDC(int32_t hDC);
    int32_t SelectObject(int32_t hDC, int32_t hObject);
    int32_t DeleteDC(int32_t hDC);
    int32_t Escape(int32_t hDC, int32_t nEscape, int32_t nCount, const QString& lpInData, void* lpOutData);
    // picDest receives picSrc turned by angle (radians) about the copied rectangle's centre.
    void RotatePictureBox(forms::PictureBox& picSrc, forms::PictureBox& picDest, double angle);
    // Grows the window by what its title bar takes beyond 276 twips.
    void AdjustWindowHeight(forms::Form& aForm);
    // A picture of the screen, or of the active window, taken through the clipboard;
    // the clipboard gets back what it held.
    QImage GetScreenBitmap(bool ActiveWindow);
    // Lets the combo box's list show as many items as fit above max_extent (window units).
    void SetDropdownHeight(forms::Form& fForm, forms::ComboBox& cbo, int16_t max_extent);

    // System metrics in the window's units (twips), to the nearest whole number.
    int32_t hScrollBarHeight(forms::Form& frm);
    int32_t vScrollBarWidth(forms::Form& frm);
    int32_t hWindowFrameWidth(forms::Form& frm);
    int32_t FrameThickness(forms::Form& frm);
    int32_t BorderThickness(forms::Form& frm);
    int32_t WindowFrameWidth(forms::Form& frm);
    int32_t WindowTitleHeight(forms::Form& frm);
    int32_t WindowMenuHeight(forms::Form& frm);

    void MakeNormal(int32_t hWnd);
    void MakeTopMost(int32_t hWnd);
    // Prints txt turned by angle degrees (clockwise on the screen) with its middle on
    // the point x, Y (twips of pic), in Fontname bold at font_points.
    void DrawCenteredRotatedText(forms::PictureBox& pic, const QString& txt, const QString& Fontname, float x, float Y,
                                 float angle, int16_t font_points);

    // For the program's own code only.
    void GetCursorPos(win32::POINTAPI& lpPoint);
    void MapWindowPoints(int32_t hwndFrom, int32_t hwndTo, win32::POINTAPI* lppt, int32_t cPoints);
    int32_t StretchBlt(int32_t hdcDest, int32_t nXOriginDest, int32_t nYOriginDest, int32_t nWidthDest,
                       int32_t nHeightDest, int32_t hdcSrc, int32_t nXOriginSrc, int32_t nYOriginSrc,
                       int32_t nWidthSrc, int32_t nHeightSrc, int32_t dwRop);
    void BitBlt(int32_t hDestDC, int32_t x, int32_t y, int32_t nWidth, int32_t nHeight, int32_t hSrcDC, int32_t xSrc,
                int32_t ySrc, int32_t dwRop);

private:
    friend struct GraphicsAPIProbe;  // lets the tests reach RotatePoint

    win32::POINTAPI RotatePoint(int32_t centreX, int32_t centreY, win32::POINTAPI& pt, double angle);
    int32_t MetricX(forms::Form& frm, int index);
    int32_t MetricY(forms::Form& frm, int index);
};
