#pragma once
// The screen object: the mouse pointer (and, later, size and twips per pixel).
namespace forms {

constexpr int vbDefault = 0;
constexpr int vbHourglass = 11;
constexpr int vbArrowHourglass = 13;

class ScreenObject {
public:
    int MousePointer() const { return pointer_; }
    // 0 restores the default pointer; 11 and 13 show the wait and busy cursors.
    void SetMousePointer(int pointer);

private:
    int pointer_ = 0;
    bool overridePushed_ = false;  // this object's one entry on Qt's override-cursor stack
};

ScreenObject& Screen();

}  // namespace forms
