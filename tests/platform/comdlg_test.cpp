// The common dialogs' entry points: records, buffers and the extended error.
#include "platform/win32/comdlg/comdlg.h"

#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/win32/comdlg/comdlginternal.h"
#include "platform/win32/user/user.h"
#include "tests/support/fakeprinters.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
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

#include <cstring>

using namespace win32;

namespace {

// Answers the next file dialog: the name typed into its name box, or a cancel.
void AnswerNextFileDialog(const QString& folder, const QString& name) {
    auto* timer = new QTimer(testing_support::TestScope());  // gone with the test
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, folder, name] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        timer->stop();
        timer->deleteLater();
        if (name.isEmpty()) {
            QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
            return;
        }
        d->setDirectory(folder);
        d->findChild<QLineEdit*>("fileNameEdit")->setText(name);
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    timer->start();
}

class ComdlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        forms::EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.filePath("chosen-file.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
};

TEST_F(ComdlgTest, RecordOfTheWrongSizeFails) {
    OPENFILENAMEA ofn;
    ofn.lStructSize = 88;
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    CHOOSECOLORA cc;
    EXPECT_EQ(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(ComdlgTest, ChoiceThatDoesNotFitTheBufferFailsAndACancelDoesNot) {
    // "<dir>/chosen-file.txt" needs more than 10 bytes with its NUL.
    QString buffer(10, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = 10;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);

    // One that fits; the extended error is cleared by each call.
    const QString full = dir.filePath("chosen-file.txt");
    QString big(FILE_BUFFER_SINGLE, QChar(0));
    QString title(FILE_BUFFER_SINGLE, QChar(0));
    ofn.lpstrFile = &big;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrFileTitle = &title;
    ofn.nMaxFileTitle = FILE_BUFFER_SINGLE;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    EXPECT_NE(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(big.size(), static_cast<qsizetype>(FILE_BUFFER_SINGLE));
    EXPECT_EQ(big.left(big.indexOf(QChar(0))), full);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "chosen-file.txt");
    EXPECT_EQ(ofn.nFileOffset, full.lastIndexOf('/') + 1);
    EXPECT_EQ(ofn.nFileExtension, full.lastIndexOf('.') + 1);

    AnswerNextFileDialog(dir.path(), "");
    EXPECT_EQ(GetSaveFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(ComdlgTest, ProposedNameLongerThanItsBufferIsRefused) {
    QString buffer = "a-name-of-twenty-one";
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = 8;
    EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
}

TEST_F(ComdlgTest, FileTitle) {
    QString title;
    EXPECT_EQ(GetFileTitleA("/data/report.txt", &title, 260), 0);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "report.txt");
    EXPECT_EQ(GetFileTitleA("C:\\data\\a.b", &title, 260), 0);
    EXPECT_EQ(title.left(title.indexOf(QChar(0))), "a.b");
    EXPECT_EQ(GetFileTitleA("/data/report.txt", &title, 5), 11);  // the size it needs
    EXPECT_LT(GetFileTitleA("/data/", &title, 260), 0);
    EXPECT_LT(GetFileTitleA("", &title, 260), 0);
}

// Accepts (or cancels) the next modal dialog of any kind.
void AnswerNextDialog(bool accept) {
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
    for (int i = 0; i < 16; ++i) custom[i] = 0x010101u * i;
    CHOOSECOLORA cc;
    cc.lStructSize = CHOOSECOLOR_SIZE;
    cc.rgbResult = 0x00336699;
    cc.Flags = CC_RGBINIT;
    cc.lpCustColors = custom;
    AnswerNextDialog(true);
    EXPECT_NE(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(cc.rgbResult, 0x00336699u);
    EXPECT_EQ(custom[5], 0x050505u);
    AnswerNextDialog(false);
    EXPECT_EQ(ChooseColorA(&cc), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(ComdlgTest, FontDialogFillsTheLogicalFont) {
    LOGFONTA lf;
    lf.lfHeight = -16;  // 12 points at 96 dpi
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    CHOOSEFONTA cf;
    cf.lStructSize = CHOOSEFONT_SIZE;
    cf.lpLogFont = &lf;
    cf.Flags = CF_INITTOLOGFONTSTRUCT | CF_SCREENFONTS;
    AnswerNextDialog(true);
    ASSERT_NE(ChooseFontA(&cf), FALSE);
    EXPECT_EQ(cf.iPointSize, 120);
    EXPECT_EQ(lf.lfHeight, -16);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_LT(std::strlen(lf.lfFaceName), 32u);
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
    EXPECT_EQ(PrintDlgA(&pd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
    PAGESETUPDLGA psd;
    psd.lStructSize = PAGESETUPDLG_SIZE;
    EXPECT_EQ(PageSetupDlgA(&psd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
}

TEST_F(ComdlgTest, ProposedNameKeepsABackslashThatIsPartOfAName) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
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
    for (const Case& c : cases) {
        QString folder, name;
        auto* timer = new QTimer(testing_support::TestScope());
        timer->setInterval(10);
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
        ofn.lpstrInitialDir = dir.path();
        EXPECT_EQ(GetOpenFileNameA(&ofn), FALSE);
        EXPECT_EQ(folder, c.folder) << c.proposed.toStdString();
        EXPECT_EQ(name, c.name) << c.proposed.toStdString();
    }
}

// ---------------------------------------------------------------------------------
// The file dialogs' hook procedure.

struct HookCall {
    UINT msg = 0;
    int32_t code = 0;  // of a notification
    HWND hDlg = 0;
    LPARAM lParam = 0;
};
std::vector<HookCall>* hookCalls = nullptr;
int refusalsLeft = 0;  // CDN_FILEOK answers still to refuse

intptr_t RecordingHook(HWND hDlg, UINT msg, uintptr_t, LPARAM lParam) {
    HookCall call{msg, 0, hDlg, lParam};
    if (msg == WM_NOTIFY) call.code = reinterpret_cast<const OFNOTIFYA*>(lParam)->hdr.code;
    hookCalls->push_back(call);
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
    refusalsLeft = 1;
    QString buffer(FILE_BUFFER_SINGLE, QChar(0));
    OPENFILENAMEA ofn;
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.lpstrFile = &buffer;
    ofn.nMaxFile = FILE_BUFFER_SINGLE;
    ofn.lpstrInitialDir = dir.filePath("sub");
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
        hookParent = forms::WidgetFromHwnd(static_cast<int>(GetParent(calls.front().hDlg)));
        // As a user does: another file type, one folder up, a file of the list, OK.
        QTest::keyClick(d->findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
        d->findChild<QToolButton*>("toParentButton")->click();
        auto* view = d->findChild<QListView*>("listView");
        QModelIndex file;
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                if (view->model()->index(r, 0, view->rootIndex()).data().toString() == "chosen-file.txt")
                    file = view->model()->index(r, 0, view->rootIndex());
            return file.isValid();
        }));
        view->setCurrentIndex(file);
        QMetaObject::invokeMethod(d, "accept");  // refused by the hook
        openAfterRefusal = d->isVisible();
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
    EXPECT_EQ(calls.front().lParam, reinterpret_cast<LPARAM>(&ofn));
    EXPECT_EQ(calls.back().msg, WM_DESTROY);
    std::vector<int32_t> codes;
    for (const HookCall& c : calls) {
        EXPECT_EQ(c.hDlg, calls.front().hDlg);
        if (c.msg == WM_NOTIFY) codes.push_back(c.code);
    }
    for (int32_t code : {CDN_TYPECHANGE, CDN_FOLDERCHANGE, CDN_SELCHANGE})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CDN_FILEOK), 2);
    EXPECT_EQ(codes.back(), CDN_FILEOK);

    // Without OFN_ENABLEHOOK the procedure is never called.
    std::vector<HookCall> none;
    hookCalls = &none;
    ofn.Flags = 0;
    AnswerNextFileDialog(dir.path(), "chosen-file.txt");
    EXPECT_NE(GetOpenFileNameA(&ofn), FALSE);
    hookCalls = nullptr;
    EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------------
// Dialogs that fit their screen.

TEST(FitToScreen, FrameLiesWithinTheAvailableArea) {
    struct Case {
        const char* what;
        QSize wanted, smallest;
        QMargins frame;
        QRect available, over, fitted;
    };
    const QMargins box(1, 10, 1, 3);  // a window manager's frame at scale 2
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
    for (const Case& c : cases)
        EXPECT_EQ(comdlg::FittedFrame(c.wanted, c.smallest, c.frame, c.available, c.over), c.fitted) << c.what;
}

TEST_F(ComdlgTest, OpenDialogThatWantsMoreThanTheScreenIsFittedIntoIt) {
    // A large font makes the dialog ask for more than the screen has.
    const QFont saved = QApplication::font();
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
    ASSERT_FALSE(available.isEmpty());
    EXPECT_TRUE(available.contains(frame)) << frame.width() << "x" << frame.height() << "+" << frame.x() << "+"
                                           << frame.y();
    EXPECT_FALSE(readOnlyBox.isEmpty());
    EXPECT_TRUE(available.contains(readOnlyBox));
}

}  // namespace
