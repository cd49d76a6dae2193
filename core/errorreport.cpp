/*
 * The error reporter window and the text of its mail link. Design lays out the controls with the
 * log and comments frames hidden. ShowError fills in the error and the log file's text and shows
 * the window modally, while the comments box sets CommentsEntered on any change or click. Submit
 * builds a mailto link whose body is escaped with EscapeForMail and cut to kMailBodyLimit with
 * CutMailBody; View Error Report writes the full report unescaped to FullLog.txt in the temp
 * folder and opens it. Each step of these two buttons runs in its own TrapStep.
 */
#include "core/errorreport.h"

#include "core/delay.h"
#include "core/filesubs.h"
#include "core/help.h"
#include "core/logging.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/getspecialfolder.h"
#include "core/trap.h"
#include "core/www.h"
#include "platform/runtime/app.h"

#include <QFontDatabase>

#include <cctype>

namespace {

const QString kModule = QStringLiteral("fSHAREDErrorRpt");
const QString kCrLf = QStringLiteral("\r\n");
const QString kMailLineEnd = QStringLiteral("%0D%0A");

// The window's bold texts were drawn in a font this desktop does not have: its own sans
// font stands in, at the same size.
constexpr double kBoldTextPoints = 7.8;
// Applied to Label1 and cmdHelp only.
void useBoldDialogFont(forms::WidgetControl& control) {
    control.SetFontName(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    control.SetFontSize(kBoldTextPoints);
    control.SetFontBold(true);
}

void designTextBox(forms::TextBox& box, double left, double top, double width, double height, bool locked,
                   const QString& toolTip) {
    box.SetMultiLine(true);
    box.SetScrollBars(forms::vbVertical);
    box.SetLocked(locked);
    box.Move(left, top, width, height);
    box.SetToolTipText(toolTip);
}

void designButton(forms::CommandButton& button, double left, double top, double width, double height,
                  const QString& caption, const QString& toolTip = {}) {
    button.Move(left, top, width, height);
    button.SetCaption(caption);
    // An empty tooltip is not set, so Exit and Help keep none.
    if (!toolTip.isEmpty()) button.SetToolTipText(toolTip);
}

// "Error Report: <title> <version>, <system>": the first words of both report forms.
QString reportTitle() {
    // Shared by the mail header and the first line of the report file.
    return QStringLiteral("Error Report: ") + rt::App().Title + QStringLiteral(" ") + modFW::Subs().AppVersion() +
           QStringLiteral(", ") + modFW::OSInfo().fOSName();
}

bool isEscapeAt(const QString& text, qsizetype i) {
    // The under-128 test keeps std::isxdigit to values it accepts, and it makes every other
    // character count as not hex.
    auto hex = [](QChar c) { return c.unicode() < 128 && std::isxdigit(c.unicode()); };
    // Needs two characters after the "%", so a "%" in either of the last two places is a plain
    // character.
    return i + 2 < text.size() && text[i] == QChar('%') && hex(text[i + 1]) && hex(text[i + 2]);
}

// How many characters the unit at `i` takes: an escape (a line end escape pair counts as
// one unit), a surrogate pair, or a single character.
qsizetype unitLength(const QString& text, qsizetype i) {
    // The six-character line end is tried first, so a cut never falls between its "%0D" and "%0A".
    // The match ignores case.
    if (QStringView(text).mid(i, 6).compare(kMailLineEnd, Qt::CaseInsensitive) == 0) return 6;
    if (isEscapeAt(text, i)) return 3;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) return 2;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The mail link's text

QString errorreport::EscapeForMail(const QString& text) {
    QString s = text;
    // "%" is escaped first; done any later, it would turn the "%" of "%3F" and the other escapes
    // into "%25".
    s.replace(QChar('%'), QStringLiteral("%25"));
    s.replace(QChar('?'), QStringLiteral("%3F"));
    s.replace(QChar('&'), QStringLiteral("%26"));
    s.replace(QChar('#'), QStringLiteral("%23"));
    // Every LF becomes CR, then doubled CRs collapse, so CR LF, LF LF and CR CR each end as one CR
    // and so one "%0D%0A". Three in a row leave two, because the replacement does not overlap.
    s.replace(QChar('\n'), QChar('\r'));
    s.replace(QStringLiteral("\r\r"), QStringLiteral("\r"));
    s.replace(QChar('\r'), kMailLineEnd);
    return s;
}

QString errorreport::CutMailBody(const QString& body, int limit) {
    if (body.size() <= limit) return body;
    qsizetype end = 0;
    while (end < body.size()) {
        // Walks whole units and stops at the first one that would pass the limit. With limit 400
        // and "%0D%0A" starting at 396, that unit would end at 402, so the body is cut to 396
        // characters.
        const qsizetype next = end + unitLength(body, end);
        if (next > limit) break;
        end = next;
    }
    return body.left(end);
}

// ---------------------------------------------------------------------------------
// The window

fSHAREDErrorRpt::fSHAREDErrorRpt() : Form(QStringLiteral("fSHAREDErrorRpt")) {
    cmdEmail.OnClick = [this] { cmdEmail_Click(); };
    cmdExit.OnClick = [this] { cmdExit_Click(); };
    cmdHelp.OnClick = [this] { cmdHelp_Click(); };
    cmdShowComments.OnClick = [this] { cmdShowComments_Click(); };
    cmdViewLog.OnClick = [this] { cmdViewLog_Click(); };
    cmdViewReport.OnClick = [this] { cmdViewReport_Click(); };
    txtUserMessage.OnChange = [this] { txtUserMessage_Change(); };
    txtUserMessage.OnClick = [this] { txtUserMessage_Click(); };
}

void fSHAREDErrorRpt::Design() {
    SetCaption(QStringLiteral("Error Reporter"));
    SetBorderStyle(forms::vbFixedDialog);
    SetMinButton(false);
    SetMaxButton(false);
    SetStartUpPosition(forms::vbStartUpScreen);
    SetIcon(forms::ProgramIcon());
    SetClientSize(7404, 5748);

    Label1.Move(1035, 135, 5115, 315);
    Label1.SetCaption(QStringLiteral("An error has ocurred:"));
    Label1.SetAlignment(forms::vbCenter);
    useBoldDialogFont(Label1);

    Frame1.Move(135, 540, 3480, 3435);
    Frame1.SetCaption(QStringLiteral("Error Details"));
    designTextBox(txtError, 135, 270, 3210, 3030, true, QStringLiteral("This is the error which ocurred"));

    Frame2.Move(3690, 540, 3570, 3435);
    Frame2.SetCaption(QStringLiteral("Log"));
    // The log and comments frames start hidden; their buttons show them and then hide themselves.
    Frame2.SetVisible(false);
    designTextBox(txtLog, 135, 270, 3300, 3030, true, QStringLiteral("This is the content of the program's log file"));
    designButton(cmdViewLog, 4770, 2070, 1320, 465, QStringLiteral("View Log File"),
                 QStringLiteral("Click this button to view the log file"));

    Frame3.Move(135, 4005, 7125, 1005);
    Frame3.SetCaption(QStringLiteral("Enter your own comments here"));
    Frame3.SetVisible(false);
    designTextBox(txtUserMessage, 180, 270, 6690, 585, false,
                  QStringLiteral("These comments will be added to your error report."));
    designButton(cmdShowComments, 3024, 4320, 1185, 555, QStringLiteral("Enter Comments"),
                 QStringLiteral("If you want to add any comments before submitting an error report, click here."));

    designButton(cmdExit, 135, 5130, 1125, 555, QStringLiteral("Exit"));
    designButton(cmdHelp, 1665, 5130, 855, 555, QStringLiteral("Help"));
    useBoldDialogFont(cmdHelp);
    designButton(cmdViewReport, 4608, 5130, 1215, 555, QStringLiteral("View Error Report"),
                 QStringLiteral("If 'Submit Error' doesn't work, click here"));
    designButton(cmdEmail, 6030, 5130, 1215, 555, QStringLiteral("Submit Error Report"),
                 QStringLiteral("You will get a chance to preview the report before sending."));
}

// Frame2's caption becomes the log file's name, the same file that ShowError loads into txtLog.
void fSHAREDErrorRpt::Form_Load() { Frame2.SetCaption(modFW::Logging().CurrentLogFilename()); }

// The close box unloads the window; nothing is asked.
void fSHAREDErrorRpt::Form_QueryUnload(int& Cancel, int UnloadMode) {}

void fSHAREDErrorRpt::ShowError(const QString& ErrorMessage, const QString& HelpIndex) {
    this->HelpIndex = HelpIndex;
    txtError.SetText(ErrorMessage);
    // Cleared on every show, but the comments box keeps its text, so earlier comments stay out of
    // the report until the box is changed or clicked again.
    CommentsEntered = false;
    const QString logFile = modFW::Logging().CurrentLogFilename();
    cSharedFileSubs& files = modFW::FileSubs();
    if (files.FileExists(logFile)) {
        QString text;
        files.LoadTextFile(logFile, text);
        txtLog.SetText(text);
    } else {
        txtLog.SetText(QStringLiteral("No log file"));
    }
    Show(forms::vbModal);
}

void fSHAREDErrorRpt::MakeClean() { CommentsEntered = false; }

void fSHAREDErrorRpt::cmdEmail_Click() {
    const QString proc = QStringLiteral("cmdEmail_Click");
    QString header, body, part, subject, link;
    TrapStep(proc, kModule, [&] {
        // The header goes into the body unescaped; only the error, the comments and the log pass
        // through EscapeForMail.
        header = reportTitle() + QStringLiteral(" (Please click Attach and add the file ") +
                 modFW::FileSubs().FileOnly(modFW::Logging().CurrentLogFilename()) + QStringLiteral(")");
    });
    TrapStep(proc, kModule, [&] { body = header + kMailLineEnd + kMailLineEnd; });
    TrapStep(proc, kModule, [&] {
        part = CommentsEntered ? QStringLiteral("User: ") + txtUserMessage.Text() + kCrLf + txtError.Text()
                               : txtError.Text();
    });
    TrapStep(proc, kModule, [&] { body += errorreport::EscapeForMail(part) + kMailLineEnd + kMailLineEnd; });
    TrapStep(proc, kModule, [&] { body += errorreport::EscapeForMail(txtLog.Text()); });
    // The cut comes last, after everything is joined, so the log, placed at the end, is what is
    // lost first.
    TrapStep(proc, kModule, [&] { body = errorreport::CutMailBody(body); });
    TrapStep(proc, kModule, [&] {
        subject = QStringLiteral("Bug Report (") + rt::App().Title + QStringLiteral(" - ") +
                  modFW::Subs().AppVersion() + QStringLiteral(")");
        // Only blanks are escaped in the subject; the title and version go in otherwise as they
        // are.
        subject.replace(QChar(' '), QStringLiteral("%20"));
    });
    TrapStep(proc, kModule, [&] {
        link = QStringLiteral("mailto:") + makersettings::BugReportMailbox() + QStringLiteral("?subject=") + subject +
               QStringLiteral("&body=") + body + QStringLiteral("&attachment=\"\"");
    });
    TrapStep(proc, kModule, [&] { modFW::WWW().WebSiteVisit(hWnd(), link); });
}

void fSHAREDErrorRpt::cmdExit_Click() {
    // Hiding ends the modal show that ShowError started; DoEvents then lets pending events run.
    Hide();
    forms::DoEvents();
}

void fSHAREDErrorRpt::cmdHelp_Click() {
    TrapStep(QStringLiteral("cmdHelp_Click"), kModule, [this] { modFW::Help().ShowHelp(hWnd(), HelpIndex); });
}

void fSHAREDErrorRpt::cmdShowComments_Click() {
    // Only the frame is shown here; CommentsEntered waits for a change or a click in the box.
    Frame3.SetVisible(true);
    cmdShowComments.SetVisible(false);
}

void fSHAREDErrorRpt::cmdViewLog_Click() {
    Frame2.SetVisible(true);
    cmdViewLog.SetVisible(false);
}

void fSHAREDErrorRpt::cmdViewReport_Click() {
    const QString proc = QStringLiteral("cmdViewReport_Click");
    // A line of 75 dashes frames the instructions above the report.
    const QString rule(75, QChar('-'));
    QString report, text, path;
    // Unlike the mail body, the file carries the whole report unescaped and uncut, with CR LF line
    // ends.
    TrapStep(proc, kModule, [&] { report = reportTitle() + kCrLf + kCrLf + txtError.Text(); });
    TrapStep(proc, kModule, [&] {
        if (CommentsEntered) report += kCrLf + kCrLf + txtUserMessage.Text();
    });
    TrapStep(proc, kModule, [&] { report += kCrLf + kCrLf + txtLog.Text(); });
    TrapStep(proc, kModule, [&] {
        text = rule + kCrLf +
               QStringLiteral("If the 'submit report' button doesn't work on your system, open an email") + kCrLf +
               QStringLiteral("to '") + makersettings::BugReportMailbox() +
               QStringLiteral("' and paste the following text into it.") + kCrLf + kCrLf +
               QStringLiteral("Submitting a bug report helps improve the software.") + kCrLf + rule + kCrLf + kCrLf +
               report;
    });
    TrapStep(proc, kModule, [&] {
        win32::HWND window = hWnd();
        const QString folder = modFW::GetSpecialFolder().SystemTempFolder(window);
        // Without a temp folder the bare name would land in whatever the current folder is.
        if (folder.isEmpty()) rt::Raise(76);
        path = folder + QStringLiteral("FullLog.txt");
    });
    bool written = false;
    TrapStep(proc, kModule, [&] {
        // written stays false when path is empty or WriteTextFile returns false, which keeps the
        // open step below from running.
        if (!path.isEmpty()) written = modFW::FileSubs().WriteTextFile(path, text);
    });
    // Only the report just written is opened: what else the name may hold in a shared
    // temp folder (another's file, perhaps a program the shell would start) is not.
    TrapStep(proc, kModule, [&] {
        if (written) modFW::FileSubs().RunFile(path, QString());
    });
}

void fSHAREDErrorRpt::txtUserMessage_Change() { CommentsEntered = true; }

void fSHAREDErrorRpt::txtUserMessage_Click() { CommentsEntered = true; }
