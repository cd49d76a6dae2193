// The print and page-setup dialogs on the toolkit's printers, run for real and
// answered by a timer.
#include "platform/win32/comdlg/comdlg.h"

#include "platform/forms/application.h"
#include "platform/forms/printers.h"
#include "platform/runtime/error.h"
#include "platform/win32/memory.h"
#include "tests/support/fakeprinters.h"
#include "tests/support/privatecups.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace win32;
using testing_support::InstalledPrinters;

namespace {

// Runs `answer` on the next modal dialog, then accepts it (or rejects it). The answer
// may hold the test's locals: a test that opens no dialog must not leave it waiting.
void AnswerNextDialog(std::function<void(QWidget*)> answer, bool accept = true) {
    // Polls every 10 ms instead of firing once, because the dialog exists only after PrintDlgA or
    // PageSetupDlgA has entered its own modal loop, and a dialog opened later in the test is still
    // found.
    auto* timer = new QTimer(testing_support::TestScope());
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, accept] {
        QWidget* d = QApplication::activeModalWidget();
        // No modal widget yet: keep waiting for the next tick.
        if (!d) return;
        // Stopped and deleted before the answer runs, so each call answers only the first modal
        // widget it finds, even if the answer lets events run.
        timer->stop();
        timer->deleteLater();
        if (answer) answer(d);
        // Queued, so accept or reject runs after this slot returns, inside the dialog's own loop,
        // with the answer's changes already in the widgets.
        QMetaObject::invokeMethod(d, accept ? "accept" : "reject", Qt::QueuedConnection);
    });
    timer->start();
}

// Copies the returned device mode out and frees its block. The size check pins the block to
// exactly one DEVMODEA, and GlobalFree returning 0 means the block was freed.
DEVMODEA TakeDevMode(HGLOBAL h) {
    DEVMODEA dm;
    EXPECT_EQ(GlobalSize(h), sizeof dm);
    std::memcpy(&dm, GlobalLock(h), sizeof dm);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
    return dm;
}

// Reads the device-names block into a DeviceNames and frees it, so later block counts are not
// thrown off by it.
DeviceNames TakeDevNames(HGLOBAL h) {
    EXPECT_NE(h, 0);
    const DeviceNames names = ReadDevNames(h);
    EXPECT_EQ(GlobalFree(h), 0);
    return names;
}

// Builds a movable global block holding a DEVMODEA that names a device. At most 31 characters are
// copied, so a longer name arrives cut, as the Floor_B case needs.
HGLOBAL DevModeNaming(const char* name) {
    DEVMODEA dm;
    std::strncpy(dm.dmDeviceName, name, 31);
    const HGLOBAL h = GlobalAlloc(GHND, sizeof dm);
    std::memcpy(GlobalLock(h), &dm, sizeof dm);
    GlobalUnlock(h);
    return h;
}

// Every test needs the toolkit's application object before any dialog or printer is touched.
class PrintDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { forms::EnsureApplication(); }
};

