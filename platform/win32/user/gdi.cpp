/*
 * Makes the device-context and GDI-object calls no-ops that return 0 or FALSE. Keeps a background
 * mode per context in a process-wide map, and answers GetDeviceCaps from the forms layer's logical
 * resolution.
 */
#include "platform/win32/user/gdi.h"

#include <map>

#include "platform/forms/twips.h"
#include "platform/runtime/variant.h"

namespace win32 {

HDC CreateCompatibleDC(HDC) { return 0; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return 0; }
BOOL DeleteDC(HDC) { return FALSE; }
BOOL DeleteObject(HGDIOBJ) { return FALSE; }
int Escape(HDC, int, int, const QString&, void*) { return 0; }
BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) { return FALSE; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return FALSE; }
BOOL PlgBlt(HDC, const void*, HDC, int, int, int, int, intptr_t, int, int) { return FALSE; }
HGDIOBJ CreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, const QString&) {
    return 0;
}

namespace {
// Keyed by handle value, including 0. A context never set reads as OPAQUE.
std::map<HDC, int>& BkModes() {
    static std::map<HDC, int> modes;
    return modes;
}
}  // namespace

int SetBkMode(HDC hdc, int mode) {
    // An unknown mode returns 0 and leaves the stored mode as it was.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    const int previous = GetBkMode(hdc);
    BkModes()[hdc] = mode;
    return previous;
}

int GetBkMode(HDC hdc) {
    auto it = BkModes().find(hdc);
    return it == BkModes().end() ? OPAQUE : it->second;
}

int GetDeviceCaps(HDC, int index) {
    // The fractional logical resolution is rounded to a whole number by rt::RoundHalfEven.
    if (index == LOGPIXELSX) return static_cast<int>(rt::RoundHalfEven(forms::LogicalDpiX()));
    if (index == LOGPIXELSY) return static_cast<int>(rt::RoundHalfEven(forms::LogicalDpiY()));
    return 0;
}

}  // namespace win32
