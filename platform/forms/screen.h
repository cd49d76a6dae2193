#pragma once
// The screen object: the mouse pointer, the primary screen's size in twips, the
// twips per pixel of its resolution and the font families the desktop has installed.
#include <QString>
#include <QStringList>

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

}  // namespace forms
