#pragma once
// Twips (1/1440 inch) and the screen's size in them. Window geometry is kept in twips
// and converted with the screen's logical dots per inch (15 twips per pixel at 96 dpi).
namespace forms {

// Scale modes of the conversions below.
constexpr int vbUser = 0;
constexpr int vbTwips = 1;
constexpr int vbPoints = 2;
constexpr int vbPixels = 3;
constexpr int vbCharacters = 4;
constexpr int vbInches = 5;
constexpr int vbMillimeters = 6;
constexpr int vbCentimeters = 7;

// The primary screen's logical dots per inch (96 when there is no screen yet).
double LogicalDpiX();
double LogicalDpiY();

// Makes every conversion use these dots per inch instead of the screen's (0 or less
// for either restores the screen's). Lets one process show a window's geometry at
// another resolution.
void SetDpiOverride(double dpiX, double dpiY);

double TwipsPerPixelX();  // 1440 / LogicalDpiX()
double TwipsPerPixelY();

// The primary screen's full size in twips.
double ScreenWidth();
double ScreenHeight();

// Conversions with an explicit resolution; pixel counts are taken to the nearest
// whole number, halves to the even one.
double PixelsToTwips(double pixels, double dpi);
int TwipsToPixels(double twips, double dpi);

double PixelsToTwipsX(double pixels);
double PixelsToTwipsY(double pixels);
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

// A value in one scale mode expressed in another (horizontal or vertical resolution).
// Raises 5 for an unknown or user-defined mode.
double ScaleX(double value, int fromScale, int toScale);
double ScaleY(double value, int fromScale, int toScale);

}  // namespace forms
