// The common dialogs' entry points: records, buffers and the extended error.
#include "platform/win32/comdlg/comdlg.h"

#include "platform/forms/application.h"
#include "tests/support/fakeprinters.h"

#include <QApplication>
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
    auto* timer = new QTimer;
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
    auto* timer = new QTimer;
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

}  // namespace
