#pragma once
// Keyboard events: the key codes of KeyDown and KeyUp, and a form's own key events.
//
// A form that wants its keys declares a FormKeys member; with KeyPreview set its
// handlers see every key of the form's controls before the control that has the
// focus does (KeyDown, then KeyPress, then KeyUp), and a code set to 0 there keeps the
// key from the control.
#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace forms {

class Form;

constexpr int vbKeyBack = 8;
constexpr int vbKeyTab = 9;
constexpr int vbKeyReturn = 13;
constexpr int vbKeyShift = 16;
constexpr int vbKeyControl = 17;
constexpr int vbKeyMenu = 18;
constexpr int vbKeyEscape = 27;
constexpr int vbKeySpace = 32;
constexpr int vbKeyPageUp = 33;
constexpr int vbKeyPageDown = 34;
constexpr int vbKeyEnd = 35;
constexpr int vbKeyHome = 36;
constexpr int vbKeyLeft = 37;
constexpr int vbKeyUp = 38;
constexpr int vbKeyRight = 39;
constexpr int vbKeyDown = 40;
constexpr int vbKeyInsert = 45;
constexpr int vbKeyDelete = 46;
constexpr int vbKey0 = 48;   // to vbKey0 + 9; letters are their capitals' codes
constexpr int vbKeyA = 65;
constexpr int vbKeyF1 = 112; // to vbKeyF1 + 15
constexpr int vbKeyF9 = 120;
constexpr int vbKeyF10 = 121;

class FormKeys {
public:
    explicit FormKeys(Form& form);
    ~FormKeys();
    FormKeys(const FormKeys&) = delete;
    FormKeys& operator=(const FormKeys&) = delete;

    bool KeyPreview = false;
    std::function<void(int& KeyCode, int Shift)> OnKeyDown;
    std::function<void(int& KeyCode, int Shift)> OnKeyUp;
    std::function<void(int& KeyAscii)> OnKeyPress;

private:
    Form& form_;
};

namespace internal {

FormKeys* KeyPreviewOf(const Form& form);
// The key code of a key event (0 for keys without one).
int KeyCodeOf(const QKeyEvent& key);
// The ANSI code of the character a key event types: Enter 13, Esc 27, Backspace 8;
// a character without one gives its Unicode code point, which is above 255; 0 when it
// types none (Tab moves the focus and types nothing).
int KeyAsciiOf(const QKeyEvent& key);
// The code of one typed character by the same rule (0 for control characters), and the
// character of such a code.
int AsciiOfCharacter(char32_t point);
QString CharacterOfAscii(int ascii);
// Types another character into the widget in place of the one a handler replaced.
void ReplayKey(QWidget* widget, int ascii);
bool ReplayingKey();

}  // namespace internal

}  // namespace forms
