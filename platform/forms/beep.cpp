/*
 * Sounds the desktop bell through QApplication, or only calls an installed replacement function
 * when one is set.
 */
#include "platform/forms/beep.h"

#include "platform/forms/application.h"

#include <QApplication>

namespace forms {

namespace {
std::function<void()>& seam() {
    static std::function<void()> s;
    return s;
}
}  // namespace

void Beep() {
    if (seam()) {
        seam()();
        return;
    }
    EnsureApplication();
    QApplication::beep();
}

void SetBeepSeam(std::function<void()> s) { seam() = std::move(s); }

}  // namespace forms
