// Printer selection through the print dialog, on printers of the test's own.
#include "dialogs/printer.h"
#include "tests/dialogs/dialogsfixture.h"
#include "tests/support/fakeprinters.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "dialogs/modfwprinter.h"
#include "platform/forms/printers.h"
#include "platform/runtime/error.h"
#include "platform/win32/user/gdi.h"

#include <QComboBox>
#include <QPrintDialog>
#include <QSpinBox>

using namespace dialogs_test;
using testing_support::InstalledPrinters;

namespace {

class PrinterTest : public DialogsTest {};

// The name match ignores case and looks for the text anywhere in a printer's name: "laser u" is
// held only by "Colour LASER upstairs". The second half shows that among several matches the first
// in the installed order wins, whichever printer is current.
TEST_F(PrinterTest, SelectionStartsOnTheNamedPrinterAndTheFirstPrinterComesBack) {
    // The second argument is the printer current at the start, and it is the one the restore at
    // the end of this test expects back.
    InstalledPrinters printers({"Office Laser", "Colour LASER upstairs", "Laser B"}, "Office Laser");
    // Each Then queues the answer for the next modal dialog, and the dialogs take the answers in
    // order, so every SelectPrinter below needs one queued before it.
    ModalAnswers answers;
    // "laser u" in lower case: the first printer whose name holds it, capitals or not.
    answers.Then(AcceptLater);
    modFW::Printer().SelectPrinter(0, QStringLiteral("Pick one"), QStringLiteral("laser u"));
    EXPECT_EQ(forms::Printer()->DeviceName(), "Colour LASER upstairs");
    // Several names hold "laser": the first of the collection is taken.
    cSharedPrinter other;
    answers.Then(AcceptLater);
    // With "Laser B" current, the pick of "Office Laser" can come only from the name match and not
    // from the current printer.
    forms::SetPrinter(InstalledPrinters::Named("Laser B"));
    other.SelectPrinter(0, QString(), QStringLiteral("LASER"));
    EXPECT_EQ(forms::Printer()->DeviceName(), "Office Laser");
    // The remembered printer is the one current before the first selection.
    forms::SetPrinter(InstalledPrinters::Named("Laser B"));
    modFW::Printer().RestoreDefaultPrinter();
    EXPECT_EQ(forms::Printer()->DeviceName(), "Office Laser");
    EXPECT_EQ(modFW::Printer().RememberedName(), "Office Laser");
}

// A name that matches nothing still shows the dialog, which then opens on the current printer,
// "Plotter". What the user sets there, here two copies, is carried into the current printer.
TEST_F(PrinterTest, NameMatchingNothingStillOpensAndTheChoiceBecomesCurrent) {
    InstalledPrinters printers({"Office Laser", "Plotter"}, "Plotter");
    ModalAnswers answers;
    answers.Then([](QWidget* w) {
        // The spin box is found by its object name "copies"; its value comes back through Copies()
        // once the dialog is accepted.
        w->findChild<QSpinBox*>("copies")->setValue(2);
        AcceptLater(w);
    });
    cSharedPrinter p;
    p.SelectPrinter(0, QString(), QStringLiteral("nowhere"));
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(forms::Printer()->DeviceName(), "Plotter");
    EXPECT_EQ(forms::Printer()->Copies(), 2);
}

// A rejected dialog reaches the caller as rt::Error number 24000 with source "SelectPrinter". The
// current printer stays as it was, even though "plot" would match "Plotter".
TEST_F(PrinterTest, CancelArrivesAsCancelledFromSelectPrinter) {
    InstalledPrinters printers({"Office Laser", "Plotter"}, "Office Laser");
    ModalAnswers answers;
    answers.Then(RejectLater);
    cSharedPrinter p;
    try {
        p.SelectPrinter(0, QString(), QStringLiteral("plot"));
        // Reached only when SelectPrinter returns instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 24000);
        EXPECT_EQ(e.Source, "SelectPrinter");
        EXPECT_TRUE(e.Description.startsWith("Cancelled ")) << e.Description.toStdString();
    }
    EXPECT_EQ(forms::Printer()->DeviceName(), "Office Laser");
}

// The caller's title is the print dialog's while it is shown; none keeps Qt's own.
TEST_F(PrinterTest, TheDialogShowsTheCallersTitle) {
    InstalledPrinters printers({"Office Laser"});
    // An empty title falls back to the dialog's own "Print", as the expectation below shows.
    for (const QString& title : {QStringLiteral("Choose the printer for the report"), QString()}) {
        QString shown;
        ModalAnswers answers;
        answers.Then([&](QWidget* w) {
            shown = w->windowTitle();
            AcceptLater(w);
        });
        cSharedPrinter p;
        p.SelectPrinter(0, title, QString());
        EXPECT_EQ(shown, title.isEmpty() ? QStringLiteral("Print") : title);
    }
}

TEST_F(PrinterTest, NoPrinterInstalled) {
    InstalledPrinters none({});
    cSharedPrinter p;
    p.StoreDefaultPrinter();  // the name cannot be read: logged, remembered as ""
    EXPECT_EQ(p.RememberedName(), "");
    EXPECT_TRUE(modFW::Logging().CurrentAction().contains("StoreDefaultPrinter"));
    // The restore is called outside any try, so with an empty remembered name it must not throw.
    p.RestoreDefaultPrinter();
    try {
        // With nothing installed, the selection fails with the same error number as a cancel.
        p.SelectPrinter(0, QString(), QString());
        ADD_FAILURE() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.Number, 24000);
    }
}

TEST_F(PrinterTest, RestoreWithoutARememberedNameChangesNothing) {
    InstalledPrinters printers({"Office Laser", "Plotter"}, "Plotter");
    cSharedPrinter p;
    forms::SetPrinter(InstalledPrinters::Named("Office Laser"));
    // No StoreDefaultPrinter came first, so there is no remembered name and the restore leaves
    // "Office Laser" current.
    p.RestoreDefaultPrinter();
    EXPECT_EQ(forms::Printer()->DeviceName(), "Office Laser");
    // SetBkMode passes both arguments on: GetBkMode, given the same first argument, reads back the
    // mode that was set.
    p.SetBkMode(77, 1);
    EXPECT_EQ(win32::GetBkMode(77), 1);
}

}  // namespace
