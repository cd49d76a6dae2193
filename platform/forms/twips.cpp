/*
 * Converts lengths between twips, pixels and the other scale modes. LogicalDpiX and LogicalDpiY
 * pick the override when one is set, else the Qt primary screen's logical dots per inch, else 96.
 * Every pixel conversion, and ScaleX and ScaleY, read the resolution through them.
 */
#include "platform/forms/twips.h"

#include "platform/forms/screen.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

#include <QGuiApplication>
#include <QScreen>

namespace forms {

namespace {

// Zero means no override; SetDpiOverride sets both or clears both.
double overrideX = 0;
double overrideY = 0;

QScreen* PrimaryScreen() {
    // Without a QGuiApplication, as in a console run or before one exists, there is no screen to
    // ask and the callers fall back to 96.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                         : nullptr;
}

// Twips per unit of each scale mode; pixels and characters depend on the resolution.
double TwipsPerUnit(int scale, double dpi, bool horizontal) {
    switch (scale) {
    case vbTwips: return 1.0;
    case vbPoints: return 20.0;
    // At 96 dpi a pixel is 15 twips; at 144 dpi, 10.
    case vbPixels: return 1440.0 / dpi;
    case vbCharacters: return horizontal ? 120.0 : 240.0;
    case vbInches: return 1440.0;
    case vbMillimeters: return 1440.0 / 25.4;
    case vbCentimeters: return 1440.0 / 2.54;
    default: rt::Raise(5);
    }
}

}  // namespace

double LogicalDpiX() {
    if (overrideX > 0) return overrideX;
    QScreen* screen = PrimaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}

double LogicalDpiY() {
    if (overrideY > 0) return overrideY;
    QScreen* screen = PrimaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

void SetDpiOverride(double dpiX, double dpiY) {
    // SetDpiOverride(120, 0) clears both overrides.
    const bool valid = dpiX > 0 && dpiY > 0;
    overrideX = valid ? dpiX : 0;
    overrideY = valid ? dpiY : 0;
}

double TwipsPerPixelX() { return 1440.0 / LogicalDpiX(); }
double TwipsPerPixelY() { return 1440.0 / LogicalDpiY(); }

double ScreenWidth() { return PixelsToTwipsX(PrimaryMonitor().pixels.width()); }
double ScreenHeight() { return PixelsToTwipsY(PrimaryMonitor().pixels.height()); }

double PixelsToTwips(double pixels, double dpi) { return pixels * 1440.0 / dpi; }
// At 96 dpi, 22.5 twips give 1.5 and round to 2, while 7.5 twips give 0.5 and round to 0.
int TwipsToPixels(double twips, double dpi) { return static_cast<int>(rt::RoundHalfEven(twips * dpi / 1440.0)); }

double PixelsToTwipsX(double pixels) { return PixelsToTwips(pixels, LogicalDpiX()); }
double PixelsToTwipsY(double pixels) { return PixelsToTwips(pixels, LogicalDpiY()); }
int TwipsToPixelsX(double twips) { return TwipsToPixels(twips, LogicalDpiX()); }
int TwipsToPixelsY(double twips) { return TwipsToPixels(twips, LogicalDpiY()); }

double ScaleX(double value, int fromScale, int toScale) {
    const double dpi = LogicalDpiX();
    // ScaleX(1, vbInches, vbPixels) at 96 dpi is 1 * 1440 / 15 = 96; ScaleY(2, vbCharacters,
    // vbPoints) is 2 * 240 / 20 = 24.
    return value * TwipsPerUnit(fromScale, dpi, true) / TwipsPerUnit(toScale, dpi, true);
}

double ScaleY(double value, int fromScale, int toScale) {
    const double dpi = LogicalDpiY();
    return value * TwipsPerUnit(fromScale, dpi, false) / TwipsPerUnit(toScale, dpi, false);
}

}  // namespace forms
