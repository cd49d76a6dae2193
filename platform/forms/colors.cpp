/*
 * Converts colour numbers to QColor and back.
 */
#include "platform/forms/colors.h"

#include <QApplication>
#include <QPalette>

namespace forms {

namespace {

// Without an application instance, a default palette is used, so lookups work even before the
// application is created. Indices not listed, such as 25, 26 or anything above 28, fall back to
// the window colour.
QColor SystemColor(int index) {
    const QPalette palette = QCoreApplication::instance() ? QApplication::palette() : QPalette();
    switch (index) {
    case 0: return palette.color(QPalette::Mid);              // scroll bars
    case 1: return palette.color(QPalette::Window);           // desktop
    case 2:
    case 27: return palette.color(QPalette::Highlight);       // active caption
    case 3:
    case 28: return palette.color(QPalette::Mid);             // inactive caption
    case 4: return palette.color(QPalette::Window);           // menu
    case 5: return palette.color(QPalette::Base);             // window background
    case 6: return palette.color(QPalette::Shadow);           // window frame
    case 7: return palette.color(QPalette::WindowText);       // menu text
    case 8: return palette.color(QPalette::Text);             // window text
    case 9: return palette.color(QPalette::HighlightedText);  // caption text
    case 10:
    case 11: return palette.color(QPalette::Mid);             // borders
    case 12: return palette.color(QPalette::Dark);            // application workspace
    case 13: return palette.color(QPalette::Highlight);
    case 14: return palette.color(QPalette::HighlightedText);
    case 15: return palette.color(QPalette::Button);          // button face
    case 16: return palette.color(QPalette::Dark);            // button shadow
    case 17: return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: return palette.color(QPalette::ButtonText);
    case 19: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case 20: return palette.color(QPalette::Light);           // 3D highlight
    case 21: return palette.color(QPalette::Shadow);          // 3D dark shadow
    case 22: return palette.color(QPalette::Midlight);        // 3D light
    case 23: return palette.color(QPalette::ToolTipText);
    case 24: return palette.color(QPalette::ToolTipBase);
    default: return palette.color(QPalette::Window);
    }
}

}  // namespace

QColor ColorFromNumber(int32_t number) {
    const auto bits = static_cast<uint32_t>(number);
    // With the top bit set, only the low byte is used as the system index, and the other bits are
    // ignored.
    if (bits & 0x80000000u) return SystemColor(static_cast<int>(bits & 0xFFu));
    // Red is taken from the lowest byte. For example, 0x336699 gives red 0x99, green 0x66 and blue
    // 0x33.
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

// Any colour comes back as a plain RGB number, including one that came from a system index, so a
// system colour loses its index.
int32_t NumberFromColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

}  // namespace forms
