// The common dialogs' entry points: records, buffers and the extended error.
#include "platform/win32/comdlg/comdlg.h"

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/forms/shutdown.h"
#include "platform/win32/comdlg/comdlginternal.h"
#include "platform/win32/user/user.h"
#include "tests/support/fakeprinters.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QSpinBox>
#include <QScrollArea>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QDialogButtonBox>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>

using namespace win32;

namespace {

// Answers the next file dialog: the name typed into its name box, or a cancel.
void AnswerNextFileDialog(const QString& folder, const QString& name) {
    // Polls every 10 ms because the dialog only appears inside the blocking GetOpenFileNameA or
    // GetSaveFileNameA call, so the timer has to be started before that call.
    auto* timer = new QTimer(testing_support::TestScope());  // gone with the test
    timer->setInterval(10);
    // Folder and name are captured by value because the slot runs after this function has
    // returned.
    QObject::connect(timer, &QTimer::timeout, [timer, folder, name] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks before a file dialog is the active modal widget do nothing, so the timer keeps
        // polling; a modal window of another kind is skipped the same way.
        if (!d) return;
        // Stopped first so that no later tick answers a second dialog; deleteLater defers the
        // deletion until this slot has returned.
        timer->stop();
        timer->deleteLater();
        // An empty name stands for the user pressing Cancel.
        if (name.isEmpty()) {
            // Queued, so reject runs from the dialog's own event loop after this slot returns, not
            // inside the timer callback.
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            return;
        }
        // The folder is set before the name is typed, so that the bare name resolves inside the
        // test's folder.
        d->setDirectory(folder);
        // This relies on the widget-based QFileDialog, whose name box has the object name
        // "fileNameEdit".
        d->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    timer->start();
}

// Each test gets a fresh temporary folder that holds an empty "chosen-file.txt" for the dialogs to
// pick.
class ComdlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Called first in every test of the fixture, ahead of any widget.
        forms::EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        // Only the file's existence matters; the QFile closes when SetUp returns, leaving the file
        // empty.
        QFile f(dir.filePath("chosen-file.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(ComdlgTest, RecordOfTheWrongSizeFails) {
    OPENFILENAMEA ofn;
    // 88 is not OPENFILENAME_SIZE, and no other field is set, so the call has to fail on the size
    // alone.
    ofn.lStructSize = 88;
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    CHOOSECOLORA cc;
    // ChooseColorA reports the same extended error for its record.
    EXPECT_EQ(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(ComdlgTest, ChoiceThatDoesNotFitTheBufferFailsAndACancelDoesNot) {
    // "<dir>/chosen-file.txt" needs more than 10 bytes with its NUL.
    QString buffer(10, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    // nMaxFile matches the buffer's 10 characters, far fewer than the temporary path needs.
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = 10;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    // The dialog is accepted, but the chosen path cannot fit, so this is a failure with its own
    // error and not a cancel.
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);

    // One that fits; the extended error is cleared by each call.
    const QString full = dir.filePath("chosen-file.txt");
    // Both buffers are NUL-filled, and each result is read up to its first NUL.
    QString big(FILE_BUFFER_SINGLE, QChar(0));
    QString title(FILE_BUFFER_SINGLE, QChar(0));
    ofn.lpstrFile = &big;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrFileTitle = &title;
    ofn.nMaxFileTitle = FILE_BUFFER_SINGLE;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    EXPECT_NE(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // The result is written into the buffer and ended with a NUL; the buffer's length stays the
    // same.
    EXPECT_EQ(big.size(), static_cast<qsizetype>(FILE_BUFFER_SINGLE));
    EXPECT_EQ(big.left(big.indexOf(QChar(0))), full);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "chosen-file.txt");
    // nFileOffset is the index of the name's first character. For "/tmp/x/chosen-file.txt" the
    // last '/' is at 6, so the offset is 7.
    EXPECT_EQ(ofn.nFileOffset, full.lastIndexOf('/') + 1);
    // nFileExtension is the index just past the last '.', which is where "txt" starts.
    EXPECT_EQ(ofn.nFileExtension, full.lastIndexOf('.') + 1);

    // The same record, still holding the last choice, goes to the Save dialog, which is cancelled.
    // It returns FALSE with an extended error of 0, and that is how a cancel is told apart from a
    // failure.
    AnswerNextFileDialog(dir.path(), "");
    EXPECT_EQ(GetSaveFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(ComdlgTest, ProposedNameLongerThanItsBufferIsRefused) {
    // The proposed name has 20 characters, 21 with its NUL, against an nMaxFile of 8.
    QString buffer = "a-name-of-twenty-one";
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = 8;
    // No answer is armed, so the call has to refuse before any dialog is shown.
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
}

TEST_F(ComdlgTest, FileTitle) {
    QString title;
    // It returns 0 on success, and the title is the last component of the path.
    EXPECT_EQ(GetFileTitleA("/data/report.txt", &title, 260), 0);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "report.txt");
    // A backslash separates components too: "C:\data\a.b" gives "a.b".
    EXPECT_EQ(GetFileTitleA("C:\\data\\a.b", &title, 260), 0);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "a.b");
    // With a buffer of 5 the call returns the size it needs: "report.txt" is 10 characters, plus 1
    // for the NUL, which makes 11.
    EXPECT_EQ(GetFileTitleA("/data/report.txt", &title, 5), 11);  // the size it needs
    // A path that ends in a separator has no title, so the result is negative; the empty string
    // gives a negative result as well.
    EXPECT_LT(GetFileTitleA("/data/", &title, 260), 0);
    EXPECT_LT(GetFileTitleA("", &title, 260), 0);
}

// Accepts (or cancels) the next modal dialog of any kind.
void AnswerNextDialog(bool accept) {
    // Works like AnswerNextFileDialog, but answers any modal widget by invoking its accept or
    // reject slot by name, so it suits QDialog-based windows.
    auto* timer = new QTimer(testing_support::TestScope());  // gone with the test
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, accept] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d) return;
        timer->stop();
        timer->deleteLater();
        QMetaObject::invokeMethod(d, accept ? "accept" : "reject", Qt::QueuedConnection);
    });
    timer->start();
}

TEST_F(ComdlgTest, ColourDialogStartsFromTheRecordAndKeepsTheCustomColours) {
    COLORREF custom[16];
    // Each entry is grey level i in all three bytes, so custom[5] is 0x050505.
    for (int i = 0; i < 16; ++i) custom[i] = 0x010101u * i;
    CHOOSECOLORA cc;
    cc.lStructSize = CHOOSECOLOR_SIZE;
    // CC_RGBINIT makes the dialog start from rgbResult, so accepting it unchanged hands back the
    // same colour.
    cc.rgbResult = 0x00336699;
    cc.Flags = CC_RGBINIT;
    cc.lpCustColors = custom;
    AnswerNextDialog(true);
    EXPECT_NE(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(cc.rgbResult, 0x00336699u);
    // Accepting leaves the caller's custom colours as they were given.
    EXPECT_EQ(custom[5], 0x050505u);
    AnswerNextDialog(false);
    // A cancel returns FALSE without setting an extended error.
    EXPECT_EQ(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(ComdlgTest, FontDialogFillsTheLogicalFont) {
    LOGFONTA lf;
    lf.lfHeight = -16;  // 12 points at 96 dpi
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    // "DejaVu Sans" fits, with its NUL, in the 32-byte lfFaceName.
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    CHOOSEFONTA cf;
    cf.lStructSize = CHOOSEFONT_SIZE;
    cf.lpLogFont = &lf;
    // CF_INITTOLOGFONTSTRUCT makes the dialog start from lf, so accepting it unchanged returns the
    // same height, weight and italic setting.
    cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_SCREENFONTS;
    AnswerNextDialog(true);
    ASSERT_NE(ChooseFontA(&cf), FALSE);
    // iPointSize is in tenths of a point: 16 pixels at 96 dpi is 16 × 72 / 96 = 12 points, which
    // gives 120.
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    // The face may come back as a different installed font, so the test only checks that the name
    // still fits in the field with its NUL.
    EXPECT_LT(std::strlen(lf.lfFaceName), 32u);
    // The flags are replaced, leaving CF_LIMITSIZE alone. With nSizeMax below nSizeMin the call
    // fails without a dialog, because no answer is armed.
    cf.Flags = CF_LIMITSIZE;
    cf.nSizeMin = 10;
    cf.nSizeMax = 8;
    EXPECT_EQ(ChooseFontA(&cf), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), CFERR_MAXLESSTHANMIN);
}

TEST_F(ComdlgTest, PrintDialogsReportNoPrinter) {
    // A machine with printers would open the dialog: the test names the printers.
    testing_support::InstalledPrinters none({});
    PRINTDLGA pd;
    pd.lStructSize = PRINTDLG_SIZE;
    // With no printers installed, both calls fail before any dialog opens, because no answer is
    // armed.
    EXPECT_EQ(PrintDlgA(&pd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
    PAGESETUPDLGA psd;
    psd.lStructSize = PAGESETUPDLG_SIZE;
    EXPECT_EQ(PageSetupDlgA(&psd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
}

TEST_F(ComdlgTest, ProposedNameKeepsABackslashThatIsPartOfAName) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // A file whose name itself contains a backslash, which a Unix file system allows.
    QFile named(dir.filePath("a\\b.txt"));
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    struct Case {
        QString proposed, folder, name;
    };
    const Case cases[] = {
        // A name the dialog gave before, as it is.
        {dir.filePath("a\\b.txt"), dir.path(), "a\\b.txt"},
        {dir.filePath("none\\x.txt"), dir.path(), "none\\x.txt"},
        // The caller's path text, where "\" leads to a folder.
        {dir.filePath("sub\\new.txt"), dir.filePath("sub"), "new.txt"},
        {"sub\\new.txt", dir.filePath("sub"), "new.txt"},
        {dir.filePath("sub/new.txt"), dir.filePath("sub"), "new.txt"},
    };
    // Each case puts its proposed name in the buffer, notes the folder and name the dialog started
    // with, and then cancels.
    for (const Case& c : cases) {
        QString folder, name;
        auto* timer = new QTimer(testing_support::TestScope());
        timer->setInterval(10);
        // Folder and name are captured by reference and read after GetOpenFileNameA returns; the
        // stopped timer is left for the test scope to delete.
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            timer->stop();
            folder = d->directory().absolutePath();
            name = d->findChild<QLineEdit*>("fileNameEdit")->text();
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
        });
        timer->start();
        QString buffer = c.proposed;
        OPENFILENAMEA ofn;
        ofn.lStructSize = OPENFILENAME_SIZE;
        ofn.lpstrFile = &buffer;
        ofn.nMaxFile = FILE_BUFFER_SINGLE;
        // The initial folder is the temporary folder, and the relative case "sub\new.txt" is
        // resolved against it.
        ofn.lpstrInitialDir = dir.path();
        EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
        EXPECT_EQ(folder, c.folder) << c.proposed.toStdString();
        EXPECT_EQ(name, c.name) << c.proposed.toStdString();
    }
}

// ---------------------------------------------------------------------------------
// The file dialogs' hook procedure.

struct HookCall {
    // The message the hook received.
    UINT msg = 0;
    int32_t code = 0;  // of a notification
    // The window handle the hook was called with, which is compared across calls and mapped to its
    // parent dialog.
    HWND hDlg = 0;
    // Kept so that the address in WM_INITDIALOG can be compared with the caller's record.
    LPARAM lParam = 0;
};
// The hook is a plain function with no context, so it records through this global. It must point
// at a vector while a dialog with the hook is open, and it is reset to nullptr afterwards.
std::vector<HookCall>* hookCalls = nullptr;
int refusalsLeft = 0;  // CDN_FILEOK answers still to refuse

// Every message is recorded; for WM_NOTIFY the lParam is read as an OFNOTIFYA to get the
// notification code.
intptr_t RecordingHook(HWND hDlg, UINT msg, uintptr_t, LPARAM lParam) {
    HookCall call{msg, 0, hDlg, lParam};
    if (msg == WM_NOTIFY) call.code = reinterpret_cast<const OFNOTIFYA*>(lParam)->hdr.code;
    hookCalls->push_back(call);
    // A CDN_FILEOK is refused by setting DWL_MSGRESULT to nonzero and returning nonzero, which is
    // the Win32 way to keep the dialog open.
    if (call.code == CDN_FILEOK && refusalsLeft > 0) {
        --refusalsLeft;
        SetWindowLongA(hDlg, DWL_MSGRESULT, 1);
        return 1;
    }
    return 0;
}

TEST_F(ComdlgTest, HookHearsWhatTheUserDoesAndCanKeepTheDialogOpen) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    std::vector<HookCall> calls;
    hookCalls = &calls;
    // One refusal means the first OK is refused and the second is accepted, so CDN_FILEOK arrives
    // twice.
    refusalsLeft = 1;
    QString buffer(FILE_BUFFER_SINGLE, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrInitialDir = dir.filePath("sub");
    // Description and pattern pairs, each ending in a NUL, with an extra NUL that ends the list.
    ofn.lpstrFilter = QString("Text") + QChar(0) + "*.txt" + QChar(0) + "All" + QChar(0) + "*" + QChar(0) + QChar(0);
    ofn.Flags = OFN_ENABLEHOOK;
    ofn.lpfnHook = &RecordingHook;

    QWidget* hookParent = nullptr;
    QWidget* shown = nullptr;
    bool openAfterRefusal = false;
    auto* timer = new QTimer(testing_support::TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        shown = d;
        // A failure here leaves the dialog by a cancel, so that the test goes on.
        if (calls.empty()) {
            ADD_FAILURE() << "the dialog showed without telling the hook";
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            return;
        }
        // The hook gets a child window of the dialog. Its parent's handle is mapped back to a
        // widget so it can be compared with the dialog that was shown.
        hookParent = forms::WidgetFromHwnd(static_cast<int>(GetParent(calls.front().hDlg)));
        // As a user does: another file type, one folder up, a file of the list, OK.
        QTest::keyClick(d->findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
        // This moves from "sub" up to the temporary folder, which should raise CDN_FOLDERCHANGE.
        d->findChild<QToolButton*>("toParentButton")->click();
        auto* view = d->findChild<QListView*>("listView");
        QModelIndex file;
        // The folder's list fills later, so the search is repeated under WaitUntil until the file
        // shows up.
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                if (view->model()->index(r, 0, view->rootIndex()).data().toString() == "chosen-file.txt")
                    file = view->model()->index(r, 0, view->rootIndex());
            return file.isValid();
        }));
        // Selecting the file should raise CDN_SELCHANGE.
        view->setCurrentIndex(file);
        // Invoked directly rather than queued, so the refusal has taken effect by the time the
        // next line checks whether the dialog is still visible.
        QMetaObject::invokeMethod(d, "accept");  // refused by the hook
        openAfterRefusal = d->isVisible();
        // The second OK is queued, and this time the hook lets it through.
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    timer->start();
    EXPECT_NE(GetOpenFileNameA(&ofn), FALSE);
    hookCalls = nullptr;

    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(buffer.left(buffer.indexOf(QChar(0))), dir.filePath("chosen-file.txt"));
    EXPECT_EQ(hookParent, shown);  // the hook's window is a child of the dialog
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().msg, WM_INITDIALOG);
    // The lParam of WM_INITDIALOG is the address of the caller's record.
    EXPECT_EQ(calls.front().lParam, reinterpret_cast<LPARAM>(&ofn));
    EXPECT_EQ(calls.back().msg, WM_DESTROY);
    std::vector<int32_t> codes;
    for (const HookCall& c : calls) {
        // Every message arrives with the same window handle.
        EXPECT_EQ(c.hDlg, calls.front().hDlg);
        if (c.msg == WM_NOTIFY) codes.push_back(c.code);
    }
    for (int32_t code : {CDN_TYPECHANGE, CDN_FOLDERCHANGE, CDN_SELCHANGE})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    // One OK was refused and one accepted, and the accepted OK is the last notification before
    // WM_DESTROY.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CDN_FILEOK), 2);
    EXPECT_EQ(codes.back(), CDN_FILEOK);

    // Without OFN_ENABLEHOOK the procedure is never called.
    std::vector<HookCall> none;
    hookCalls = &none;
    // The hook pointer is still set; only the flag is cleared, and that is enough to keep it from
    // being called.
    ofn.Flags = 0;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    EXPECT_NE(GetOpenFileNameA(&ofn), FALSE);
    hookCalls = nullptr;
    EXPECT_TRUE(none.empty());
}

// Each way the user moves to another folder tells the hook once: a folder typed into
// the name box with Enter, Back and Forward, as well as the parent button.
TEST_F(ComdlgTest, HookHearsEveryChangeOfFolder) {
    // mkpath creates both "sub" and "sub/inner".
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub/inner"));
    std::vector<HookCall> calls;
    hookCalls = &calls;
    // Reset because the global keeps its value from earlier tests.
    refusalsLeft = 0;
    QString buffer(FILE_BUFFER_SINGLE, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrInitialDir = dir.filePath("sub");
    ofn.Flags = OFN_ENABLEHOOK;
    ofn.lpfnHook = &RecordingHook;
    // Counts the CDN_FOLDERCHANGE notifications received so far.
    const auto folderChanges = [&] {
        return std::count_if(calls.begin(), calls.end(),
                             [](const HookCall& c) { return c.msg == WM_NOTIFY && c.code == CDN_FOLDERCHANGE; });
    };
    struct Step {
        const char* what;
        QString folder;  // where the dialog is then
        long changes;
    };
    std::vector<Step> seen;
    auto* timer = new QTimer(testing_support::TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        // Records, right after each step, the folder the dialog is in and the running count, so
        // each step has to add exactly one notification.
        auto note = [&](const char* what) { seen.push_back({what, d->directory().absolutePath(), folderChanges()}); };
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        name->setFocus();
        // Typing a folder's name and pressing Enter moves into that folder instead of accepting
        // the dialog.
        QTest::keyClicks(name, "inner");
        QTest::keyClick(name, Qt::Key_Return);
        note("typed");
        QTest::mouseClick(d->findChild<QToolButton*>("backButton"), Qt::LeftButton);
        note("back");
        QTest::mouseClick(d->findChild<QToolButton*>("forwardButton"), Qt::LeftButton);
        note("forward");
        QTest::mouseClick(d->findChild<QToolButton*>("toParentButton"), Qt::LeftButton);
        note("parent");
        QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
    });
    timer->start();
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    hookCalls = nullptr;
    const QString sub = QDir(dir.filePath("sub")).absolutePath();
    const QString inner = QDir(dir.filePath("sub/inner")).absolutePath();
    // Typing "inner" goes into inner (1), Back returns to sub (2), Forward goes to inner again
    // (3), and Parent goes from inner up to sub (4).
    const std::vector<std::pair<QString, long>> expected{{inner, 1}, {sub, 2}, {inner, 3}, {sub, 4}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].folder, expected[i].first) << seen[i].what;
        EXPECT_EQ(seen[i].changes, expected[i].second) << seen[i].what;
    }
}

