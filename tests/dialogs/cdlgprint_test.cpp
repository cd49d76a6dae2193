// The print and page-setup dialogs of the common-dialog object and its call layer,
// run for real on printers of the test's own.
#include "dialogs/cdlg.h"
#include "tests/dialogs/dialogsfixture.h"
#include "tests/support/fakeprinters.h"
#include "tests/support/privatecups.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/printers.h"
#include "platform/runtime/error.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QRadioButton>
#include <QSpinBox>

using namespace dialogs_test;
using testing_support::InstalledPrinters;

namespace {

int RaisedNumber(const std::function<void()>& code, QString* description = nullptr) {
    try {
        code();
    } catch (const rt::Error& e) {
        if (description) *description = e.Description;
        return e.Number;
    }
    return 0;
}

ModalAnswers::Answer SetCopies(int copies) {
    return [copies](QWidget* w) {
        w->findChild<QSpinBox*>("copies")->setValue(copies);
        AcceptLater(w);
    };
}

class CdlgPrintTest : public DialogsTest {};

TEST_F(CdlgPrintTest, FlagsDecideWhatTheDialogOffers) {
    InstalledPrinters printers({"Office Laser"});
    struct Case {
        int32_t flags;
        bool pageRange, selection, toFile;
    } cases[] = {
        {0, false, true, true},
        {0x2, true, true, true},          // PD_PAGENUMS
        {0x4, false, false, true},        // PD_NOSELECTION
        {0x100000, false, true, false},   // PD_HIDEPRINTTOFILE
        {0x80000, false, true, false},    // PD_DISABLEPRINTTOFILE
    };
    for (const Case& c : cases) {
        cSHAREDcDlg dlg;
        dlg.flags(c.flags);
        dlg.FromPage(3);
        dlg.ToPage(7);
        bool pageRange = false, selection = false, toFile = false, rangeChecked = false;
        int from = 0, to = 0;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            auto* d = qobject_cast<QPrintDialog*>(w);
            ASSERT_NE(d, nullptr);
            pageRange = d->testOption(QAbstractPrintDialog::PrintPageRange);
            selection = d->testOption(QAbstractPrintDialog::PrintSelection);
            toFile = d->testOption(QAbstractPrintDialog::PrintToFile);
            rangeChecked = w->findChild<QRadioButton*>("printRange")->isChecked();
            from = w->findChild<QSpinBox*>("from")->value();
            to = w->findChild<QSpinBox*>("to")->value();
            AcceptLater(w);
        });
        EXPECT_EQ(RaisedNumber([&] { dlg.ShowPrinter(); }), 0);
        EXPECT_EQ(pageRange, c.pageRange) << c.flags;
        EXPECT_EQ(selection, c.selection) << c.flags;
        EXPECT_EQ(toFile, c.toFile) << c.flags;
        if (c.flags == 0x2) {
            EXPECT_TRUE(rangeChecked);
            EXPECT_EQ(from, 3);
            EXPECT_EQ(to, 7);
            EXPECT_EQ(dlg.FromPage(), 3);
            EXPECT_EQ(dlg.ToPage(), 7);
        }
    }
}

// The dialog offers "Selection" with the default flags; a user who picks it gets a
// selection back (the object's flags hold PD_SELECTION), not every page, and the next
// dialog opens on it. "All" clears it again.
TEST_F(CdlgPrintTest, ASelectionChosenComesBackInTheFlags) {
    InstalledPrinters printers({"Office Laser"});
    cSHAREDcDlg dlg;
    dlg.FromPage(3);
    dlg.ToPage(7);
    bool offered = false, openedOnSelection = true;
    ModalAnswers answers;
    answers.Then([&](QWidget* w) {
        auto* selection = w->findChild<QRadioButton*>("printSelection");
        ASSERT_NE(selection, nullptr);
        offered = qobject_cast<QPrintDialog*>(w)->testOption(QAbstractPrintDialog::PrintSelection) &&
                  selection->isEnabled();
        openedOnSelection = selection->isChecked();
        selection->click();
        AcceptLater(w);
    });
    dlg.ShowPrinter();
    EXPECT_TRUE(offered);
    EXPECT_FALSE(openedOnSelection);
    EXPECT_EQ(dlg.flags() & 0x1, 0x1) << "PD_SELECTION";
    EXPECT_EQ(dlg.FromPage(), 3);
    EXPECT_EQ(dlg.ToPage(), 7);

    answers.Then([&](QWidget* w) {
        openedOnSelection = w->findChild<QRadioButton*>("printSelection")->isChecked();
        w->findChild<QRadioButton*>("printAll")->click();
        AcceptLater(w);
    });
    dlg.ShowPrinter();
    EXPECT_TRUE(openedOnSelection);
    EXPECT_EQ(dlg.flags(), 0);
    EXPECT_TRUE(answers.AllUsed());
}

