// The date-entry window and its one-call form.
#include "dialogs/getdate.h"

#include "core/datesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"

#include <QApplication>

#include <memory>

namespace {

const QString kModule = QStringLiteral("dlgGetDate");

// An empty string is not all digits, so an empty box never passes as a number.
bool AllDigits(const QString& s) {
    for (const QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return !s.isEmpty();
}

// Tests a key code, not a character: only ASCII 0 to 9 pass.
bool IsDigit(int ascii) { return ascii >= '0' && ascii <= '9'; }

// 7 gives "07"; 12 stays "12".
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

// KeyPreview lets the form see each key before the focused box does, which is how Form_KeyPress
// catches Enter and Escape from any field.
fSHAREDGetDate::fSHAREDGetDate() : Form(QStringLiteral("fSHAREDGetDate")) {
    keys_.KeyPreview = true;
    keys_.OnKeyPress = [this](int& KeyAscii) { Form_KeyPress(KeyAscii); };
    keys_.OnKeyUp = [this](int& KeyCode, int Shift) { Form_KeyUp(KeyCode, Shift); };
    cmdAbort.OnClick = [this] { cmdAbort_Click(); };
    cmdAccept.OnClick = [this] { cmdAccept_Click(); };
    txtfield.OnGotFocus = [this](int Index) { txtField_GotFocus(Index); };
    txtfield.OnLostFocus = [this](int Index) { txtField_LostFocus(Index); };
    txtfield.OnKeyPress = [this](int Index, int& KeyAscii) { txtField_KeyPress(Index, KeyAscii); };
    txtYear.OnGotFocus = [this] { txtYear_GotFocus(); };
    txtYear.OnKeyPress = [this](int& KeyAscii) { txtYear_KeyPress(KeyAscii); };
}

void fSHAREDGetDate::Design() {
    SetCaption(QStringLiteral("Enter the date"));
    SetBorderStyle(forms::vbFixedDialog);
    SetControlBox(false);
    SetMinButton(false);
    SetMaxButton(false);
    SetShowInTaskbar(false);
    SetStartUpPosition(forms::vbStartUpOwner);
    SetClientSize(4680, 1452);

    lblFormatString.Move(525, 300, 1290, 240);
    lblFormatString.SetCaption(QStringLiteral("Day/Month/Year:"));
    // The two boxes keep a fixed screen order, indexes 0 and 1; which one holds the day is decided
    // later, in SetupForm.
    txtfield.Load(0);
    txtfield.Load(1);
    lblSlash.Load(0);
    lblSlash.Load(1);
    txtfield[0].Move(1920, 255, 420, 285);
    txtfield[1].Move(2580, 240, 420, 285);
    lblSlash[0].Move(2400, 300, 135, 255);
    lblSlash[1].Move(3000, 300, 135, 255);
    txtYear.Move(3150, 255, 735, 285);
    for (int i = 0; i < 2; ++i) {
        txtfield[i].SetMaxLength(2);
        lblSlash[i].SetCaption(QStringLiteral("/"));
    }
    txtYear.SetMaxLength(4);
    lblDate.Move(1575, 600, 1515, 240);
    lblDate.SetVisible(false);
    cmdAbort.Move(315, 975, 1215, 390);
    cmdAbort.SetCaption(QStringLiteral("Cancel"));
    cmdAbort.SetCancel(true);
    cmdAccept.Move(3150, 990, 1215, 390);
    cmdAccept.SetCaption(QStringLiteral("OK"));
    // The tab order runs through the first box, the second box, the year, then OK, then Cancel.
    txtfield[0].SetTabIndex(0);
    txtfield[1].SetTabIndex(1);
    txtYear.SetTabIndex(2);
    cmdAccept.SetTabIndex(3);
    cmdAbort.SetTabIndex(4);
}

void fSHAREDGetDate::WindowTitle(const QString& Title) { SetCaption(Title); }

// Each answer path only hides the window and never unloads it, so the caller can still read
// enteredDate_ and Cancelled afterwards.
void fSHAREDGetDate::HideAndPump() {
    Hide();
    forms::DoEvents();
}

// The cursor goes to the end with nothing selected, so a further backspace keeps deleting in the
// box that was entered.
void fSHAREDGetDate::FocusAtEnd(forms::TextBox& box) {
    box.SetFocus();
    box.SetSelStart(static_cast<int>(box.Text().size()));
    box.SetSelLength(0);
}

// DefaultDate must come before SetupForm, which displays that date; SetupForm must come before the
// caption, because it sets formatString_.
rt::Date fSHAREDGetDate::GetDate(const QString& OptionalTitle, rt::Date vDefaultDate) {
    rt::Date result;
    TrapStep("GetDate", kModule, [&] {
        WindowTitle(OptionalTitle);
        DefaultDate(vDefaultDate);
        SetupForm();
        // A request without a title names the field order instead of showing none.
        if (OptionalTitle.isEmpty()) SetCaption(QStringLiteral("Enter the date (") + formatString_ + u')');
        DateOk = true;
        ShowAndWait();
        if (Cancelled) {
            DateOk = false;
            return;
        }
        // This is the date DateApproved last built from the boxes.
        result = enteredDate_;
    });
    return result;
}

// SetupForm runs only once, so when the window shows again after a refusal, it keeps what the user
// typed.
rt::Date fSHAREDGetDate::GetDateInCurrentMonth(const QString& vWindowTitle, rt::Date vDefaultDate) {
    WindowTitle(vWindowTitle);
    DefaultDate(vDefaultDate);
    SetupForm();
    for (;;) {
        ShowAndWait();
        if (Cancelled) return rt::Date{};
        const rt::Date d = enteredDate_;
        // The limit is the date the window showed at first: the default date, or today
        // when there is none.
        const rt::Date limit = shownDate_;
        // The date must fall in the same year and month as the shown date and not after its day:
        // with day 15 shown, day 16 or any day of the previous month is refused and the window
        // shows again.
        if (rt::Year(d) == rt::Year(limit) && rt::Month(d) == rt::Month(limit) && rt::Day(d) <= rt::Day(limit))
            return d;
        forms::MsgBox(QStringLiteral("The date must be in the current month (up to ") +
                      rt::FormatDateTokens(limit, QStringLiteral("DD-MMM-YYYY")) + u')');
    }
}

void fSHAREDGetDate::ShowAndWait() {
    Show(forms::vbModal);
    // A shutdown closes the window without an answer: that is no confirmed date.
    if (forms::ShutdownRequested()) Cancelled = true;
}

void fSHAREDGetDate::cmdAbort_Click() {
    Cancelled = true;
    HideAndPump();
}

void fSHAREDGetDate::cmdAccept_Click() {
    if (DateApproved()) HideAndPump();
}

// Whichever field, day or month, sits in the first box gets the focus.
void fSHAREDGetDate::Form_Activate() {
    try {
        txtfield[0].SetFocus();
    } catch (...) {
        // Activation may come before the box can take the focus; the user clicks it then.
    }
}

void fSHAREDGetDate::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // A window manager may close the window although it shows no close box: that is
    // a cancel, and the window only hides, as with the Cancel button.
    if (UnloadMode == forms::vbFormControlMenu) {
        Cancel = 1;
        Cancelled = true;
        HideAndPump();
    }
}

void fSHAREDGetDate::Form_KeyPress(int& KeyAscii) {
    TrapStep("Form_KeyPress", kModule, [&] {
        // Key 27 is Escape and cancels from any field; setting KeyAscii to 0 keeps the key from
        // going any further.
        if (KeyAscii == 27) {
            Cancelled = true;
            KeyAscii = 0;
            HideAndPump();
            return;
        }
        if (KeyAscii != 13) return;
        // Enter on a focused button is that button's own click, as in any dialog: on
        // Cancel it must not accept the date.
        for (forms::CommandButton* button : {&cmdAbort, &cmdAccept}) {
            if (QApplication::focusWidget() != button->Widget()) continue;
            KeyAscii = 0;
            button->PerformClick();
            return;
        }
        // Enter moves to the first empty field instead of validating, so a half-filled date is
        // completed before it is checked.
        if (txtfield[0].Text().isEmpty()) {
            txtfield[0].SetFocus();
            return;
        }
        if (txtfield[1].Text().isEmpty()) {
            txtfield[1].SetFocus();
            return;
        }
        const QString year = txtYear.Text();
        if (year.isEmpty()) {
            txtYear.SetFocus();
            return;
        }
        // Two digits get a century: "95" becomes 1995 and "85" becomes 2085. One or three digits
        // get the message instead. Either way the focus stays on the year, so the expanded year is
        // seen before the next Enter accepts it.
        if (year.size() < 4) {
            if (year.size() == 2) {
                const int yy = year.toInt();
                txtYear.SetText(QString::number(yy >= 90 ? 1900 + yy : 2000 + yy));
            } else {
                forms::MsgBox(
                    QStringLiteral("Year must be 2 or 4 digits. If you enter 2 digits I will guess at the century."));
            }
            txtYear.SetFocus();
            return;
        }
        if (DateApproved()) {
            KeyAscii = 0;
            HideAndPump();
        }
    });
}

bool fSHAREDGetDate::DateApproved() {
    bool result = false;
    TrapStep("DateApproved", kModule, [&] {
        const QString joined =
            txtfield[0].Text() + lblSlash[0].Caption() + txtfield[1].Text() + lblSlash[1].Caption() + txtYear.Text();
        lblDate.SetCaption(joined);
        // The day and month are read through the indexes SetupForm chose, not by the boxes' screen
        // order.
        const QString dayText = txtfield[dayField_].Text();
        const QString monthText = txtfield[monthField_].Text();
        const QString yearText = txtYear.Text();
        // Strict: the month, the day within that month, and a year of four digits in
        // the calendar's range. Nothing rolls over into a date the user did not type.
        bool valid = AllDigits(dayText) && AllDigits(monthText) && dayText.size() <= 2 && monthText.size() <= 2 &&
                     AllDigits(yearText) && yearText.size() == 4;
        if (valid) {
            const int year = yearText.toInt(), month = monthText.toInt(), day = dayText.toInt();
            valid = rt::IsCalendarDate(year, month, day);
            if (valid) enteredDate_ = rt::DateSerial(year, month, day);
        }
        if (!valid) {
            forms::MsgBox(QStringLiteral("Invalid Date"));
            lblDate.SetCaption(QString());
            // After a refusal the label is cleared and typing resumes at the first box;
            // enteredDate_ keeps its earlier value.
            txtfield[0].SetFocus();
            return;
        }
        result = true;
    });
    return result;
}

void fSHAREDGetDate::Form_KeyUp(int& KeyCode, int /*Shift*/) {
    TrapStep("Form_KeyUp", kModule, [&] {
        // F10 accepts the date and F9 cancels; both are handled on key release, and their codes
        // are cleared.
        if (KeyCode == forms::vbKeyF10) {
            KeyCode = 0;
            if (DateApproved()) HideAndPump();
        } else if (KeyCode == forms::vbKeyF9) {
            Cancelled = true;
            KeyCode = 0;
            HideAndPump();
        }
    });
}

void fSHAREDGetDate::txtField_GotFocus(int Index) {
    TrapStep("txtField_GotFocus", kModule, [&] {
        forms::TextBox& box = txtfield[Index];
        // All the text is selected on entry, so the first keystroke replaces it.
        box.SetSelStart(0);
        box.SetSelLength(static_cast<int>(box.Text().size()));
    });
}

void fSHAREDGetDate::txtField_LostFocus(int Index) {
    TrapStep("txtField_LostFocus", kModule, [&] {
        forms::TextBox& box = txtfield[Index];
        // A single digit is padded: "5" becomes "05".
        if (box.Text().size() == 1) box.SetText(u'0' + box.Text());
        // A month above 12 holds the focus in its box, unless a cancel is under way, so Cancel is
        // never blocked.
        if (!Cancelled && Index == monthField_ && box.Text().toInt() > 12) box.SetFocus();
    });
}

void fSHAREDGetDate::txtField_KeyPress(int Index, int& KeyAscii) {
    TrapStep("txtField_KeyPress", kModule, [&] {
        // Key 8 is Backspace: in the empty second box it moves back to the end of the first;
        // otherwise the box deletes as usual.
        if (KeyAscii == 8) {
            if (Index == 1 && txtfield[1].Text().isEmpty()) {
                FocusAtEnd(txtfield[0]);
                KeyAscii = 0;
            }
            return;
        }
        // A separator jumps to the next field without being typed, so "3/4/" can be entered in one
        // run.
        if (KeyAscii == '-' || KeyAscii == '.' || KeyAscii == '/') {
            KeyAscii = 0;
            if (Index == 0)
                txtfield[1].SetFocus();
            else
                txtYear.SetFocus();
            return;
        }
        if (!IsDigit(KeyAscii)) KeyAscii = 0;
    });
}

void fSHAREDGetDate::txtYear_GotFocus() {
    TrapStep("txtYear_GotFocus", kModule, [&] {
        txtYear.SetSelStart(0);
        txtYear.SetSelLength(static_cast<int>(txtYear.Text().size()));
    });
}

void fSHAREDGetDate::txtYear_KeyPress(int& KeyAscii) {
    TrapStep("txtYear_KeyPress", kModule, [&] {
        // Backspace in the empty year box moves back to the end of the second box.
        if (KeyAscii == 8) {
            if (txtYear.Text().isEmpty()) {
                FocusAtEnd(txtfield[1]);
                KeyAscii = 0;
            }
            return;
        }
        if (!IsDigit(KeyAscii)) KeyAscii = 0;
    });
}

void fSHAREDGetDate::SetupForm() {
    TrapStep("SetupForm", kModule, [&] {
        cSharedDateSubs& dates = modFW::DateSubs();
        // The separator comes from the locale, and both labels show the same one.
        lblSlash[0].SetCaption(dates.DateSeparator());
        lblSlash[1].SetCaption(lblSlash[0].Caption());
        formatString_ = QStringLiteral("DD/MM");
        monthField_ = 1;
        dayField_ = 0;
        try {
            // Month first is chosen unless the locale puts the month after the day, so equal
            // positions also give MM/DD.
            if (!(dates.SysDateMonthField() > dates.SysDateDayField())) {
                formatString_ = QStringLiteral("MM/DD");
                monthField_ = 0;
                dayField_ = 1;
            }
        } catch (...) {
            // Without the locale's positions the day comes first.
        }
        // A log that cannot take the line must not leave the boxes empty.
        LogEventTrapped(QStringLiteral("Using format: ") + formatString_ + QStringLiteral(", Monthfield: ") +
                        QString::number(monthField_) + QStringLiteral(", Dayfield: ") + QString::number(dayField_));
        // The default date is filled only once the field indexes are known.
        DisplayDefaultDate();
        forms::DoEvents();
        lblFormatString.SetCaption(formatString_);
    });
}

void fSHAREDGetDate::DisplayDefaultDate() {
    TrapStep("DisplayDefaultDate", kModule, [&] {
        // A serial of 0 means no default date was given, so the current time is shown instead.
        enteredDate_ = defaultDate_.serial != 0 ? defaultDate_ : rt::Now();
        // shownDate_ records the limit GetDateInCurrentMonth checks against, and it stays fixed
        // while the user edits the boxes.
        shownDate_ = enteredDate_;
        txtfield[dayField_].SetText(TwoDigits(rt::Day(enteredDate_)));
        txtfield[monthField_].SetText(TwoDigits(rt::Month(enteredDate_)));
        txtYear.SetText(QStringLiteral("%1").arg(rt::Year(enteredDate_), 4, 10, QLatin1Char('0')));
    });
}

// Each call builds a window of its own and unloads it before returning; after a cancel the result
// is an empty Date.
rt::Date cSharedGetDate::GetDate(const QString& Title, rt::Date DefaultDate) {
    rt::Date result;
    TrapStep("GetDate", QStringLiteral("mSHAREDGetDate"), [&] {
        auto window = std::make_unique<fSHAREDGetDate>();
        result = window->GetDate(Title, DefaultDate);
        if (window->Cancelled) result = rt::Date{};
        window->Unload();
    });
    return result;
}