// With no printers installed, both dialogs return FALSE with PDERR_NODEFAULTPRN and never show.
// The answer is armed only to prove that no modal widget ever appeared.
TEST_F(PrintDialogsTest, NoPrinterFailsWithoutOpeningADialog) {
    InstalledPrinters none({});
    bool opened = false;
    AnswerNextDialog([&](QWidget*) { opened = true; }, false);
    PRINTDLGA pd;
    pd.lStructSize = PRINTDLG_SIZE;
    EXPECT_EQ(PrintDlgA(&pd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
    PAGESETUPDLGA psd;
    psd.lStructSize = PAGESETUPDLG_SIZE;
    EXPECT_EQ(PageSetupDlgA(&psd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), PDERR_NODEFAULTPRN);
    // Lets the polling timer run, so a dialog opened by mistake would have been found and set
    // opened.
    forms::DoEvents();
    EXPECT_FALSE(opened);
    EXPECT_THROW(forms::Printer()->DeviceName(), rt::Error);
    // Closes any dialog still open, so it cannot be answered by the next test's timer.
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
}

TEST_F(PrintDialogsTest, PrintDialogReportsRangeCopiesCollateAndTheDevice) {
    InstalledPrinters printers({"Office Laser", "Plotter"}, "Plotter");
    // The live block count before the call; once both returned blocks are taken it must match
    // again, so the dialog leaves no block of its own behind.
    const size_t blocks = GlobalBlockCount();
    PRINTDLGA pd;
    pd.lStructSize = PRINTDLG_SIZE;
    // PD_NOSELECTION must hide the selection choice; PD_RETURNDC asks for the chosen printer's
    // device context.
    pd.Flags = PD_RETURNDC | PD_NOSELECTION;
    pd.nMinPage = 1;
    pd.nMaxPage = 99;
    bool selectionOffered = true;
    AnswerNextDialog([&](QWidget* w) {
        selectionOffered = static_cast<QPrintDialog*>(w)->testOption(QAbstractPrintDialog::PrintSelection);
        w->findChild<QRadioButton*>("printRange")->setChecked(true);
        w->findChild<QSpinBox*>("from")->setValue(2);
        w->findChild<QSpinBox*>("to")->setValue(5);
        w->findChild<QSpinBox*>("copies")->setValue(3);
        w->findChild<QCheckBox*>("collate")->setChecked(true);
    });
    ASSERT_NE(PrintDlgA(&pd), FALSE);
    EXPECT_FALSE(selectionOffered);
    // Of the four bits only the page-range and collate bits may be set: pages 2 to 5 were chosen,
    // collate ticked, and neither a selection nor a file.
    EXPECT_EQ(pd.Flags & (PD_PAGENUMS | PD_SELECTION | PD_COLLATE | PD_PRINTTOFILE), PD_PAGENUMS | PD_COLLATE);
    EXPECT_EQ(pd.nFromPage, 2);
    EXPECT_EQ(pd.nToPage, 5);
    EXPECT_EQ(pd.nCopies, 3);
    // The device context is the one the installed Plotter owns, the default the dialog opened on.
    EXPECT_EQ(pd.hDC, InstalledPrinters::Named("Plotter")->hDC());
    const DEVMODEA dm = TakeDevMode(pd.hDevMode);
    EXPECT_STREQ(dm.dmDeviceName, "Plotter");
    EXPECT_EQ(dm.dmCopies, 3);
    EXPECT_EQ(dm.dmCollate, DMCOLLATE_TRUE);
    const DeviceNames names = TakeDevNames(pd.hDevNames);
    EXPECT_EQ(names.device, "Plotter");
    // A real device names no output; isDefault holds because Plotter is the default printer.
    EXPECT_EQ(names.output, "");
    EXPECT_TRUE(names.isDefault);
    EXPECT_EQ(GlobalBlockCount(), blocks);

    // A cancel is no failure.
    AnswerNextDialog({}, false);
    // A cancel returns FALSE but leaves CommDlgExtendedError at 0, which is how a caller tells a
    // cancel from a failure.
    EXPECT_EQ(PrintDlgA(&pd), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// The record holds one range of pages. Without page numbers the user cannot pick a
// range at all; with them, a list of ranges ("1-2,7") is not on offer, so that no
// wider range ever comes back. Driven by the mouse and the keyboard, as a user does.
TEST_F(PrintDialogsTest, OnlyRangesTheRecordCarriesCanBeChosen) {
    InstalledPrinters printers({"Office Laser"});
    // Each case gives the record's flags, the radio the user clicks, the text typed after it, and
    // whether the from/to range may be enabled.
    struct Case {
        DWORD flags;
        const char* radio;  // the range the user clicks
        const char* typed;  // into the line the radio opens, if any
        bool rangeOffered;
    } cases[] = {
        {PD_NOPAGENUMS, "printRange", nullptr, false},
        {PD_NOPAGENUMS, "pagesRadioButton", "2-5", false},
        {PD_PAGENUMS, "pagesRadioButton", "1-2,7", true},
    };
    for (const Case& c : cases) {
        PRINTDLGA pd;
        pd.lStructSize = PRINTDLG_SIZE;
        pd.Flags = c.flags;
        pd.nFromPage = 3;
        pd.nToPage = 4;
        pd.nMinPage = 1;
        pd.nMaxPage = 99;
        // Seeded to the opposite of what is expected, so an answer that never runs fails the
        // checks.
        bool rangeEnabled = !c.rangeOffered, listEnabled = true;
        AnswerNextDialog([&](QWidget* w) {
            // Clicks any Options button, so that range controls kept on that part of the dialog
            // are reached.
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("Options"))) QTest::mouseClick(b, Qt::LeftButton);
            rangeEnabled = w->findChild<QWidget*>("printRange")->isEnabled();
            // The page-list radio and its line must both be disabled in every case, since the
            // record cannot carry a list.
            listEnabled = w->findChild<QWidget*>("pagesRadioButton")->isEnabled() ||
                          w->findChild<QWidget*>("pagesLineEdit")->isEnabled();
            auto* radio = w->findChild<QRadioButton*>(c.radio);
            // The click goes in even when the radio is disabled; it must then change nothing in
            // the result.
            QTest::mouseClick(radio, Qt::LeftButton);
            // With the from/to range chosen, selects all of the from box and types 2 over it, as a
            // user would.
            if (!c.radio || std::strcmp(c.radio, "printRange") == 0) {
                auto* from = w->findChild<QSpinBox*>("from");
                from->setFocus();
                QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(from, QStringLiteral("2"));
            } else if (c.typed) {
                auto* line = w->findChild<QLineEdit*>("pagesLineEdit");
                QTest::keyClicks(line, QString::fromLatin1(c.typed));
            }
        });
        ASSERT_NE(PrintDlgA(&pd), FALSE) << c.flags << c.radio;
        EXPECT_EQ(rangeEnabled, c.rangeOffered) << c.flags << c.radio;
        EXPECT_FALSE(listEnabled) << c.flags << c.radio;
        if (c.rangeOffered) {
            // The range the dialog opened on stays: pages 3 to 4, never 1 to 7.
            EXPECT_EQ(pd.Flags & PD_PAGENUMS, PD_PAGENUMS);
            EXPECT_EQ(pd.nFromPage, 3);
            EXPECT_EQ(pd.nToPage, 4);
        } else {
            EXPECT_EQ(pd.Flags & PD_PAGENUMS, 0u) << c.radio;  // every page, as the caller asked
        }
        // Freed by hand, since this test does not look at the returned blocks.
        if (pd.hDevMode) GlobalFree(pd.hDevMode);
        if (pd.hDevNames) GlobalFree(pd.hDevNames);
    }
}

// The device names choose the printer by its whole name; the device mode alone holds
// 31 characters, by which the first printer that begins with them is found.
TEST_F(PrintDialogsTest, BlocksHandedInChooseThePrinterToOpenOn) {
    // Two names longer than 31 characters that agree in their first 31, so a device mode alone
    // cannot tell them apart.
    const QString a = QStringLiteral("Office_Laser_Series_2350DW_Floor_A");
    const QString b = QStringLiteral("Office_Laser_Series_2350DW_Floor_B");
    InstalledPrinters printers({"Plotter", a, b}, "Plotter");
    struct Case {
        const char* devMode;  // nullptr: none handed in
        QString devNames;     // "": none handed in
        QString openedOn;
    } cases[] = {
        {"Plotter", {}, "Plotter"},
        {"Office_Laser_Series_2350DW_Floor_B", {}, a},  // cut to 31 characters
        {"Office_Laser_Series_2350DW_Floor_B", b, b},
        {nullptr, b, b},
        {"Nowhere", {}, "Plotter"},  // the current printer
    };
    const size_t blocks = GlobalBlockCount();
    for (const Case& c : cases) {
        PRINTDLGA pd;
        pd.lStructSize = PRINTDLG_SIZE;
        if (c.devMode) pd.hDevMode = DevModeNaming(c.devMode);
        // Only the device name is given; the driver and output are left empty.
        if (!c.devNames.isEmpty()) pd.hDevNames = NewDevNames({QString(), c.devNames, QString()});
        AnswerNextDialog({});
        ASSERT_NE(PrintDlgA(&pd), FALSE);
        EXPECT_EQ(TakeDevNames(pd.hDevNames).device, c.openedOn) << c.devMode;
        // The device mode holds at most 31 characters of the name, so the expected name is cut the
        // same way: for either long name, Office_Laser_Series_2350DW_Floo.
        EXPECT_EQ(QString::fromLatin1(TakeDevMode(pd.hDevMode).dmDeviceName), c.openedOn.left(31));
        EXPECT_EQ(GlobalBlockCount(), blocks);  // the blocks handed in are freed
    }
}

TEST_F(PrintDialogsTest, PrintDialogShowsTheCallersTitle) {
    InstalledPrinters printers({"Office Laser"});
    // The caller's title is shown as given; an empty one falls back to Print.
    for (const QString& title : {QStringLiteral("Print the report"), QString()}) {
        PRINTDLGA pd;
        pd.lStructSize = PRINTDLG_SIZE;
        pd.lpszTitle = title;
        QString shown;
        AnswerNextDialog([&](QWidget* w) { shown = w->windowTitle(); });
        ASSERT_NE(PrintDlgA(&pd), FALSE);
        EXPECT_EQ(shown, title.isEmpty() ? QStringLiteral("Print") : title);
        GlobalFree(pd.hDevMode);
        GlobalFree(pd.hDevNames);
    }
}

// Each PSD_DISABLE flag must turn off its own controls, seen through the margin, landscape and
// paper-size widgets; PSD_DISABLEPRINTER is only tried together with the other three.
TEST_F(PrintDialogsTest, PageSetupSwitchesDisableTheirParts) {
    InstalledPrinters printers({"Office Laser"});
    struct Case {
        DWORD flags;
        bool margins, orientation, paper;
    } cases[] = {
        {0, true, true, true},
        {PSD_DISABLEMARGINS, false, true, true},
        {PSD_DISABLEORIENTATION, true, false, true},
        {PSD_DISABLEPAPER, true, true, false},
        {PSD_DISABLEMARGINS | PSD_DISABLEORIENTATION | PSD_DISABLEPAPER | PSD_DISABLEPRINTER, false, false, false},
    };
    for (const Case& c : cases) {
        PAGESETUPDLGA psd;
        psd.lStructSize = PAGESETUPDLG_SIZE;
        psd.Flags = c.flags;
        bool margins = false, orientation = false, paper = false;
        AnswerNextDialog([&](QWidget* w) {
            margins = w->findChild<QWidget*>("leftMargin")->isEnabled();
            orientation = w->findChild<QWidget*>("landscape")->isEnabled();
            paper = w->findChild<QWidget*>("pageSizeCombo")->isEnabled();
        });
        ASSERT_NE(PageSetupDlgA(&psd), FALSE);
        EXPECT_EQ(margins, c.margins) << c.flags;
        EXPECT_EQ(orientation, c.orientation) << c.flags;
        EXPECT_EQ(paper, c.paper) << c.flags;
        GlobalFree(psd.hDevMode);
    }
}

TEST_F(PrintDialogsTest, PageSetupStartsFromTheMarginsAndGivesThemBackInTheUnits) {
    InstalledPrinters printers({"Office Laser"});
    // Sets A4 on the current printer before the dialog opens, so the returned device mode and
    // paper size start from it.
    forms::Printer()->PaperSize(9);  // A4
    PAGESETUPDLGA psd;
    psd.lStructSize = PAGESETUPDLG_SIZE;
    // Margins in hundredths of a millimetre: a left margin of 2540 is 25.4 mm, the value the
    // dialog must show.
    psd.Flags = PSD_MARGINS | PSD_INHUNDREDTHSOFMILLIMETERS;
    psd.rtMargin = {2540, 1000, 1500, 2000};
    double shownLeft = 0;
    AnswerNextDialog([&](QWidget* w) {
        // Turning to landscape must change the returned orientation and paper size but leave the
        // margins as given.
        w->findChild<QRadioButton*>("landscape")->click();
        shownLeft = w->findChild<QDoubleSpinBox*>("leftMargin")->value();
    });
    ASSERT_NE(PageSetupDlgA(&psd), FALSE);
    EXPECT_NEAR(shownLeft, 25.4, 0.01);
    EXPECT_EQ(psd.rtMargin.left, 2540);
    EXPECT_EQ(psd.rtMargin.top, 1000);
    const DEVMODEA dm = TakeDevMode(psd.hDevMode);
    EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm.dmPaperSize, 9);
    EXPECT_STREQ(dm.dmDeviceName, "Office Laser");
    // The paper size comes back in the same units: A4 is 297 mm long, 29700 hundredths, and lies
    // across once turned.
    EXPECT_EQ(psd.ptPaperSize.x, 29700);  // A4 across, landscape

    // Thousandths of an inch by default.
    psd.Flags = PSD_MARGINS;
    // Without the unit flag the margins are in thousandths of an inch, 1500 being 1.5 inches; a
    // dialog left untouched must hand them back unchanged.
    psd.rtMargin = {1500, 1000, 1000, 1000};
    AnswerNextDialog({});
    ASSERT_NE(PageSetupDlgA(&psd), FALSE);
    EXPECT_EQ(psd.rtMargin.left, 1500);
    GlobalFree(psd.hDevMode);
}

TEST_F(PrintDialogsTest, PrintersCollectionAndTheCurrentPrinter) {
    InstalledPrinters printers({"A", "B"}, "B");
    EXPECT_EQ(forms::Printer()->DeviceName(), "B");
    const auto a = InstalledPrinters::Named("A");
    EXPECT_EQ(forms::Printers().front(), a);  // the same object each time
    forms::SetPrinter(a);
    EXPECT_EQ(forms::Printer(), a);
    // Property names match without regard to case: set as orientation, read back as Orientation.
    a->Set("orientation", rt::Variant(int32_t{2}));
    EXPECT_EQ(a->Get("Orientation").CLng(), 2);
    // A value of 7 for Orientation and an unknown property name each raise rt::Error.
    EXPECT_THROW(a->Set("Orientation", rt::Variant(int32_t{7})), rt::Error);
    EXPECT_THROW(a->Get("Colour"), rt::Error);
    // With the fake collection's default cleared, ResetPrinters chooses the current printer again.
    printers->defaultName.clear();
    forms::ResetPrinters();
    EXPECT_EQ(forms::Printer()->DeviceName(), "A");  // no default: the first
}

// The system's own print service: queues of a private cupsd, seen through Qt's print
// support, chosen in the real dialog; a print to a file names no device.
TEST_F(PrintDialogsTest, QueuesOfThePrintService) {
    // The temporary directory holds the private service's files and, later, the PDF the dialog is
    // told to write.
    QTemporaryDir dir;
    testing_support::PrivateCups cups(dir.path(), {"Opal-Test-A", "Opal-Test-B"}, "Opal-Test-A");
    // Skipped, with its reason, where the private service cannot be started.
    if (!cups.Available()) GTEST_SKIP() << cups.Reason().toStdString();
    forms::SetPrinterSource({});
    QStringList names;
    for (const auto& p : forms::Printers()) names << p->DeviceName();
    // The service may run but its queues not reach Qt's list; NotSeen records that as the reason
    // to skip.
    if (!names.contains("Opal-Test-B")) {
        cups.NotSeen();
        GTEST_SKIP() << cups.Reason().toStdString();
    }
    EXPECT_EQ(forms::Printer()->DeviceName(), "Opal-Test-A");

    PRINTDLGA pd;
    pd.lStructSize = PRINTDLG_SIZE;
    pd.Flags = PD_RETURNDC;
    QString offered;
    AnswerNextDialog([&](QWidget* w) {
        auto* list = w->findChild<QComboBox*>("printers");
        offered = list->currentText();
        list->setCurrentIndex(list->findText("Opal-Test-B"));
        w->findChild<QSpinBox*>("copies")->setValue(2);
    });
    ASSERT_NE(PrintDlgA(&pd), FALSE);
    EXPECT_EQ(offered, "Opal-Test-A");  // opened on the current printer
    EXPECT_EQ(pd.Flags & PD_PRINTTOFILE, 0u);
    EXPECT_EQ(pd.hDC, InstalledPrinters::Named("Opal-Test-B")->hDC());
    DEVMODEA dm = TakeDevMode(pd.hDevMode);
    EXPECT_STREQ(dm.dmDeviceName, "Opal-Test-B");
    EXPECT_EQ(dm.dmCopies, 2);
    EXPECT_EQ(TakeDevNames(pd.hDevNames).device, "Opal-Test-B");
    // The Take calls freed both blocks, so the handles are cleared before the record is used
    // again.
    pd.hDevMode = pd.hDevNames = 0;

    // Qt's own print-to-file entry: no device, the print-to-file bit, and the file as
    // the output of the device names.
    const QString file = dir.filePath("out.pdf");
    AnswerNextDialog([&](QWidget* w) {
        auto* list = w->findChild<QComboBox*>("printers");
        // Picks the last entry of the printer list, which this test expects to be Qt's print to
        // file; the ASSERT returns from the answer only, and the dialog is still accepted.
        list->setCurrentIndex(list->count() - 1);
        ASSERT_TRUE(list->currentText().contains("PDF")) << list->currentText().toStdString();
        w->findChild<QLineEdit*>("filename")->setText(file);
    });
    ASSERT_NE(PrintDlgA(&pd), FALSE);
    EXPECT_NE(pd.Flags & PD_PRINTTOFILE, 0u);
    dm = TakeDevMode(pd.hDevMode);
    pd.hDevMode = 0;
    EXPECT_STREQ(dm.dmDeviceName, "");
    // Read but not freed, because this same block is handed back into the next call.
    const HGLOBAL toFile = pd.hDevNames;
    const DeviceNames chosen = ReadDevNames(toFile);
    EXPECT_EQ(chosen.device, "");
    EXPECT_EQ(chosen.output, file);

    // Handed back, the device names open the dialog on that file.
    pd.hDevNames = toFile;
    QString openedOn, openedFile;
    AnswerNextDialog([&](QWidget* w) {
        openedOn = w->findChild<QComboBox*>("printers")->currentText();
        openedFile = w->findChild<QLineEdit*>("filename")->text();
    });
    ASSERT_NE(PrintDlgA(&pd), FALSE);
    EXPECT_TRUE(openedOn.contains("PDF")) << openedOn.toStdString();
    EXPECT_EQ(openedFile, file);
    EXPECT_EQ(TakeDevNames(pd.hDevNames).output, file);
    // Called only to free the returned device mode.
    TakeDevMode(pd.hDevMode);
}

// A block is zeroed by GMEM_ZEROINIT and locks nest. GlobalUnlock returns TRUE while a lock is
// still held. GlobalFree returns 0 when it frees the block, and the handle itself when the handle
// is no longer a block.
TEST(GlobalMemoryTest, BlocksLockCountAndFree) {
    const HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, 26);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 26u);
    auto* p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(std::count(p, p + 26, 0), 26);
    // A second lock gives the same pointer and raises the lock count to two.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalUnlock(h), TRUE);  // still locked once
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(GlobalFree(h), h);  // no longer a block
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
}

}  // namespace