TEST_F(CdlgPrintTest, AcceptedDialogGivesCopiesAndTheChosenPrinterFollowsOnlyWithAnObject) {
    InstalledPrinters printers({"Office Laser", "Plotter"}, "Office Laser");
    const auto laser = InstalledPrinters::Named("Office Laser");
    cSHAREDcDlg dlg;
    ModalAnswers answers;
    answers.Then(SetCopies(4));
    dlg.ShowPrinter();
    EXPECT_EQ(dlg.Copies(), 4);
    EXPECT_EQ(laser->Copies(), 1);  // no Object: the printer keeps its settings
    EXPECT_EQ(forms::Printer(), laser);
    cSHAREDcDlgG layer;
    EXPECT_EQ(layer.DevMode().dmCopies, 0);  // all 0 before the first dialog
    int32_t dc = 0, range = 0, from = 0, to = 0;
    int16_t copies = 0;
    bool toFile = false, collate = false;
    answers.Then(SetCopies(6));
    ASSERT_TRUE(layer.VBPrintDlg(dc, range, true, from, to, false, copies, true, false, toFile, collate, false, 0,
                                 nullptr, 0, false, nullptr));
    EXPECT_EQ(layer.DevMode().dmCopies, 6);  // the record is kept all the same
    EXPECT_STREQ(layer.DevMode().dmDeviceName, "Office Laser");
    EXPECT_EQ(laser->Copies(), 1);

    // With Object set the dialog opens on it and the choice becomes current.
    dlg.Object(InstalledPrinters::Named("Plotter"));
    answers.Then(SetCopies(2));
    dlg.ShowPrinter();
    const auto plotter = InstalledPrinters::Named("Plotter");
    EXPECT_EQ(forms::Printer(), plotter);
    EXPECT_EQ(plotter->Copies(), 2);
}

TEST_F(CdlgPrintTest, CancelOrNoPrinterRaisesCancelledWhateverCancelError) {
    for (bool withPrinter : {true, false}) {
        InstalledPrinters printers(withPrinter ? QStringList{"Office Laser"} : QStringList{});
        cSHAREDcDlg dlg;
        dlg.Copies(5);
        ModalAnswers answers;
        if (withPrinter) answers.Then(RejectLater);
        QString description;
        EXPECT_EQ(RaisedNumber([&] { dlg.ShowPrinter(); }, &description), 24000);
        EXPECT_EQ(description, "Cancelled");
        EXPECT_EQ(dlg.Copies(), 5);
    }
    InstalledPrinters printers({"Office Laser"});
    cSHAREDcDlg dlg;
    dlg.Copies(40000);  // no 16-bit value
    EXPECT_EQ(RaisedNumber([&] { dlg.ShowPrinter(); }), 6);
}

TEST_F(CdlgPrintTest, LongNameIsFoundByItsBeginning) {
    const QString longName = QStringLiteral("Second floor colour laser by the lift");  // 37 characters
    InstalledPrinters printers({"Office Laser", longName}, longName);
    cSHAREDcDlgG layer;
    int32_t dc = 0, range = 0, from = 0, to = 0;
    int16_t copies = 0;
    bool toFile = false, collate = false;
    ModalAnswers answers;
    answers.Then(SetCopies(3));
    forms::SetPrinter(InstalledPrinters::Named("Office Laser"));
    ASSERT_TRUE(layer.VBPrintDlg(dc, range, true, from, to, false, copies, true, false, toFile, collate, false, 0,
                                 InstalledPrinters::Named(longName), 0, false, nullptr));
    EXPECT_EQ(QString::fromLatin1(layer.DevMode().dmDeviceName), longName.left(31));
    EXPECT_EQ(forms::Printer()->DeviceName(), longName);
    EXPECT_EQ(forms::Printer()->Copies(), 3);
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(dc, InstalledPrinters::Named(longName)->hDC());
}

