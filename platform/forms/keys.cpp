/*
 * Translates Qt key events into the form's key codes and character codes, and keeps a map from
 * each form to its FormKeys so code handling a control's keys can find the form's preview
 * handlers. FormKeys adds itself to that map when built and removes its form's entry when
 * destroyed. ReplayKey sends a key press that carries only a character, and ReplayingKey reports
 * true while that press is being delivered.
 */
#include "platform/forms/keys.h"

#include "platform/runtime/ansi.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <map>

namespace forms {

namespace {

// A function-local static, so the map exists before any FormKeys constructor uses it. It is keyed
// by form, so a second FormKeys for the same form replaces the first one's entry.
std::map<const Form*, FormKeys*>& previews() {
    static std::map<const Form*, FormKeys*> map;
    return map;
}

// True only during the sendEvent call in ReplayKey.
bool replaying = false;

}  // namespace

FormKeys::FormKeys(Form& form) : form_(form) { previews()[&form_] = this; }

FormKeys::~FormKeys() { previews().erase(&form_); }

namespace internal {

// Null when the form has no FormKeys.
FormKeys* KeyPreviewOf(const Form& form) {
    const auto it = previews().find(&form);
    return it == previews().end() ? nullptr : it->second;
}

// Letters, digits and F1 to F16 are contiguous in Qt's key values, so each maps by offset:
// Qt::Key_C gives vbKeyA + 2 = 67, and Qt::Key_F3 gives 114.
int KeyCodeOf(const QKeyEvent& key) {
    const int k = key.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return vbKeyA + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return vbKey0 + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F16) return vbKeyF1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return vbKeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vbKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vbKeyReturn;
    case Qt::Key_Shift: return vbKeyShift;
    case Qt::Key_Control: return vbKeyControl;
    case Qt::Key_Alt: return vbKeyMenu;
    case Qt::Key_Escape: return vbKeyEscape;
    case Qt::Key_Space: return vbKeySpace;
    case Qt::Key_PageUp: return vbKeyPageUp;
    case Qt::Key_PageDown: return vbKeyPageDown;
    case Qt::Key_End: return vbKeyEnd;
    case Qt::Key_Home: return vbKeyHome;
    case Qt::Key_Left: return vbKeyLeft;
    case Qt::Key_Up: return vbKeyUp;
    case Qt::Key_Right: return vbKeyRight;
    case Qt::Key_Down: return vbKeyDown;
    case Qt::Key_Insert: return vbKeyInsert;
    case Qt::Key_Delete: return vbKeyDelete;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 191;
    default: return 0;
    }
}

// Enter, Esc, Backspace and Tab are settled by the key alone; any other key goes by its text, and
// a text of no code point (an arrow key) or of several gives 0.
int KeyAsciiOf(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0;
    default: break;
    }
    const QString text = key.text();
    const QList<uint> points = text.toUcs4();
    if (points.size() != 1) return 0;
    const uint point = points[0];
    // With Ctrl held, the text can be a control character (Ctrl+C types 3), which is kept; without
    // Ctrl, AsciiOfCharacter turns a control character into 0.
    if (point < 32 && (key.modifiers() & Qt::ControlModifier)) return static_cast<int>(point);  // Ctrl+letter
    return AsciiOfCharacter(point);
}

// Only code points in the 16-bit range can go through rt::AnsiCode; a code of 0 from it falls
// through to the code point itself.
int AsciiOfCharacter(char32_t point) {
    if (point < 32 || point == 127) return 0;
    if (point <= 0xFFFF) {
        const int code = rt::AnsiCode(QChar(static_cast<char16_t>(point)));
        if (code > 0) return code;
    }
    // A character the code page lacks (a full-width "０", an Arabic-Indic "٥") still raises
    // KeyPress, with a code no 8-bit character has: a handler that takes only some
    // characters refuses it instead of its reaching the widget unseen. C1 controls type
    // nothing.
    if (point >= 0x80 && point <= 0x9F) return 0;
    return static_cast<int>(point);
}

// The inverse rule: a code above 255 is read as a Unicode code point, and anything else goes
// through the code page's character.
QString CharacterOfAscii(int ascii) {
    const char32_t point = static_cast<char32_t>(ascii);
    return ascii > 255 ? QString::fromUcs4(&point, 1) : QString(rt::AnsiChar(ascii));
}

// A null widget is ignored. The press has key code 0 and no modifiers, so only its text says what
// is typed; sendEvent delivers it at once, which is why the flag is raised only around that call.
void ReplayKey(QWidget* widget, int ascii) {
    if (!widget) return;
    const QString text = CharacterOfAscii(ascii);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    replaying = true;
    QCoreApplication::sendEvent(widget, &press);
    replaying = false;
}

bool ReplayingKey() { return replaying; }

}  // namespace internal

}  // namespace forms