// A shutdown (SIGTERM) closes an open file dialog as a cancel, and while it is under
// way no common dialog opens again.
TEST_F(ComdlgTest, AShutdownEndsTheDialogAndNoneOpensDuringIt) {
    // The termination handlers are installed for this test only and removed once the calls are
    // done.
    forms::InstallTerminationHandlers();
    int opened = 0;
    auto* timer = new QTimer(testing_support::TestScope());
    timer->setInterval(10);
    // A QPointer goes null when its dialog is destroyed, so a later dialog that reuses the same
    // address still counts as new.
    QPointer<QWidget> last;
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        // Each modal window is counted once, however many ticks see it.
        if (!d || d == last) return;
        last = d;
        // The signal is raised while the first dialog is open, and the shutdown has to close it as
        // a cancel.
        if (++opened == 1) std::raise(SIGTERM);
        else QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);  // one that should not have opened
    });
    timer->start();
    QString buffer(FILE_BUFFER_SINGLE, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrInitialDir = dir.path();
    // Three calls in a row: only the first may open a dialog. Any later one that opened would be
    // cancelled by the timer and would push `opened` past 1.
    const BOOL first = GetSaveFileNameA(&ofn);
    // Read straight away, because each call clears the extended error.
    const DWORD firstError = CommDlgExtendedError();
    const BOOL second = GetOpenFileNameA(&ofn);
    CHOOSECOLORA cc;
    cc.lStructSize = CHOOSECOLOR_SIZE;
    const BOOL colour = ChooseColorA(&cc);
    // The timer is stopped before the handlers are removed.
    timer->stop();
    forms::RemoveTerminationHandlers();
    EXPECT_EQ(first, FALSE);
    EXPECT_EQ(firstError, 0u);  // a cancel, not a failure
    EXPECT_EQ(second, FALSE);
    EXPECT_EQ(colour, FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(opened, 1);
}

// ---------------------------------------------------------------------------------
// Dialogs that fit their screen.

TEST(FitToScreen, FrameLiesWithinTheAvailableArea) {
    // The client size wanted, the smallest allowed, the frame's margins, the usable screen area,
    // the owner's rectangle (empty when there is none), and the expected frame.
    struct Case {
        const char* what;
        QSize wanted, smallest;
        QMargins frame;
        QRect available, over, fitted;
    };
    const QMargins box(1, 10, 1, 3);  // a window manager's frame at scale 2
    // First case: 624x412 plus the margins makes a 626x425 frame. The height is cut to the
    // screen's 400, which leaves a client height of 387, still above the smallest of 204. x is
    // (640 − 626) / 2 = 7. With a panel on top, the height becomes 370 and y becomes 30.
    const Case cases[] = {
        {"the Open dialog at scale 2 on 1280x800", {624, 412}, {323, 204}, box, {0, 0, 640, 400}, {},
         {7, 0, 626, 400}},
        {"a panel at the top", {624, 412}, {323, 204}, box, {0, 30, 640, 370}, {}, {7, 30, 626, 370}},
        {"centred over its owner", {400, 300}, {}, {1, 20, 1, 1}, {0, 0, 1280, 800}, {100, 100, 800, 600},
         {299, 239, 402, 321}},
        {"an owner at the right edge", {400, 300}, {}, {1, 20, 1, 1}, {0, 0, 1280, 800}, {1000, 100, 400, 300},
         {878, 90, 402, 321}},
        {"an owner above and left of the screen", {200, 100}, {}, {}, {0, 0, 800, 600}, {-200, -100, 300, 200},
         {0, 0, 200, 100}},
        {"its smallest size when it asks for less", {100, 50}, {200, 80}, {}, {0, 0, 1000, 1000}, {},
         {400, 460, 200, 80}},
        {"smaller than its smallest when the screen is", {100, 50}, {900, 80}, {}, {0, 0, 800, 600}, {},
         {0, 260, 800, 80}},
    };
    // From the cases, an owner is centred on with truncating division: 100 + (800 − 402) / 2 = 299
    // and 100 + (600 − 321) / 2 = 239. Past the right edge, x goes back to 1280 − 402 = 878. Off
    // the top left, x and y are held at 0. A size below the smallest grows to it, but never beyond
    // the screen, as the 800-wide case shows.
    for (const Case& c : cases)
        EXPECT_EQ(comdlg::FittedFrame(c.wanted, c.smallest, c.frame, c.available, c.over), c.fitted) << c.what;
}

TEST_F(ComdlgTest, OpenDialogThatWantsMoreThanTheScreenIsFittedIntoIt) {
    // A large font makes the dialog ask for more than the screen has.
    const QFont saved = QApplication::font();
    // Puts the application font back even when an ASSERT ends the test early.
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{saved};
    QFont big = saved;
    big.setPointSize(30);
    QApplication::setFont(big);

    QRect frame, readOnlyBox, available;
    auto* timer = new QTimer(testing_support::TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        frame = d->frameGeometry();
        available = d->screen()->availableGeometry();
        // If the box is missing, the rectangle stays empty and the check further down fails.
        if (auto* box = d->findChild<QCheckBox*>("readOnlyBox"))
            readOnlyBox = QRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
    });
    timer->start();
    QString buffer(FILE_BUFFER_SINGLE, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrInitialDir = dir.path();
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    // An empty area means the timer never saw the dialog.
    ASSERT_FALSE(available.isEmpty());
    EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                                           << frame.y();
    EXPECT_FALSE(readOnlyBox.isEmpty());
    EXPECT_TRUE(available.contains(readOnlyBox));
}

// ---------------------------------------------------------------------------------
// Dialogs that grow, or need more than the screen: a large font makes each of them
// ask for more than the offscreen screen has. Their title and buttons stay on the
// screen, and every control keeps the size it needs (scrolled into view if need be).

class GrowingDialogsTest : public ComdlgTest {
protected:
    void SetUp() override {
        ComdlgTest::SetUp();
        saved_ = QApplication::font();
        QFont big = saved_;
        // Each test of this fixture runs at 26 points, and TearDown puts the saved font back.
        big.setPointSize(26);
        QApplication::setFont(big);
    }
    void TearDown() override { QApplication::setFont(saved_); }

    // Whether a user can reach the control: the window's frame lies on the screen and
    // the control, scrolled into view where its window scrolls, lies within both.
    static bool Reachable(QWidget* control, std::string& why) {
        QWidget* window = control->window();
        const QRect available = window->screen()->availableGeometry();
        // The whole window frame, title bar included, has to lie within the usable area.
        if (!available.contains(window->frameGeometry())) {
            why = "window " + Text(window->frameGeometry()) + " beyond " + Text(available);
            return false;
        }
        QRect visible = window->geometry();
        // Every scroll area that encloses the control is scrolled to show it, and the visible
        // rectangle shrinks to that area's viewport.
        for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                // The whole control, not just its text cursor as ensureWidgetVisible does.
                const QRect inContents(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
                // Margins of half the control's size plus one, around its centre, ask for the
                // whole control to be in view.
                scroll->ensureVisible(inContents.center().x(), inContents.center().y(), control->width() / 2 + 1,
                                      control->height() / 2 + 1);
                visible = visible.intersected(QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size()));
            }
        const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
        // A hidden control counts as unreachable too.
        if (!control->isVisible() || !visible.contains(r) || !available.contains(r)) {
            why = std::string(control->metaObject()->className()) + (control->isVisible() ? " shown" : " hidden") + " at " + Text(r) + " outside " + Text(visible);
            return false;
        }
        return true;
    }
    static std::string Text(const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    }
    // Every control of the kind keeps at least the height it needs.
    template <class T>
    static void ExpectUnsqueezed(QWidget* window, const char* what) {
        // Controls inside hidden parts of the window are skipped; a control's minimumSizeHint
        // height is taken as the height it needs.
        for (T* w : window->findChildren<T*>())
            if (w->isVisibleTo(window)) {
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << what << " " << w->objectName().toStdString();
            }
    }
    static QList<QAbstractButton*> ButtonsOf(QWidget* window) {
        QList<QAbstractButton*> result;
        // Only visible button boxes that belong to this very window are used, not those of windows
        // nested in it.
        for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>())
            if (box->window() == window && box->isVisibleTo(window)) result += box->buttons();
        return result;
    }
    // Runs `look` on the next modal window that is not `after`, once it is shown and
    // the fits it started have run.
    static void OnNextWindow(std::function<void(QWidget*)> look, QWidget* after = nullptr) {
        auto* timer = new QTimer(testing_support::TestScope());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, look, after] {
            QWidget* w = QApplication::activeModalWidget();
            // While `after` is still the active modal window, or the new one is not shown yet, the
            // tick waits.
            if (!w || w == after || !w->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            // One pass of pending events lets the window's own fitting run before `look` inspects
            // it.
            QCoreApplication::processEvents();
            look(w);
        });
        timer->start();
    }
    static void Settle() {
        // A fixed ten rounds of event processing, so that layouts which post further events can
        // finish; nothing is waited for.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    QFont saved_;
};

