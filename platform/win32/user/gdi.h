#pragma once
// Windows graphics calls. There are no device contexts here: windows draw through Qt,
// so the calls on device contexts and GDI objects do nothing and give 0 (the drawing
// helpers that need them paint with Qt instead). GetDeviceCaps tells the real screen
// resolution.
#include "platform/win32/types.h"

#include <QString>

namespace win32 {

using HDC = intptr_t;
using HGDIOBJ = intptr_t;

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr DWORD SRCCOPY = 0x00CC0020;

HDC CreateCompatibleDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteDC(HDC hdc);
BOOL DeleteObject(HGDIOBJ h);
int Escape(HDC hdc, int nEscape, int cbInput, const QString& lpvInData, void* lpvOutData);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL PlgBlt(HDC hdcDest, const void* lpPoint, HDC hdcSrc, int xSrc, int ySrc, int width, int height, intptr_t hbmMask,
            int xMask, int yMask);
HGDIOBJ CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                    DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                    DWORD iQuality, DWORD iPitchAndFamily, const QString& pszFaceName);

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// The background mix mode of a device context, kept per context for the Qt painter
// that draws for it (Qt::TransparentMode or Qt::OpaqueMode): the previous mode
// (OPAQUE at first), or 0 for a mode other than the two.
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

// LOGPIXELSX and LOGPIXELSY: the screen's logical dots per inch (whole); 0 for others.
int GetDeviceCaps(HDC hdc, int index);

}  // namespace win32
