#pragma once
// Message boxes: a prompt, a set of buttons, an icon and a title; the answer is the
// number of the button that closed the box.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace forms {

// Button sets (low four bits).
constexpr int vbOKOnly = 0;
constexpr int vbOKCancel = 1;
constexpr int vbAbortRetryIgnore = 2;
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbRetryCancel = 5;
// Icons.
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
// Default button.
constexpr int vbDefaultButton1 = 0;
constexpr int vbDefaultButton2 = 256;
constexpr int vbDefaultButton3 = 512;
constexpr int vbDefaultButton4 = 768;
// Modality and placement.
constexpr int vbApplicationModal = 0;
constexpr int vbSystemModal = 4096;
constexpr int vbMsgBoxSetForeground = 65536;

// Answers.
constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbAbort = 3;
constexpr int vbRetry = 4;
constexpr int vbIgnore = 5;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

struct MsgBoxRequest {
    QString Prompt;
    int Buttons = vbOKOnly;  // everything the caller passed
    QString Title;           // App().Title when the caller gave none

    int ButtonSet() const { return Buttons & 0xF; }
    int Icon() const { return Buttons & 0x70; }
    // The answers of the buttons shown, left to right.
    std::vector<int> Answers() const;
    // The answer of the default button (the first one when the flag names none shown).
    int DefaultAnswer() const;
    // The answer that Esc or the close box gives: Cancel when shown, else the only
    // button, No, or Abort; never Yes.
    int EscapeAnswer() const;
};

// Shows the box and waits for its answer. While a shutdown is asked for (shutdown.h),
// the box does not show, or closes, and gives its Esc answer.
int MsgBox(const QString& prompt, int buttons = vbOKOnly, const std::optional<QString>& title = std::nullopt);

// Answers every message box in place of a person (tests record and answer them here);
// an empty function brings the real boxes back.
using MsgBoxSeam = std::function<int(const MsgBoxRequest&)>;
void SetMsgBoxSeam(MsgBoxSeam seam);

}  // namespace forms