TEST_F(GrowingDialogsTest, ColourDialogOpenInFullOrOpenedLaterStaysReachable) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "open in full" : "opened with Define Custom Colors");
        CHOOSECOLORA cc;
        cc.lStructSize = CHOOSECOLOR_SIZE;
        // Without CC_FULLOPEN the picker part stays hidden until Define Custom Colors is clicked.
        cc.Flags = CC_RGBINIT | (full ? CC_FULLOPEN : 0);
        cc.rgbResult = 0x112233;
        COLORREF custom[16] = {};
        cc.lpCustColors = custom;
        int checked = 0;
        OnNextWindow([&](QWidget* d) {
            std::string why;
            if (!full) {
                auto* define = d->findChild<QPushButton*>("defineCustomColors");
                ASSERT_NE(define, nullptr);
                EXPECT_TRUE(Reachable(define, why)) << why;
                QTest::mouseClick(define, Qt::LeftButton);
                Settle();
            }
            // The value boxes of the picker part, and OK and Cancel.
            QList<QWidget*> controls;
            for (QSpinBox* box : d->findChildren<QSpinBox*>())
                if (box->isVisibleTo(d)) controls << box;
            // At least six value boxes, plus OK and Cancel, which is where the minimum of 8
            // checked controls comes from.
            EXPECT_GE(controls.size(), 6);
            for (QAbstractButton* b : ButtonsOf(d)) controls << b;
            for (QWidget* c : controls) {
                EXPECT_TRUE(Reachable(c, why)) << why;
                ++checked;
            }
            ExpectUnsqueezed<QSpinBox>(d, "colour");
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        });
        EXPECT_NE(ChooseColorA(&cc), FALSE);
        // The count also stays below 8 when the window was never inspected at all.
        EXPECT_GE(checked, 8);
        // Accepting unchanged keeps the starting colour.
        EXPECT_EQ(cc.rgbResult, 0x112233u);
    }
}