// Two names alike in their first 31 characters, all the device-mode record holds: the
// device names carry the whole name, so the printer chosen is the one made current.
TEST_F(CdlgPrintTest, PrintersAlikeInTheir31FirstCharactersStayApart) {
    const QString a = QStringLiteral("Office_Laser_Series_2350DW_Floor_A");
    const QString b = QStringLiteral("Office_Laser_Series_2350DW_Floor_B");
    for (const QString& chosen : {b, a}) {
        InstalledPrinters printers({a, b}, a);
        cSHAREDcDlg dlg;
        dlg.Object(InstalledPrinters::Named(chosen));
        ModalAnswers answers;
        answers.Then(SetCopies(2));
        dlg.ShowPrinter();
        EXPECT_EQ(forms::Printer(), InstalledPrinters::Named(chosen));
        EXPECT_EQ(InstalledPrinters::Named(chosen)->Copies(), 2);
        EXPECT_EQ(InstalledPrinters::Named(chosen == a ? b : a)->Copies(), 1);
    }
}

// A printer that goes away while the dialog is open, named or as a name the record
// cannot carry (it starts with a NUL, so the record names no printer): the current
// printer stays with its settings, and the log says why.
TEST_F(CdlgPrintTest, UnmatchedOrEmptyNameChangesNoPrinter) {
    struct Case {
        QString vanishing;
        QString logged;
    } cases[] = {
        {QStringLiteral("Plotter"), QStringLiteral("Printer 'Plotter' is not installed; the current printer stays")},
        {QString(QChar(0)) + QStringLiteral("Plotter"),
         QStringLiteral("The print dialog chose no printer; the current printer stays")},
    };
    for (const Case& c : cases) {
        InstalledPrinters printers({"Office Laser", c.vanishing}, c.vanishing);
        const auto laser = InstalledPrinters::Named("Office Laser");
        const auto current = forms::Printer();
        cSHAREDcDlg dlg;
        dlg.Object(current);
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            printers->names = QStringList{"Office Laser"};
            SetCopies(3)(w);
        });
        dlg.ShowPrinter();
        EXPECT_EQ(dlg.Copies(), 3);
        EXPECT_EQ(forms::Printer(), current);
        EXPECT_EQ(current->Copies(), 1);
        EXPECT_EQ(laser->Copies(), 1);
        EXPECT_TRUE(modFW::Logging().CurrentAction().contains(c.logged)) << modFW::Logging().CurrentAction().toStdString();
    }
}

