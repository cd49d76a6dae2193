#pragma once
// Layouts as users meet them: every text of a window fits the room its control gives it,
// in the desktop fonts of real desktops and at the scale factors of their screens.
#include <QString>
#include <QStringList>

class QWidget;

namespace testing_support {

// What is wrong with the window's layout, one line per fault: a label, button, check
// box, option button, frame title or line box whose text needs more room (width or
// height, every wrapped line counted) than its control has, or a control that lies
// outside its container or the window. `checked` counts the controls looked at.
QStringList LayoutProblems(QWidget* client, int* checked = nullptr);

// In a child process of RunLayoutUnderDesktopFonts: a text when the font asked for did
// not become the application's (the alias did not apply); empty elsewhere.
QString DesktopFontProblem();

// Runs the tests that `filter` names again in child processes of this test program,
// once per desktop font (DejaVu Sans, a bare Debian's, and Noto Sans, Plasma's and
// Fedora's, each made the sans-serif of fontconfig) and per scale factor (1 and 2).
// The result is the failures, one block per run; `skipped` names the fonts that are
// not installed here.
QStringList RunLayoutUnderDesktopFonts(const QString& filter, QStringList* skipped);

}  // namespace testing_support