TEST_F(GrowingDialogsTest, PrintDialogWithItsOptionsAndItsPropertiesWindowStaysReachable) {
    testing_support::InstalledPrinters printers({"Office Laser"});
    PRINTDLGA pd;
    pd.lStructSize = PRINTDLG_SIZE;
    // A page range of 1 to 2 out of 1 to 9, with PD_PAGENUMS, so that the range boxes are used.
    pd.Flags = PD_PAGENUMS;
    pd.nFromPage = 1;
    pd.nToPage = 2;
    pd.nMinPage = 1;
    pd.nMaxPage = 9;
    bool looked = false, propertiesLooked = false;
    OnNextWindow([&](QWidget* d) {
        std::string why;
        QPushButton* options = nullptr;
        QList<QWidget*> buttons;
        // Buttons are found by their English labels.
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->text().contains("Options")) options = b;
            if (b->text().contains("Print") || b->text().contains("Cancel")) buttons << b;
        }
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(Reachable(options, why)) << why;
        // Options makes the dialog grow; after Settle, the buttons and boxes are checked against
        // its new layout.
        QTest::mouseClick(options, Qt::LeftButton);
        Settle();
        EXPECT_GE(buttons.size(), 2);
        for (QWidget* b : buttons) EXPECT_TRUE(Reachable(b, why)) << why;
        for (const char* name : {"from", "to", "copies"}) {
            auto* box = d->findChild<QSpinBox*>(name);
            ASSERT_NE(box, nullptr) << name;
            EXPECT_TRUE(Reachable(box, why)) << why;
        }
        ExpectUnsqueezed<QSpinBox>(d, "print");
        // The Properties window it opens.
        auto* properties = d->findChild<QPushButton*>("properties");
        ASSERT_NE(properties, nullptr);
        EXPECT_TRUE(Reachable(properties, why)) << why;
        // Armed before the click, with the print dialog as `after`, so that it waits for the
        // Properties window to take over.
        OnNextWindow(
            [&](QWidget* p) {
                std::string pwhy;
                const QList<QAbstractButton*> own = ButtonsOf(p);
                EXPECT_FALSE(own.isEmpty());
                for (QAbstractButton* b : own) EXPECT_TRUE(Reachable(b, pwhy)) << pwhy;
                ExpectUnsqueezed<QComboBox>(p, "properties");
                propertiesLooked = true;
                QMetaObject::invokeMethod(p, "reject", Qt::QueuedConnection);
            },
            d);
        QTest::mouseClick(properties, Qt::LeftButton);  // returns once that window has closed
        looked = true;
        QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
    });
    // The dialog is cancelled, so the call returns FALSE.
    EXPECT_EQ(PrintDlgA(&pd), FALSE);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(propertiesLooked);
}