// On the system's print service: choosing a queue makes it current, also one of two
// whose names are alike in their first 31 characters; a print to a file comes back
// with its file, the current printer prints into it, and the next dialog opens on it.
TEST_F(CdlgPrintTest, QueueOrPrintToFileOnThePrintService) {
    const QString twinA = QStringLiteral("Office_Laser_Series_2350DW_Floor_A");
    const QString twinB = QStringLiteral("Office_Laser_Series_2350DW_Floor_B");
    QTemporaryDir dir;  // a short path: the socket's name has a length limit
    testing_support::PrivateCups cups(dir.path(), {"Opal-Test-A", "Opal-Test-B", twinA, twinB}, "Opal-Test-A");
    if (!cups.Available()) GTEST_SKIP() << cups.Reason().toStdString();
    forms::SetPrinterSource({});
    if (!InstalledPrinters::Named(twinB)) {
        cups.NotSeen();
        GTEST_SKIP() << cups.Reason().toStdString();
    }
    auto choose = [](const QString& entry, int copies = 3) {
        return [entry, copies](QWidget* w) {
            auto* list = w->findChild<QComboBox*>("printers");
            list->setCurrentIndex(list->findText(entry));
            w->findChild<QSpinBox*>("copies")->setValue(copies);
            AcceptLater(w);
        };
    };
    cSHAREDcDlg dlg;
    dlg.Object(forms::Printer());
    ModalAnswers answers;
    answers.Then(choose("Opal-Test-B"));
    dlg.ShowPrinter();
    const auto b = InstalledPrinters::Named("Opal-Test-B");
    EXPECT_EQ(forms::Printer(), b);
    EXPECT_EQ(b->Copies(), 3);

    answers.Then(choose(twinB, 2));
    dlg.ShowPrinter();
    const auto floorB = InstalledPrinters::Named(twinB);
    EXPECT_EQ(forms::Printer(), floorB);
    EXPECT_EQ(floorB->Copies(), 2);
    EXPECT_EQ(InstalledPrinters::Named(twinA)->Copies(), 1);

    // Qt's own print-to-file entry, last in the list, with a file of the user's.
    const QString file = dir.filePath("report.pdf");
    cSHAREDcDlgG layer;
    int32_t dc = 0, range = 0, from = 0, to = 0;
    int16_t copies = 0;
    bool toFile = false, collate = false;
    answers.Then([&](QWidget* w) {
        auto* list = w->findChild<QComboBox*>("printers");
        list->setCurrentIndex(list->count() - 1);
        w->findChild<QLineEdit*>("filename")->setText(file);
        w->findChild<QSpinBox*>("copies")->setValue(4);
        AcceptLater(w);
    });
    ASSERT_TRUE(layer.VBPrintDlg(dc, range, true, from, to, false, copies, true, false, toFile, collate, false, 0,
                                 forms::Printer(), 0, false, nullptr));
    EXPECT_TRUE(toFile);
    EXPECT_EQ(layer.DevNames().output, file);
    EXPECT_EQ(layer.DevNames().device, "");
    EXPECT_EQ(forms::Printer(), floorB);  // the current printer stays, printing into the file
    EXPECT_EQ(floorB->Port(), file);
    EXPECT_EQ(floorB->Copies(), 4);
    EXPECT_EQ(InstalledPrinters::Named("Opal-Test-A")->Copies(), 1);
    EXPECT_TRUE(modFW::Logging().CurrentAction().contains("chose the file '" + file + "'"));

    // The next dialog on that printer opens on its file; a queue chosen there prints to
    // its queue again.
    dlg.Object(floorB);
    QString openedOn, openedFile;
    answers.Then(Looking(
        [&](QWidget* w) {
            openedOn = w->findChild<QComboBox*>("printers")->currentText();
            openedFile = w->findChild<QLineEdit*>("filename")->text();
        },
        choose(twinB)));
    dlg.ShowPrinter();
    EXPECT_TRUE(openedOn.contains("PDF")) << openedOn.toStdString();
    EXPECT_EQ(openedFile, file);
    EXPECT_EQ(forms::Printer(), floorB);
    EXPECT_EQ(floorB->Port(), "");
}

TEST_F(CdlgPrintTest, PageSetupMarginsAndSettings) {
    InstalledPrinters printers({"Office Laser"});
    cSHAREDcDlgG layer;
    const auto target = std::make_shared<forms::PrinterObject>(QStringLiteral("Office Laser"));
    float l = 1.5f, ml = 0, r = 1, mr = 0, t = 0.5f, mt = 0, b = 1, mb = 0;
    int32_t paper = 0, orientation = 0, quality = 0;
    ModalAnswers answers;
    answers.Then([](QWidget* w) {
        w->findChild<QRadioButton*>("landscape")->click();
        AcceptLater(w);
    });
    ASSERT_TRUE(layer.VBPageSetupDlg2(0, false, false, false, false, l, ml, r, mr, t, mt, b, mb, paper, orientation,
                                      quality, 0, target, 0, false, nullptr));
    EXPECT_FLOAT_EQ(l, 1.5f);  // 1500 thousandths there and back
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(orientation, 2);
    EXPECT_EQ(paper, forms::Printer()->PaperSize());
    EXPECT_EQ(target->Orientation(), 2);
    EXPECT_EQ(layer.APIReturn(), 0);

    // The whole-number form: results only, in millimetres, 0 after a cancel.
    int32_t L = 99, ML = 99, R = 99, MR = 99, T = 99, MT = 99, B = 99, MB = 99;
    answers.Then(AcceptLater);
    ASSERT_TRUE(layer.VBPageSetupDlg(0, false, false, false, false, L, ML, R, MR, T, MT, B, MB, paper, orientation,
                                     quality, 1, nullptr, 0, false, nullptr));
    EXPECT_GE(L, 0);
    EXPECT_LT(L, 99);
    answers.Then(RejectLater);
    EXPECT_FALSE(layer.VBPageSetupDlg(0, false, false, false, false, L, ML, R, MR, T, MT, B, MB, paper, orientation,
                                      quality, 1, nullptr, 0, false, nullptr));
    for (int32_t m : {L, ML, R, MR, T, MT, B, MB}) EXPECT_EQ(m, 0);
}

}  // namespace
