#pragma once
// The program's icon: a small opal drawn in code, for windows and the tray.
#include <QIcon>
#include <QImage>

namespace forms {

// The icon at 16, 20, 24, 32, 48 and 64 pixels.
QIcon ProgramIcon();
// The icon drawn at one size (square, transparent background).
QImage ProgramIconImage(int pixels);

}  // namespace forms