TEST_F(GrowingDialogsTest, PageSetupKeepsItsMarginBoxesReadable) {
    testing_support::InstalledPrinters printers({"Office Laser"});
    PAGESETUPDLGA psd;
    psd.lStructSize = PAGESETUPDLG_SIZE;
    bool looked = false;
    OnNextWindow([&](QWidget* d) {
        std::string why;
        // The margin boxes are QDoubleSpinBox; at least four are expected.
        QList<QDoubleSpinBox*> margins = d->findChildren<QDoubleSpinBox*>();
        EXPECT_GE(margins.size(), 4);
        for (QDoubleSpinBox* m : margins) {
            // Margin boxes that are not visible in the dialog are skipped.
            if (!m->isVisibleTo(d)) continue;
            EXPECT_GE(m->height(), m->minimumSizeHint().height()) << m->objectName().toStdString();
            EXPECT_TRUE(Reachable(m, why)) << why;
        }
        const QList<QAbstractButton*> buttons = ButtonsOf(d);
        EXPECT_GE(buttons.size(), 2);
        for (QAbstractButton* b : buttons) EXPECT_TRUE(Reachable(b, why)) << why;
        looked = true;
        QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
    });
    EXPECT_EQ(PageSetupDlgA(&psd), FALSE);
    EXPECT_TRUE(looked);
}

