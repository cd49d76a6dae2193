// The error reporter: its controls, the buttons' effects, the mail link, the report
// file, and the entry class that shows a fresh window for every report.
#include "core/errorreport.h"
#include "core/logging.h"
#include "core/makersettings.h"
#include "core/modfw.h"
#include "core/osinfo.h"
#include "core/showerror.h"
#include "platform/runtime/app.h"
#include "platform/runtime/error.h"
#include "platform/win32/shell.h"
#include "platform/win32/shellfolders.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"
#include "tests/support/layoutcheck.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMouseEvent>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <vector>

namespace {

// This is the mail escape of one CR LF line end. The expected bodies below are built from it, and
// it is six characters long, which the length arithmetic in the cut tests counts on.
const QString kBreak = QStringLiteral("%0D%0A");

using testing_support::ShellCall;

// Points TMPDIR at a folder inside the program folder, so the report file lands where the test can
// read it. Shell opens are recorded into calls and message boxes into boxes instead of reaching
// the desktop. TearDown puts every seam and variable back and fails if a form is still loaded.
class ErrorReportTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        forms::EnsureApplication();
        savedApp = rt::App();
        // An unset variable reads as a null array, which TearDown uses to unset TMPDIR again
        // rather than set it empty.
        savedTemp = qgetenv("TMPDIR");
        tempFolder = programFolder() + "/temp";
        QDir().mkpath(tempFolder);
        qputenv("TMPDIR", QFile::encodeName(tempFolder));
        testing_support::RecordShellCalls(calls);
        testing_support::RecordMessageBoxes(boxes, &forms::vbOK);
    }
    void TearDown() override {
        win32::SetShellExecuteForTests({});
        forms::SetMsgBoxSeam({});
        forms::SetModalSeam({});
        forms::SetDpiOverride(0, 0);
        qunsetenv(makersettings::kBugReportMailboxVariable);
        if (savedTemp.isNull()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", savedTemp);
        rt::App() = savedApp;
        // Pending events run first, so any work they still hold is done before the loaded forms
        // are counted.
        forms::DoEvents();
        EXPECT_TRUE(forms::Forms().empty()) << "a test left a form loaded";
        ProgramFolderTest::TearDown();
    }

    // Counts log entries waiting to be written. The tests use it to check how many errors each
    // path logged: none, one, or one per case.
    static int queued() { return testing_support::QueuedLogEntries(); }
    // "Error Report: Opalrun 1.0.0, <system>"
    static QString reportTitle() {
        return "Error Report: " + rt::App().Title + " " + QString("%1.%2.%3")
                                                              .arg(rt::App().Major)
                                                              .arg(rt::App().Minor)
                                                              .arg(rt::App().Revision) +
               ", " + cSharedOSInfo().fOSName();
    }
    // The window loaded with an error and a log text, as ShowError leaves it.
    void fill(fSHAREDErrorRpt& form, const QString& error, const QString& log) {
        form.txtError.SetText(error);
        form.txtLog.SetText(log);
        // Clearing the flag after the texts are set matches what ShowError leaves. The mail and
        // the report then hold no comments section unless a test enters one.
        form.CommentsEntered = false;
    }
    // Exactly one shell call is expected per click. An empty string is returned when there is
    // none, so a missing call fails the expectation instead of indexing an empty vector.
    QString mailLink(fSHAREDErrorRpt& form) {
        calls.clear();
        form.cmdEmail.PerformClick();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? QString() : calls[0].file;
    }
    // A left click inside the box, as the toolkit sees it arrive.
    static void clickInto(forms::TextBox& box) {
        QWidget* target = box.Widget();
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // sendEvent delivers both events before returning, so any flag the click sets is already
        // set when clickInto returns.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    rt::AppInfo savedApp;
    QByteArray savedTemp;
    QString tempFolder;
    std::vector<ShellCall> calls;
    std::vector<forms::MsgBoxRequest> boxes;
};

// ---------------------------------------------------------------------------------
// Layout

struct Expected {
    forms::WidgetControl* control;
    const char* kind;
    QWidget* container;
    QString text;  // caption, or the text of a text box
    // These are in twips. The layout test converts each one to pixels at the dpi under test and
    // compares the result with the widget's geometry.
    double left, top, width, height;
    QString toolTip;
    bool visible;
};

// Picks the property that holds a control's visible words according to its dynamic type. Any other
// kind yields an empty string, which the table must then expect.
QString textOf(forms::WidgetControl& control) {
    if (auto* label = dynamic_cast<forms::Label*>(&control)) return label->Caption();
    if (auto* frame = dynamic_cast<forms::Frame*>(&control)) return frame->Caption();
    if (auto* button = dynamic_cast<forms::CommandButton*>(&control)) return button->Caption();
    if (auto* box = dynamic_cast<forms::TextBox*>(&control)) return box->Text();
    return {};
}

TEST_F(ErrorReportTest, EveryControlHasItsCaptionToolTipAndPlace) {
    // The twip positions must stay the same at both densities while the pixel geometry scales with
    // them.
    for (const double dpi : {96.0, 120.0}) {
        SCOPED_TRACE(dpi);
        forms::SetDpiOverride(dpi, dpi);
        fSHAREDErrorRpt form;
        form.Load();
        EXPECT_EQ(form.Caption(), "Error Reporter");
        EXPECT_EQ(form.BorderStyle(), forms::vbFixedDialog);
        EXPECT_FALSE(form.MinButton());
        EXPECT_FALSE(form.MaxButton());
        EXPECT_EQ(form.StartUpPosition(), forms::vbStartUpScreen);
        EXPECT_FALSE(form.Icon().isNull());
        EXPECT_EQ(form.ScaleWidth(), 7404);
        EXPECT_EQ(form.ScaleHeight(), 5748);

        QWidget* client = form.ClientWidget();
        const std::vector<Expected> table = {
            {&form.Label1, "Label", client, "An error has ocurred:", 1035, 135, 5115, 315, "", true},
            {&form.Frame1, "Frame", client, "Error Details", 135, 540, 3480, 3435, "", true},
            {&form.txtError, "TextBox", form.Frame1.Widget(), "", 135, 270, 3210, 3030,
             "This is the error which ocurred", true},
            {&form.Frame2, "Frame", client, "", 3690, 540, 3570, 3435, "", false},  // the log's path, "" here
            {&form.txtLog, "TextBox", form.Frame2.Widget(), "", 135, 270, 3300, 3030,
             "This is the content of the program's log file", true},
            {&form.cmdViewLog, "CommandButton", client, "View Log File", 4770, 2070, 1320, 465,
             "Click this button to view the log file", true},
            {&form.Frame3, "Frame", client, "Enter your own comments here", 135, 4005, 7125, 1005, "", false},
            {&form.txtUserMessage, "TextBox", form.Frame3.Widget(), "", 180, 270, 6690, 585,
             "These comments will be added to your error report.", true},
            {&form.cmdShowComments, "CommandButton", client, "Enter Comments", 3024, 4320, 1185, 555,
             "If you want to add any comments before submitting an error report, click here.", true},
            {&form.cmdExit, "CommandButton", client, "Exit", 135, 5130, 1125, 555, "", true},
            {&form.cmdHelp, "CommandButton", client, "Help", 1665, 5130, 855, 555, "", true},
            {&form.cmdViewReport, "CommandButton", client, "View Error Report", 4608, 5130, 1215, 555,
             "If 'Submit Error' doesn't work, click here", true},
            {&form.cmdEmail, "CommandButton", client, "Submit Error Report", 6030, 5130, 1215, 555,
             "You will get a chance to preview the report before sending.", true},
        };
        // A control added to the form without a row in the table fails here, so the table stays
        // complete.
        ASSERT_EQ(form.Controls().size(), table.size());
        for (const Expected& e : table) {
            forms::WidgetControl& c = *e.control;
            SCOPED_TRACE(c.Name().toStdString());
            EXPECT_EQ(c.TypeName(), e.kind);
            EXPECT_EQ(c.Widget()->parentWidget(), e.container);
            EXPECT_EQ(textOf(c), e.text);
            EXPECT_EQ(c.Left(), e.left);
            EXPECT_EQ(c.Top(), e.top);
            EXPECT_EQ(c.Width(), e.width);
            EXPECT_EQ(c.Height(), e.height);
            // Each edge is converted on its own, so the expected rectangle rounds each value
            // separately rather than deriving the width from two rounded edges.
            EXPECT_EQ(c.Widget()->geometry(),
                      QRect(forms::TwipsToPixels(e.left, dpi), forms::TwipsToPixels(e.top, dpi),
                            forms::TwipsToPixels(e.width, dpi), forms::TwipsToPixels(e.height, dpi)));
            EXPECT_EQ(c.ToolTipText(), e.toolTip);
            EXPECT_EQ(c.Visible(), e.visible);
        }
        for (forms::TextBox* box : {&form.txtError, &form.txtLog, &form.txtUserMessage}) {
            EXPECT_TRUE(box->MultiLine());
            EXPECT_EQ(box->ScrollBars(), forms::vbVertical);
        }
        EXPECT_TRUE(form.txtError.Locked());
        EXPECT_TRUE(form.txtLog.Locked());
        EXPECT_FALSE(form.txtUserMessage.Locked());
        EXPECT_EQ(form.Label1.Alignment(), forms::vbCenter);
        for (forms::WidgetControl* bold : std::initializer_list<forms::WidgetControl*>{&form.Label1, &form.cmdHelp}) {
            EXPECT_TRUE(bold->FontBold());
            EXPECT_DOUBLE_EQ(bold->FontSize(), 7.8);
        }
        // Each pass unloads its form, because TearDown fails on any form still loaded.
        form.Unload();
    }
}

// ---------------------------------------------------------------------------------
// Showing a report

TEST_F(ErrorReportTest, ShowErrorFillsTheWindowFromTheLogOrSaysThereIsNone) {
    // The pass without a log must run first. Before anything is logged, CurrentLogFilename is
    // empty, and after the first LogEvent the log file exists for the rest of the test.
    for (const bool withLog : {false, true}) {
        SCOPED_TRACE(withLog ? "with a log file" : "without one");
        if (withLog) modFW::Logging().LogEvent("Something happened");
        const QString logFile = modFW::Logging().CurrentLogFilename();
        fSHAREDErrorRpt form;
        QString frameCaption, logText, errorText;
        bool flag = true;
        // Stands in for the modal show. It captures the controls as they are at the moment the
        // window would appear, then clicks Exit so the modal wait ends.
        forms::SetModalSeam([&](forms::Form&) {
            frameCaption = form.Frame2.Caption();
            logText = form.txtLog.Text();
            errorText = form.txtError.Text();
            flag = form.CommentsEntered;
            form.cmdExit.PerformClick();
        });
        // The flag is set beforehand so that finding it false proves ShowError clears it.
        form.CommentsEntered = true;
        form.ShowError("Bad line\r\nin the file", "");
        EXPECT_EQ(errorText, "Bad line\r\nin the file");
        EXPECT_FALSE(flag);
        if (withLog) {
            EXPECT_EQ(logFile, programFolder() + "/log.txt");
            EXPECT_EQ(frameCaption, logFile);
            EXPECT_EQ(logText, QString::fromUtf8(readBytes(logFile)));
            EXPECT_TRUE(logText.contains("Something happened"));
        } else {
            EXPECT_EQ(logFile, "");
            EXPECT_EQ(frameCaption, "");
            EXPECT_EQ(logText, "No log file");
        }
        EXPECT_TRUE(form.IsLoaded()) << "Exit only hides";
        EXPECT_FALSE(form.Visible());
        form.Unload();
    }
}

TEST_F(ErrorReportTest, TheButtonsShowTheirFramesAndHideThemselves) {
    fSHAREDErrorRpt form;
    form.cmdShowComments.PerformClick();
    EXPECT_TRUE(form.Frame3.Visible());
    EXPECT_FALSE(form.cmdShowComments.Visible());
    // Showing the comments reveals only their own frame, and the log frame stays hidden until its
    // own button is clicked.
    EXPECT_FALSE(form.Frame2.Visible());
    form.cmdViewLog.PerformClick();
    EXPECT_TRUE(form.Frame2.Visible());
    EXPECT_FALSE(form.cmdViewLog.Visible());
    form.Unload();
}

TEST_F(ErrorReportTest, TypingOrAClickIntoTheCommentsMarksThemEntered) {
    fSHAREDErrorRpt form;
    form.cmdShowComments.PerformClick();
    form.CommentsEntered = false;
    // Any change to the text marks the comments entered, even when made by code rather than by
    // typing.
    form.txtUserMessage.SetText("typed");
    EXPECT_TRUE(form.CommentsEntered);

    // After MakeClean clears the flag, a click with no change to the text must set it on its own.
    form.MakeClean();
    EXPECT_FALSE(form.CommentsEntered);
    clickInto(form.txtUserMessage);
    EXPECT_TRUE(form.CommentsEntered);
    form.Unload();
}

// ---------------------------------------------------------------------------------
// The mail link

TEST_F(ErrorReportTest, EscapesFollowTheirOrder) {
    // The percent sign is escaped before anything else, so escapes put in later are not escaped
    // again. Any kind of line end becomes the one CR LF escape, and blanks and plus signs pass
    // through unchanged.
    const struct {
        QString in, out;
    } cases[] = {
        {"50% done? A&B #1", "50%25 done%3F A%26B %231"},
        {"a\r\nb", "a%0D%0Ab"},
        {"a\r\n\r\nb", "a%0D%0A%0D%0Ab"},
        {"a\nb", "a%0D%0Ab"},
        {"a\rb", "a%0D%0Ab"},
        {"a\n\nb", "a%0D%0Ab"},
        {"a\r\r\rb", "a%0D%0A%0D%0Ab"},  // one pass over the pairs
        {"%0D", "%250D"},                // what an escape put in is not escaped again
        {"x + y = z", "x + y = z"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(errorreport::EscapeForMail(c.in), c.out) << c.in.toStdString();
}

TEST_F(ErrorReportTest, TheBodyIsCutToFourHundredButNeverInsideAnEscape) {
    // The filler is 394 characters, leaving six more up to the limit of 400. For example, filler
    // plus kBreak is exactly 400 and stays. With one extra "z" the line end spans positions 396 to
    // 401, and the cut falls inside it, so the whole escape goes and 395 characters remain.
    const QString filler(394, 'x');
    const struct {
        const char* what;
        QString body;
        QString cut;
    } cases[] = {
        {"short", "abc", "abc"},
        {"exactly the limit", QString(400, 'y'), QString(400, 'y')},
        {"plain text", QString(450, 'y'), QString(400, 'y')},
        {"a line end that ends at the limit stays", filler + kBreak + "tail", filler + kBreak},
        {"a line end over the limit goes whole", filler + "z" + kBreak + "tail", filler + "z"},
        {"half a line end goes too", filler + "zzz" + kBreak, filler + "zzz"},
        {"a split escape goes", filler + "zzzzz%25tail", filler + "zzzzz"},
        {"a whole escape stays", filler + "zzz%25tail", filler + "zzz%25"},
        {"an escape in lower case counts", filler + "zzzz%0d%0a", filler + "zzzz"},
        {"a lone percent sign is a character", filler + "zzzzz%%%", filler + "zzzzz%"},
        {"a character of two units stays whole", filler + "zzzzz" + QString::fromUcs4(U"\U0001F600"),
         filler + "zzzzz"},
    };
    // The cut at 400 never leaves part of a unit. Given "zzz" plus a line end, only "%0D" would
    // fit, but the pair is treated as one unit, so it goes. Given "zzzzz%25", the single "%" at
    // 400 would start an escape, so it goes. A "%" followed by no hex digits is kept as a
    // character. Given a surrogate pair at 400 and 401, both halves go.
    for (const auto& c : cases) EXPECT_EQ(errorreport::CutMailBody(c.body), c.cut) << c.what;
}

TEST_F(ErrorReportTest, SubmitBuildsTheMailLinkFromTheControls) {
    // Logging once creates the log file, so the header's note can name it.
    modFW::Logging().LogEvent("start");  // the log now has a file to name
    const QString header = reportTitle() + " (Please click Attach and add the file log.txt)";
    const QString subject = "Bug%20Report%20(Opalrun%20-%201.0.0)";
    const QString error = "50% done? A&B #1";
    const QString escapedError = "50%25 done%3F A%26B %231";
    const struct {
        const char* what;
        QString log;
        std::function<void(fSHAREDErrorRpt&)> comments;
        QString body;
    } cases[] = {
        {"no comments", "one\r\n\r\ntwo", {}, escapedError + kBreak + kBreak + "one%0D%0A%0D%0Atwo"},
        {"typed comments",
         "one\n\ntwo",
         [](fSHAREDErrorRpt& f) { f.txtUserMessage.SetText("It broke & I cried"); },
         "User: It broke %26 I cried%0D%0A" + escapedError + kBreak + kBreak + "one%0D%0Atwo"},
        {"a click alone", "log", [](fSHAREDErrorRpt& f) { clickInto(f.txtUserMessage); },
         "User: %0D%0A" + escapedError + kBreak + kBreak + "log"},
    };
    // Each body is the header, two breaks, a "User:" line only when comments were entered, the
    // escaped error, two breaks, then the escaped log. "one\n\ntwo" ends up with a single break
    // because EscapeForMail folds the two LFs into one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fSHAREDErrorRpt form;
        fill(form, error, c.log);
        if (c.comments) {
            form.cmdShowComments.PerformClick();
            c.comments(form);
        }
        EXPECT_EQ(mailLink(form), "mailto:bugs@opalrun.example?subject=" + subject + "&body=" + header + kBreak +
                                      kBreak + c.body + "&attachment=\"\"");
        // The mail link is opened with owner 0, operation "open" and "/" as the working folder.
        EXPECT_EQ(calls[0].owner, 0);
        EXPECT_EQ(calls[0].operation, QString("open"));
        EXPECT_EQ(calls[0].directory, QString("/"));
        form.Unload();
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReportTest, TheLinksLengthLimitAndItsOddTitles) {
    // The mailbox variable replaces the recipient in the link, and TearDown unsets it again.
    qputenv(makersettings::kBugReportMailboxVariable, "bugs@127.0.0.1");
    fSHAREDErrorRpt form;
    auto bodyOf = [](const QString& link) {
        // The 6 skips past "&body=" itself. The body ends at the last "&attachment=", so text
        // inside the body cannot end it early.
        const qsizetype from = link.indexOf("&body=") + 6;
        return link.mid(from, link.lastIndexOf("&attachment=") - from);
    };

    // No log written yet: the note names no file, and a long log is cut at 400.
    fill(form, "err", QString(1000, 'L'));
    QString link = mailLink(form);
    const QString header = reportTitle() + " (Please click Attach and add the file )";
    EXPECT_TRUE(link.startsWith("mailto:bugs@127.0.0.1?subject=")) << link.toStdString();
    EXPECT_EQ(bodyOf(link), (header + kBreak + kBreak + "err" + kBreak + kBreak + QString(1000, 'L')).left(400));

    // The cut falls into the line end after the error: the whole escape goes.
    const qsizetype room = 400 - (header.size() + 12);
    fill(form, QString(room - 2, 'e'), "log");
    EXPECT_EQ(bodyOf(mailLink(form)), header + kBreak + kBreak + QString(room - 2, 'e'));

    // A title with blanks: "%20" in the subject, blanks in the body.
    rt::App().Title = "My Opal Run";
    fill(form, "err", "log");
    link = mailLink(form);
    EXPECT_TRUE(link.contains("?subject=Bug%20Report%20(My%20Opal%20Run%20-%201.0.0)&body=Error Report: My Opal Run "))
        << link.toStdString();
    EXPECT_TRUE(link.endsWith("&attachment=\"\""));

    // A header of 400 characters or more leaves room for nothing else.
    rt::App().Title = QString(420, 'T');
    fill(form, "err", "log");
    EXPECT_EQ(bodyOf(mailLink(form)), ("Error Report: " + QString(420, 'T')).left(400));
    form.Unload();
}

// ---------------------------------------------------------------------------------
// The report file

TEST_F(ErrorReportTest, ViewErrorReportWritesTheFileAfreshAndOpensIt) {
    const QString file = tempFolder + "/FullLog.txt";
    // A fixed preamble framed by two lines of 75 dashes comes before each report. Its lines end in
    // CR LF, and a blank line follows it.
    const QByteArray preamble =
        QByteArray(75, '-') +
        "\r\nIf the 'submit report' button doesn't work on your system, open an email\r\n"
        "to 'bugs@opalrun.example' and paste the following text into it.\r\n\r\n"
        "Submitting a bug report helps improve the software.\r\n" +
        QByteArray(75, '-') + "\r\n\r\n";
    const QByteArray title = reportTitle().toUtf8();
    const struct {
        const char* what;
        QString log;
        std::function<void(fSHAREDErrorRpt&)> comments;
        QByteArray report;
    } cases[] = {
        {"with comments", "line 1\r\nline 2\r\n",
         [](fSHAREDErrorRpt& f) { f.txtUserMessage.SetText("my words"); },
         title + "\r\n\r\nthe error\r\n\r\nmy words\r\n\r\nline 1\r\nline 2\r\n"},
        {"a click alone", "No log file", [](fSHAREDErrorRpt& f) { clickInto(f.txtUserMessage); },
         title + "\r\n\r\nthe error\r\n\r\n\r\n\r\nNo log file"},
        {"no comments, shorter than before", "x", {}, title + "\r\n\r\nthe error\r\n\r\nx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fSHAREDErrorRpt form;
        fill(form, "the error", c.log);
        if (c.comments) c.comments(form);
        calls.clear();
        form.cmdViewReport.PerformClick();
        EXPECT_EQ(readBytes(file), preamble + c.report);
        ASSERT_EQ(calls.size(), 1u);
        // The report's path reaches the shell in double quotes and with no working folder, whereas
        // the help page's path in the next test is passed unquoted.
        EXPECT_EQ(calls[0].file, "\"" + file + "\"");
        EXPECT_EQ(calls[0].directory, std::nullopt) << "no working folder";
        form.Unload();
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReportTest, HelpOpensTheHelpPageOrSaysItIsMissing) {
    fSHAREDErrorRpt form;
    form.cmdHelp.PerformClick();
    ASSERT_EQ(boxes.size(), 1u);
    // With no help page present, the only effect is a message box naming the full path that was
    // looked for.
    EXPECT_EQ(boxes[0].Prompt, "Cannot find help file " + programFolder() + "/Help/Index.htm");

    QDir(programFolder()).mkpath("Help");
    writeBytes(path("Help/Index.htm"), "<html></html>");
    form.cmdHelp.PerformClick();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, programFolder() + "/Help/Index.htm");
    form.Unload();
}

// ---------------------------------------------------------------------------------
// The entry class

TEST_F(ErrorReportTest, ShowErrReturnsAfterExitOrTheCloseBoxWithAFreshWindowEachTime) {
    const struct {
        const char* what;
        std::function<void(fSHAREDErrorRpt&)> end;
    } endings[] = {
        {"Exit", [](fSHAREDErrorRpt& f) { f.cmdExit.PerformClick(); }},
        {"close box", [](fSHAREDErrorRpt& f) { f.Window()->close(); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        std::vector<QString> seen;
        // Every window must start with both frames hidden and the flag clear. Each one is then
        // changed before it ends, so a window reused for the second report would fail these
        // checks.
        forms::SetModalSeam([&](forms::Form& shown) {
            auto& form = dynamic_cast<fSHAREDErrorRpt&>(shown);
            seen.push_back(form.txtError.Text());
            EXPECT_FALSE(form.Frame2.Visible());
            EXPECT_FALSE(form.Frame3.Visible());
            EXPECT_FALSE(form.CommentsEntered);
            form.cmdShowComments.PerformClick();  // the next window starts without it
            form.cmdViewLog.PerformClick();
            form.txtUserMessage.SetText("hello");
            e.end(form);
        });
        modFW::ShowError().ShowErr("first", "");
        EXPECT_TRUE(forms::Forms().empty());
        modFW::ShowError().ShowErrObj(rt::Error(53), "LoadSettings", "cSettings", "");
        EXPECT_TRUE(forms::Forms().empty());
        // ShowErrObj builds its text from the error's number and description, the procedure and
        // the module.
        EXPECT_EQ(seen, (std::vector<QString>{"first", "Error 53 - File not found in LoadSettings of cSettings"}));
    }
    EXPECT_EQ(queued(), 0);
}

TEST_F(ErrorReportTest, AnErrorWhileShowingIsLoggedAndTheWindowStillGoes) {
    // Each modal show raises error 5. The entry class must log the error under its own procedure
    // name and still unload the window.
    forms::SetModalSeam([](forms::Form&) { rt::Raise(5); });
    const struct {
        std::function<void()> show;
        const char* proc;
    } cases[] = {
        {[] { modFW::ShowError().ShowErr("message", ""); }, "ShowErr"},
        {[] { modFW::ShowError().ShowErrObj(rt::Error(61), "SaveSettings", "cSettings", ""); }, "showerrobj"},
    };
    for (const auto& c : cases) {
        c.show();
        EXPECT_TRUE(forms::Forms().empty()) << c.proc;
        const QString entry = modFW::Logging().CurrentAction();
        EXPECT_TRUE(entry.endsWith(QString("Invalid procedure call or argument (5) in %1 of module cShowError").arg(c.proc)))
            << entry.toStdString();
    }
    // One entry per case, so no error was logged twice and none was lost.
    EXPECT_EQ(queued(), 2);
}

}  // namespace

namespace {

// lstat looks at the name itself rather than at what a link points to, so this tells a link apart
// from its target.
bool isSymlink(const QString& p) {
    struct stat st {};
    return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// $TMPDIR may name a folder that others write to: a link planted there under the
// report's name is replaced by the report, and its target stays as it was.
TEST_F(ErrorReportTest, ALinkPlantedUnderTheReportsNameIsReplacedNotFollowed) {
    const QString victim = path("victim.txt");
    writeBytes(victim, "precious");
    // A writer that followed the link would find the target read-only. The mode is checked
    // afterwards to prove it was never widened.
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0444), 0);  // not even made writable first
    const QString file = tempFolder + "/FullLog.txt";
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file).constData()), 0);

    fSHAREDErrorRpt form;
    fill(form, "the error", "x");
    form.cmdViewReport.PerformClick();
    EXPECT_EQ(readBytes(victim), QByteArray("precious"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode_t(0444));
    // The report now sits under the name as a regular file, and the link is gone.
    EXPECT_FALSE(isSymlink(file));
    EXPECT_TRUE(readBytes(file).endsWith("the error\r\n\r\nx"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, "\"" + file + "\"");
    EXPECT_EQ(queued(), 0);
    form.Unload();
}

// A planted name that cannot be replaced stops the report: nothing is written through
// it, and what it holds is not handed to the shell, which would open or even start it.
TEST_F(ErrorReportTest, AReportThatCannotBeWrittenSafelyIsNeitherWrittenNorOpened) {
    const QString victim = path("victim.txt");
    writeBytes(victim, "precious");
    const QString file = tempFolder + "/FullLog.txt";
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file).constData()), 0);
    testing_support::FlaggedFiles flagged;
    // The immutable flag on the temp folder makes the planted name impossible to replace. Where
    // the file system lacks the flag, the test is skipped.
    if (!flagged.SetImmutable(tempFolder)) GTEST_SKIP() << "the file system keeps no immutable flag";

    fSHAREDErrorRpt form;
    fill(form, "the error", "x");
    form.cmdViewReport.PerformClick();
    // The flag is released straight after the click and before any check, so the folder can be
    // cleaned up whatever the checks find.
    flagged.Release();
    EXPECT_EQ(readBytes(victim), QByteArray("precious"));
    EXPECT_TRUE(isSymlink(file));
    EXPECT_TRUE(calls.empty());
    // The refusal is logged once, from the routine that creates the output file.
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(modFW::Logging().CurrentAction().endsWith(" in CreateOutputFile of module cFile"))
        << modFW::Logging().CurrentAction().toStdString();
    form.Unload();
}

}  // namespace

