#pragma once
// The error reporter window: the error beside the program's log, the user's comments,
// and two ways to send a report to the maker (a mail link, or a text file to paste).
#include <QWidget>  // before the toolkit: its headers need the complete widget type

#include "platform/forms/toolkit.h"

#include <QString>

class fSHAREDErrorRpt : public forms::Form {
public:
    fSHAREDErrorRpt();

    // Fills the window and shows it modally; returns when Exit hid it or the close box
    // unloaded it.
    void ShowError(const QString& ErrorMessage, const QString& HelpIndex);
    void MakeClean();

    // Whether the comments go into the report: set by any change of the comments box and
    // by any click into it.
    bool CommentsEntered = false;

    forms::Label Label1{*this, "Label1"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::TextBox txtError{Frame1, "txtError"};
    forms::Frame Frame2{*this, "Frame2"};
    forms::TextBox txtLog{Frame2, "txtLog"};
    forms::CommandButton cmdViewLog{*this, "cmdViewLog"};
    forms::Frame Frame3{*this, "Frame3"};
    forms::TextBox txtUserMessage{Frame3, "txtUserMessage"};
    forms::CommandButton cmdShowComments{*this, "cmdShowComments"};
    forms::CommandButton cmdExit{*this, "cmdExit"};
    forms::CommandButton cmdHelp{*this, "cmdHelp"};
    forms::CommandButton cmdViewReport{*this, "cmdViewReport"};
    forms::CommandButton cmdEmail{*this, "cmdEmail"};

protected:
    void Design() override;
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;

private:
    void cmdEmail_Click();
    void cmdExit_Click();
    void cmdHelp_Click();
    void cmdShowComments_Click();
    void cmdViewLog_Click();
    void cmdViewReport_Click();
    void txtUserMessage_Change();
    void txtUserMessage_Click();

    QString HelpIndex;
};

namespace errorreport {

// The longest body the mail link carries.
constexpr int kMailBodyLimit = 400;

// Text made safe for a mail link's body: "%", "?", "&" and "#" escaped, and every line
// end (CR LF, a lone CR or LF, two LFs in a row) one "%0D%0A". Blanks stay.
QString EscapeForMail(const QString& text);

// The body cut to at most `limit` characters, never inside an escape ("%3F", the line
// end "%0D%0A") or a character made of two UTF-16 units: the cut goes back to before it.
QString CutMailBody(const QString& body, int limit = kMailBodyLimit);

}  // namespace errorreport