// A dialog whose controls go into a scroll area (at scale 2 on 1024x600, here a large
// font) keeps the first focus where the dialog put it when it fitted: typed text
// reaches its first field, and the scroll area itself takes no focus.
TEST_F(GrowingDialogsTest, FontAndPageSetupDialogsThatScrollKeepTheFocusOnTheirFirstField) {
    testing_support::InstalledPrinters printers({"Office Laser"});
    QFont big = QApplication::font();
    big.setPointSize(40);  // the font dialog too needs more than the screen then
    struct Look {
        QString focused;
        bool scrolled = false;
    };
    // Opens a dialog through `open` and records whether it was given a "fitScrollArea" and which
    // widget holds the focus, then cancels it. `seen` is filled while `open` runs, before `look`
    // returns.
    auto look = [&](const std::function<void()>& open) {
        Look seen;
        OnNextWindow([&](QWidget* d) {
            Settle();
            seen.scrolled = d->findChild<QScrollArea*>("fitScrollArea") != nullptr;
            const QWidget* f = QApplication::focusWidget();
            // The class name and object name describe the focused widget, so that the two runs can
            // be compared.
            seen.focused = !f ? QString("<none>")
                              : QString::fromLatin1(f->metaObject()->className()) + " " + f->objectName();
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
        });
        open();
        return seen;
    };
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"font",
         [] {
             CHOOSEFONTA cf;
             cf.lStructSize = CHOOSEFONT_SIZE;
             // The result is ignored, because the dialog is always cancelled.
             ChooseFontA(&cf);
         }},
        {"page setup",
         [] {
             PAGESETUPDLGA psd;
             psd.lStructSize = PAGESETUPDLG_SIZE;
             PageSetupDlgA(&psd);
         }},
    };
    for (const auto& [name, open] : dialogs) {
        SCOPED_TRACE(name);
        // First with the saved font, where the dialog fits, then at 40 points, where it scrolls;
        // the same widget has to end up with the focus both times.
        QApplication::setFont(saved_);
        const Look fits = look(open);
        QApplication::setFont(big);
        const Look scrolls = look(open);
        // These guard the premise: one run without scrolling and one with it.
        ASSERT_FALSE(fits.scrolled);
        ASSERT_TRUE(scrolls.scrolled) << "the case needs a dialog that scrolls";
        EXPECT_NE(fits.focused, "<none>");
        EXPECT_EQ(scrolls.focused, fits.focused);
    }
}

}  // namespace
