#pragma once
// The date-entry window: day, month and year in three boxes, day and month in the
// order the locale writes them, checked while the user types. cSharedGetDate runs one
// window per request.
#include "platform/forms/toolkit.h"
#include "platform/runtime/variant.h"

#include <QString>

class fSHAREDGetDate : public forms::Form {
public:
    fSHAREDGetDate();

    bool Cancelled = false;  // set by every cancel; nothing sets it back
    bool DateOk = false;

    void WindowTitle(const QString& Title);
    void DefaultDate(rt::Date vData) { defaultDate_ = vData; }
    // The date typed, or 0 after a cancel.
    rt::Date GetDate(const QString& OptionalTitle = {}, rt::Date vDefaultDate = {});
    // A date on or before the date shown at first, within its month; asks again until
    // the user gives one or cancels (0).
    rt::Date GetDateInCurrentMonth(const QString& vWindowTitle, rt::Date vDefaultDate);

    forms::Label lblFormatString{*this, "lblFormatString"};
    forms::ControlArray<forms::TextBox> txtfield{*this, "txtfield"};
    forms::ControlArray<forms::Label> lblSlash{*this, "lblSlash"};
    forms::TextBox txtYear{*this, "txtYear"};
    forms::Label lblDate{*this, "lblDate"};
    forms::CommandButton cmdAbort{*this, "cmdAbort"};
    forms::CommandButton cmdAccept{*this, "cmdAccept"};

protected:
    void Design() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void cmdAbort_Click();
    void cmdAccept_Click();
    void Form_KeyPress(int& KeyAscii);
    bool DateApproved();
    void Form_KeyUp(int& KeyCode, int Shift);
    void txtField_GotFocus(int Index);
    void txtField_LostFocus(int Index);
    void txtField_KeyPress(int Index, int& KeyAscii);
    void txtYear_GotFocus();
    void txtYear_KeyPress(int& KeyAscii);
    void SetupForm();
    void DisplayDefaultDate();
    void HideAndPump();
    void ShowAndWait();
    static void FocusAtEnd(forms::TextBox& box);

    forms::FormKeys keys_{*this};
    rt::Date enteredDate_;
    rt::Date defaultDate_;
    rt::Date shownDate_;  // the date the boxes were filled with
    QString formatString_;
    int16_t monthField_ = 0;
    int16_t dayField_ = 0;
};

class cSharedGetDate {
public:
    // The date typed in a window of its own, or 0 when the user cancelled.
    rt::Date GetDate(const QString& Title, rt::Date DefaultDate);
};