namespace {

// Without a temp folder ($TMPDIR unset, and the user's own one cannot be made) the
// report has no place: it is not written under its bare name into the current folder,
// and nothing is opened.
TEST_F(ErrorReportTest, WithoutATempFolderTheReportIsNeitherWrittenNorOpened) {
    qunsetenv("TMPDIR");
    // The private temp folder would be made under the program folder. The plain file written below
    // takes its name, so the folder cannot be created there.
    win32::SetPrivateTempBaseForTests(programFolder());
    // The destructor puts back the temp base and the current folder even when an ASSERT ends the
    // test early.
    struct Restore {
        QString folder = QDir::currentPath();
        ~Restore() {
            win32::SetPrivateTempBaseForTests(QString());
            QDir::setCurrent(folder);
        }
    } restore;
    writeBytes(path("opalrun-" + QString::number(::geteuid())), "a file where the folder would be");
    const QString current = path("current");
    ASSERT_TRUE(QDir().mkpath(current));
    // An empty current folder makes any write under the report's bare name visible to the check
    // below.
    ASSERT_TRUE(QDir::setCurrent(current));

    fSHAREDErrorRpt form;
    fill(form, "the error", "x");
    form.cmdViewReport.PerformClick();
    EXPECT_TRUE(QDir(current).isEmpty()) << "nothing lands in the current folder";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(queued(), 1);
    // The click's own handler logs error 76 with its description.
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              rt::ErrorDescription(76) + " (76) in cmdViewReport_Click of module fSHAREDErrorRpt");
    form.Unload();
}

// In this desktop's font every text of the window can be read whole and every control
// lies inside it; in the fonts of real desktops at scale 1 and 2 too.
TEST_F(ErrorReportTest, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    fSHAREDErrorRpt form;
    form.Show();
    forms::DoEvents();
    int checked = 0;
    const QStringList problems = testing_support::LayoutProblems(form.ClientWidget(), &checked);
    // At least eight controls must have been checked, so a check that found nothing cannot pass by
    // accident.
    EXPECT_GE(checked, 8);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    form.Unload();
}

TEST_F(ErrorReportTest, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    // Runs the layout test again under each real desktop font and scale. Fonts that are not
    // installed are listed in missing instead of failing.
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "ErrorReportTest.EveryCaptionFitsAndEveryControlLiesInsideTheWindow", &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    // The skip comes after the failure check, so a failure under the fonts that are installed
    // still fails the test.
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

}  // namespace
