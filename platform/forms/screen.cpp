#include "platform/forms/screen.h"

#include "platform/forms/application.h"
#include "platform/forms/twips.h"
#include "platform/runtime/error.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>

namespace forms {

namespace {

Qt::CursorShape ShapeOf(int pointer) {
    switch (pointer) {
    case 2: return Qt::CrossCursor;
    case 3: return Qt::IBeamCursor;
    case 5:
    case 15: return Qt::SizeAllCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case vbHourglass: return Qt::WaitCursor;
    case 12: return Qt::ForbiddenCursor;
    case vbArrowHourglass: return Qt::BusyCursor;
    case 14: return Qt::WhatsThisCursor;
    default: return Qt::ArrowCursor;
    }
}

}  // namespace

// The pointer is one value, Qt's override cursor a stack: push once, change it while
// it stays, pop once when the default comes back.
// Without an application there is no window to show a pointer over: the value is
// kept, and the application takes it on when it is made.
void ScreenObject::SetMousePointer(int pointer) {
    if (!HasApplication()) {
        pointer_ = pointer;
        return;
    }
    if (pointer == vbDefault) {
        if (overridePushed_) QGuiApplication::restoreOverrideCursor();
        overridePushed_ = false;
    } else if (!overridePushed_) {
        QGuiApplication::setOverrideCursor(QCursor(ShapeOf(pointer)));
        overridePushed_ = true;
    } else {
        QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(pointer)));
    }
    pointer_ = pointer;
}

double ScreenObject::Width() const { return ScreenWidth(); }
double ScreenObject::Height() const { return ScreenHeight(); }
double ScreenObject::TwipsPerPixelX() const { return forms::TwipsPerPixelX(); }
double ScreenObject::TwipsPerPixelY() const { return forms::TwipsPerPixelY(); }

int ScreenObject::FontCount() {
    EnsureApplication();
    fonts_ = QFontDatabase::families();
    fontsRead_ = true;
    return static_cast<int>(fonts_.size());
}

QString ScreenObject::Fonts(int index) {
    if (!fontsRead_) FontCount();
    if (index < 0 || index >= fonts_.size()) rt::Raise(9);
    return fonts_.at(index);
}

ScreenObject& Screen() {
    static ScreenObject screen;
    return screen;
}

}  // namespace forms
