// Controls: sorted lists, whole-row heights, text boxes, control arrays, properties by
// name, timers, picture boxes and the event boundary.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <climits>
#include <initializer_list>
#include <stdexcept>

using namespace forms_toolkit_test;

namespace {

class ControlsForm : public forms::Form {
public:
    ControlsForm() : Form("frmControls") {}

    forms::Label Label1{*this, "Label1"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::TextBox txtError{Frame1, "txtError"};
    forms::CommandButton cmdGo{*this, "cmdGo"};
    forms::ListBox List1{*this, "List1"};
    forms::ComboBox Combo1{*this, "Combo1"};
    forms::CheckBox Check1{*this, "Check1"};
    forms::PictureBox TrayIcon{*this, "TrayIcon"};
    forms::Timer Timer1{*this, "Timer1"};
    forms::ControlArray<forms::CommandButton> cmdDrive{Frame1, "cmdDrive"};

protected:
    void Design() override {
        SetClientSize(7404, 5748);
        Label1.Move(1035, 135, 5115, 315);
        Label1.SetCaption("An error has ocurred:");
        Label1.SetAlignment(forms::vbCenter);
        Frame1.Move(135, 540, 3480, 3435);
        Frame1.SetCaption("Error Details");
        txtError.Move(135, 270, 3210, 3030);
        txtError.SetMultiLine(true);
        txtError.SetScrollBars(forms::vbVertical);
        txtError.SetLocked(true);
        txtError.SetToolTipText("This is the error which ocurred");
        cmdGo.Move(135, 5130, 1125, 555);
        cmdGo.SetCaption("&Go");
        List1.Move(4000, 48, 2172, 1392);
        List1.SetSorted(true);
        TrayIcon.SetVisible(false);
        for (int i = 0; i < 26; ++i) {
            cmdDrive.Load(i);
            cmdDrive[i].Move(48 + 240 * (i % 3), 144 + 336 * (i / 3), 204, 300);
            cmdDrive[i].SetCaption(QString(QChar('A' + i)));
        }
    }
};

using FormsToolkitControls = ToolkitTest;

QStringList Rows(forms::ListBox& list) {
    QStringList rows;
    for (int i = 0; i < list.ListCount(); ++i) rows << list.List(i);
    return rows;
}

// Each case starts from an empty list, and the expected rows show a case-insensitive comparison by
// character code: an item equal to one already there goes after it ("A" after "a"), "äpfel" sorts
// after "Zebra", and "STRASSE" goes before "straße" because 's' comes before 'ß'.
TEST_F(FormsToolkitControls, SortedListInsertsAfterEqualItemsIgnoringCase) {
    struct Case {
        QStringList added;
        QStringList rows;
    };
    const Case cases[] = {
        {{"b", "A", "c"}, {"A", "b", "c"}},
        {{"B", "a", "b", "A"}, {"a", "A", "B", "b"}},
        {{"straße", "STRASSE", "Zebra", "äpfel"}, {"STRASSE", "straße", "Zebra", "äpfel"}},
    };
    // One form serves every case; the Clear at the top of the loop is what keeps the cases apart.
    ControlsForm form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added.join(",").toStdString());
        form.List1.Clear();
        for (const QString& item : c.added) form.List1.AddItem(item);
        EXPECT_EQ(Rows(form.List1), c.rows);
    }
    // NewIndex tells where the last item went; an explicit index wins over sorting.
    form.List1.Clear();
    // "A" sorts in before "b", so the last item added went to row 0 and NewIndex reads 0.
    for (const char* item : {"b", "A"}) form.List1.AddItem(item);
    EXPECT_EQ(form.List1.NewIndex(), 0);
    // Index 0 places "zz" first even though the list is sorted and "zz" would otherwise sort last.
    form.List1.AddItem("zz", 0);
    EXPECT_EQ(Rows(form.List1), (QStringList{"zz", "A", "b"}));
    // With three rows, index 4 lies past the end, and AddItem raises error 5 rather than
    // appending.
    EXPECT_EQ(ErrorOf([&] { form.List1.AddItem("x", 4); }), 5);
    // TearDown expects no form left loaded, so every test here ends by unloading its form.
    form.Unload();
}

TEST_F(FormsToolkitControls, ListIndexSelectionAndClick) {
    ControlsForm form;
    int clicks = 0;
    form.List1.OnClick = [&] { ++clicks; };
    // The sorted list holds A, b, c, and no row is selected yet.
    for (const char* item : {"b", "A", "c"}) form.List1.AddItem(item);
    EXPECT_EQ(form.List1.ListIndex(), -1);
    EXPECT_EQ(form.List1.Text(), "");
    EXPECT_EQ(clicks, 0) << "adding rows is no click";

    // Setting ListIndex in code raises Click once, unlike adding rows.
    form.List1.SetListIndex(1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.List1.Text(), "b");
    EXPECT_TRUE(form.List1.Selected(1));
    // Ignoring case, "a0" compares greater than "a" but less than "b", so it lands at row 1 and
    // pushes the selected "b" to row 2.
    form.List1.AddItem("a0");  // sorts in before the selection, which follows its row
    EXPECT_EQ(form.List1.Text(), "b");
    EXPECT_EQ(form.List1.ListIndex(), 2);

    // Out of range, ListIndex raises 380, RemoveItem raises 5 and Selected raises 381, while
    // List(9) raises nothing and reads an empty string.
    EXPECT_EQ(ErrorOf([&] { form.List1.SetListIndex(9); }), 380);
    EXPECT_EQ(ErrorOf([&] { form.List1.RemoveItem(9); }), 5);
    EXPECT_EQ(ErrorOf([&] { form.List1.Selected(9); }), 381);
    EXPECT_EQ(form.List1.List(9), "");

    // Removing the selected row leaves nothing selected, and neither this nor the Clear below
    // raises Click.
    form.List1.RemoveItem(2);
    EXPECT_EQ(form.List1.ListIndex(), -1);
    form.List1.Clear();
    EXPECT_EQ(form.List1.ListCount(), 0);
    EXPECT_EQ(clicks, 1);
    form.Unload();
}

// What would take the choice back in a list of many choices keeps it in a list of one:
// the chosen row stays chosen and no Click follows. Another row is chosen as ever.
TEST_F(FormsToolkitControls, ASingleChoiceListKeepsItsRowOnControlClickAndControlSpace) {
    ControlsForm form;
    // The form is shown so that the view has laid out its rows and visualRect gives real positions
    // to click on.
    form.Show();
    for (const char* item : {"a", "b", "c"}) form.List1.AddItem(item);
    auto* view = qobject_cast<QListView*>(form.List1.Widget());
    ASSERT_NE(view, nullptr);
    // The centre of a row's rectangle is in viewport coordinates, which is where the mouse clicks
    // are sent.
    const auto rowCentre = [&](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
    const std::vector<std::pair<const char*, std::function<void()>>> gestures = {
        {"Ctrl+click", [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1)); }},
        {"Ctrl+Space", [&] { QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier); }},
    };
    for (const auto& [name, gesture] : gestures) {
        SCOPED_TRACE(name);
        // Row 1 is selected before the new handler is set, so the Click that SetListIndex raises
        // is not counted.
        form.List1.SetListIndex(1);
        int clicks = 0;
        form.List1.OnClick = [&] { ++clicks; };
        gesture();
        EXPECT_EQ(form.List1.ListIndex(), 1);
        EXPECT_TRUE(form.List1.Selected(1));
        EXPECT_EQ(form.List1.Text(), "b");
        EXPECT_EQ(clicks, 0);
        // The handler captures this iteration's local counter by reference, so it is cleared
        // before that counter goes out of scope.
        form.List1.OnClick = nullptr;
    }
    int clicks = 0;
    form.List1.OnClick = [&] { ++clicks; };
    // A Ctrl+click on a different row moves the single choice to that row and raises one Click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    EXPECT_EQ(form.List1.ListIndex(), 2);
    EXPECT_EQ(form.List1.SelCount(), 1);
    EXPECT_EQ(clicks, 1);

    // A list of many choices still lets Ctrl+click take a row back.
    form.List1.SetMultiSelect(2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
    EXPECT_FALSE(form.List1.Selected(2));
    form.Unload();
}

TEST_F(FormsToolkitControls, AppendItemsAddsAllRowsInOneInsertWithTheirData) {
    ControlsForm form;  // List1 is sorted: appended rows keep the order given
    int clicks = 0;
    form.List1.OnClick = [&] { ++clicks; };
    // "m" is selected and the counter reset, so only a Click raised by AppendItems itself would
    // count.
    form.List1.AddItem("m");
    form.List1.SetListIndex(0);
    clicks = 0;
    auto* widget = static_cast<QListView*>(form.List1.Widget());
    int inserts = 0, changes = 0;
    // The counters show how the model saw the append: one rowsInserted for the whole batch, and no
    // dataChanged, because the item data goes in with the rows.
    QObject::connect(widget->model(), &QAbstractItemModel::rowsInserted, widget, [&] { ++inserts; });
    QObject::connect(widget->model(), &QAbstractItemModel::dataChanged, widget, [&] { ++changes; });
    // Three texts but only two data values: "z" gets 7, "A" gets 8 and "b" falls back to 0. The
    // rows stay in the order given, after "m", with no sorting.
    form.List1.AppendItems({"z", "A", "b"}, {7, 8});
    EXPECT_EQ(inserts, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(Rows(form.List1), (QStringList{"m", "z", "A", "b"}));
    EXPECT_EQ(form.List1.ItemData(1), 7);
    EXPECT_EQ(form.List1.ItemData(2), 8);
    EXPECT_EQ(form.List1.ItemData(3), 0);
    // NewIndex points at the last appended row, which is 3 here.
    EXPECT_EQ(form.List1.NewIndex(), 3);
    EXPECT_EQ(form.List1.Text(), "m");
    EXPECT_EQ(clicks, 0);
    // An empty append adds no rows and raises nothing.
    form.List1.AppendItems({}, {});
    EXPECT_EQ(form.List1.ListCount(), 4);
    form.Unload();
}

// Item data belongs to its row: it moves with the row when rows go in before it, go
// out, or the list is sorted afterwards, and goes with the rows on Clear.
TEST_F(FormsToolkitControls, ItemDataStaysWithItsRow) {
    ControlsForm form;  // List1 is sorted
    // AppendItems does not sort, so the rows are m(1), c(2).
    form.List1.AppendItems({"m", "c"}, {1, 2});
    form.List1.AddItem("a");  // sorted in before both
    // Traced: "a" sorts to row 0, then "x" goes to the explicit index 1, giving a, x, m, c with
    // data 0, 0, 1, 2.
    form.List1.AddItem("x", 1);
    EXPECT_EQ(Rows(form.List1), (QStringList{"a", "x", "m", "c"}));
    form.List1.SetItemData(1, 9);
    EXPECT_EQ(form.List1.ItemData(0), 0);
    EXPECT_EQ(form.List1.ItemData(2), 1);
    EXPECT_EQ(form.List1.ItemData(3), 2);
    // After the row removal the rows are x(9), m(1), c(2), so index 3 is now out of range and
    // raises 381.
    form.List1.RemoveItem(0);
    EXPECT_EQ(form.List1.ItemData(0), 9);
    EXPECT_EQ(form.List1.ItemData(2), 2);
    EXPECT_EQ(ErrorOf([&] { form.List1.ItemData(3); }), 381);
    EXPECT_EQ(ErrorOf([&] { form.List1.SetItemData(-1, 1); }), 381);
    // Sorting again reorders the rows and carries each row's data along: c(2), m(1), x(9).
    form.List1.SetSorted(true);  // sorting again: "c", "m", "x"
    EXPECT_EQ(Rows(form.List1), (QStringList{"c", "m", "x"}));
    EXPECT_EQ(form.List1.ItemData(0), 2);
    EXPECT_EQ(form.List1.ItemData(1), 1);
    EXPECT_EQ(form.List1.ItemData(2), 9);
    form.List1.Clear();
    // A row added after Clear starts with data 0, so no data is left over from the cleared rows.
    form.List1.AddItem("new");
    EXPECT_EQ(form.List1.ItemData(0), 0);
    form.Unload();
    // Rows do not outlive the form's unloading.
    EXPECT_EQ(form.List1.ListCount(), 0);
}

TEST_F(FormsToolkitControls, IntegralHeightKeepsWholeRows) {
    ControlsForm form;
    auto* widget = static_cast<QListView*>(form.List1.Widget());
    // One row is added so that sizeHintForRow(0) has something to measure.
    form.List1.AddItem("row");
    const int row = widget->sizeHintForRow(0);
    const int frame = 2 * widget->frameWidth();
    ASSERT_GT(row, 0);
    int shortened = 0;
    // Each asked height must become the frame plus a whole number of rows, no taller than asked
    // and less than one row shorter. For example, with a row of 17 pixels and a frame of 2, a
    // height of 133 pixels would become 2 + 7 * 17 = 121.
    for (double asked : {1392.0, 2000.0, 3333.0, 4004.0}) {
        SCOPED_TRACE(asked);
        form.List1.SetHeight(asked);
        const double height = form.List1.Height();
        const int pixels = widget->height();
        const int wanted = forms::TwipsToPixelsY(asked);
        EXPECT_EQ((pixels - frame) % row, 0) << "whole rows";
        EXPECT_LE(pixels, wanted);
        EXPECT_GT(pixels + row, wanted) << "no whole row lost";
        // Height reads what the list took: the height asked when it kept it.
        if (pixels == wanted) {
            EXPECT_EQ(height, asked);
        } else {
            ++shortened;
            EXPECT_EQ(height, forms::PixelsToTwipsY(pixels));
        }
    }
    // At least two of the four heights must really be cut, so the loop tests the fit and not only
    // the case where the height is kept.
    EXPECT_GE(shortened, 2);
    // Without IntegralHeight the height is kept as asked and reads back unchanged.
    form.List1.SetIntegralHeight(false);
    form.List1.SetHeight(2000);
    EXPECT_EQ(form.List1.Height(), 2000);
    form.Unload();
}

// The fit measures a row, which loads the font database: a list in a window not yet
// shown keeps the size asked until its size is read or the window shows.
TEST_F(FormsToolkitControls, AHiddenWindowsListTakesWholeRowsWhenReadOrShown) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "read");
        ControlsForm form;
        auto* widget = static_cast<QListView*>(form.List1.Widget());
        form.List1.AddItem("row");
        form.List1.SetHeight(2000);
        const int wanted = forms::TwipsToPixelsY(2000);
        // Before anything is measured, the widget holds exactly the pixel height that was asked.
        EXPECT_EQ(widget->height(), wanted) << "nothing measured yet";
        // Either showing the window or reading Height triggers the whole-row fit. The row and
        // frame are measured only afterwards, for the same reason.
        if (shown) form.Show();
        else form.List1.Height();
        const int row = widget->sizeHintForRow(0);
        const int frame = 2 * widget->frameWidth();
        ASSERT_GT(row, 0);
        EXPECT_LT(widget->height(), wanted);
        EXPECT_EQ((widget->height() - frame) % row, 0) << "whole rows";
        if (shown) {
            // Shown, each change fits at once.
            form.List1.SetHeight(3333);
            EXPECT_EQ((widget->height() - frame) % row, 0);
        }
        form.Unload();
    }
}

// A window's twips were chosen for a font no taller than the desktop's may be: a control
// whose text would be cut grows into the free room beside it, and moves nothing else.
class TallFontForm : public forms::Form {
public:
    TallFontForm() : Form("frmTall") {}

    forms::Label lblNotice{*this, "lblNotice"};
    forms::TextBox txtBelow{*this, "txtBelow"};
    forms::OptionButton optA{*this, "optA"};
    forms::OptionButton optB{*this, "optB"};
    forms::OptionButton optC{*this, "optC"};
    forms::TextBox txtLine{*this, "txtLine"};
    forms::CheckBox chkWide{*this, "chkWide"};
    forms::CommandButton cmdBeside{*this, "cmdBeside"};

protected:
    void Design() override {
        SetClientSize(6000, 4500);
        // Two lines at 12 points need more than 420 twips; the box 30 twips (two
        // pixels) below leaves the rest to the room above.
        lblNotice.Move(300, 300, 4500, 420);
        lblNotice.SetCaption("Nothing is sent from your computer when you check.");
        txtBelow.Move(300, 750, 2400, 375);
        // Option buttons edge to edge: the middle one has no free room at all.
        optA.Move(300, 1500, 3000, 300);
        optB.Move(300, 1800, 3000, 300);
        optC.Move(300, 2100, 3000, 300);
        txtLine.Move(300, 2700, 2400, 285);
        chkWide.Move(300, 3300, 1200, 300);
        chkWide.SetCaption("Disable automatic checking");
        cmdBeside.Move(2400, 3300, 1200, 300);
        // Only these five controls get the 12-point font; txtBelow, chkWide and cmdBeside keep
        // their default font.
        for (forms::WidgetControl* c : std::initializer_list<forms::WidgetControl*>{&lblNotice, &optA, &optB, &optC, &txtLine})
            c->SetFontSize(12);
        optA.SetCaption("No Proxy");
        optB.SetCaption("System Default Proxy");
        optC.SetCaption("Manual Settings");
    }
};

TEST_F(FormsToolkitControls, AControlWhoseTextWouldBeCutGrowsIntoTheFreeRoomAndNothingElseMoves) {
    TallFontForm form;
    form.Show();
    // DoEvents lets the work queued by the first show finish, fitting included, before any
    // geometry is read.
    forms::DoEvents();
    auto pixels = [](double left, double top, double width, double height) {
        return QRect(forms::TwipsToPixelsX(left), forms::TwipsToPixelsY(top), forms::TwipsToPixelsX(width),
                     forms::TwipsToPixelsY(height));
    };
    auto* notice = static_cast<QLabel*>(form.lblNotice.Widget());
    const QRect designed = pixels(300, 300, 4500, 420);
    const QRect label = notice->geometry();
    // The height the caption needs, wrapped at the label's width with no height limit, is compared
    // with the designed 420 twips.
    const QRect lines = notice->fontMetrics().boundingRect(QRect(0, 0, label.width(), INT_MAX), Qt::TextWordWrap,
                                                            notice->text());
    // If the font is not tall enough to need more than 420 twips, the rest of the test proves
    // nothing, so it stops here.
    ASSERT_GT(lines.height(), designed.height()) << "the case needs a taller font";
    EXPECT_GE(label.height(), lines.height()) << "every line of the label shows";
    EXPECT_EQ(label.left(), designed.left());
    EXPECT_EQ(label.width(), designed.width());
    EXPECT_LT(label.top(), designed.top()) << "the room below ran out, so it grew upwards";
    EXPECT_LT(label.bottom(), form.txtBelow.Widget()->y()) << "and covers nothing";
    EXPECT_EQ(form.txtBelow.Widget()->geometry(), pixels(300, 750, 2400, 375)) << "nothing else moves";
    // Code reads the twips it gave.
    EXPECT_EQ(form.lblNotice.Top(), 300);
    EXPECT_EQ(form.lblNotice.Height(), 420);

    // One-line texts: each option gets the height it needs; the middle one takes the
    // pixels it lacks from its neighbours' margins, no more.
    for (forms::OptionButton* option : {&form.optA, &form.optB, &form.optC}) {
        SCOPED_TRACE(option->Name().toStdString());
        QWidget* w = option->Widget();
        EXPECT_GE(w->height(), w->sizeHint().height());
        EXPECT_LE(w->height(), w->sizeHint().height());
        EXPECT_EQ(option->Height(), 300);
    }
    // Without eating into optA, optB may not start higher than halfway down optA.
    EXPECT_GE(form.optB.Widget()->y(), form.optA.Widget()->y() + form.optA.Widget()->height() / 2);
    QWidget* line = form.txtLine.Widget();
    // A single-line box must be tall enough for one line of its font plus its frame above and
    // below.
    EXPECT_GE(line->height(), line->fontMetrics().height() + 2 * line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
    EXPECT_EQ(form.txtLine.Height(), 285);

    // A check box whose caption is wider than the box takes the free room on its right.
    QWidget* check = form.chkWide.Widget();
    // The free room on the right runs from the check box's left edge to the button beside it.
    const int room = form.cmdBeside.Widget()->x() - check->x();
    // The check box grows only as far as its caption needs, and never past the start of the
    // button.
    EXPECT_EQ(check->width(), std::min(check->sizeHint().width(), room));
    EXPECT_GT(check->width(), pixels(0, 0, 1200, 0).width());
    EXPECT_EQ(form.chkWide.Width(), 1200);

    // A text that fits again gives the control back its own size.
    form.lblNotice.SetCaption("Short");
    EXPECT_EQ(notice->geometry(), designed);
    form.chkWide.SetCaption("Off");
    EXPECT_EQ(check->width(), pixels(0, 0, 1200, 0).width());
    form.Unload();
}

TEST_F(FormsToolkitControls, TextReadsBackAsSetUntilTheUserEdits) {
    ControlsForm form;
    int changes = 0;
    form.txtError.OnChange = [&] { ++changes; };
    // The text mixes CR LF, a lone LF and a lone CR, and each must read back unchanged.
    const QString log = "one\r\n\r\ntwo\n\nthree\rfour";
    form.txtError.SetText(log);
    EXPECT_EQ(form.txtError.Text(), log) << "line ends exactly as set";
    // Setting the text raises one Change; setting the same text again raises none.
    EXPECT_EQ(changes, 1);
    form.txtError.SetText(log);
    EXPECT_EQ(changes, 1) << "the same text is no change";

    // Selection counts CR LF as two characters.
    form.txtError.SetSelStart(5);  // the second line end
    form.txtError.SetSelLength(4);
    // Traced: "one" takes positions 0 to 2 and the first CR LF takes 3 and 4, so positions 5 and 6
    // are the second CR LF and 7 and 8 are "tw".
    EXPECT_EQ(form.txtError.SelText(), "\r\ntw");

    // A single-line box becoming multi-line keeps its text.
    form.txtError.SetMultiLine(false);
    form.txtError.SetText("plain");
    form.txtError.SetMultiLine(true);
    EXPECT_EQ(form.txtError.Text(), "plain");
    // Locked, set in Design, survives the MultiLine switch too.
    EXPECT_TRUE(form.txtError.Locked());
    form.Unload();
}

TEST_F(FormsToolkitControls, ArrayElementsShareHandlersAndGrowAtRunTime) {
    ControlsForm form;
    std::vector<int> clicked;
    form.cmdDrive.OnClick = [&](int index) { clicked.push_back(index); };
    // Design loaded indices 0 to 25, so Count is 26 and UBound is 25.
    EXPECT_EQ(form.cmdDrive.Count(), 26);
    EXPECT_EQ(form.cmdDrive.UBound(), 25);
    form.Show();
    // PerformClick and the native button's click both reach the array's single handler, with the
    // element's index.
    form.cmdDrive[5].PerformClick();
    static_cast<QPushButton*>(form.cmdDrive[25].Widget())->click();
    EXPECT_EQ(clicked, (std::vector<int>{5, 25}));
    form.cmdDrive[3].SetEnabled(false);
    form.cmdDrive[3].PerformClick();
    EXPECT_EQ(clicked.size(), 2u) << "a disabled button takes no click";

    // Loading an index already loaded raises 360.
    EXPECT_EQ(ErrorOf([&] { form.cmdDrive.Load(4); }), 360);
    // Indexing an element that is not loaded raises 340, even with the result unused.
    EXPECT_EQ(ErrorOf([&] { form.cmdDrive[26]; }), 340);
    // An element loaded at run time copies element 0: caption "A" and width 204, but it stays
    // hidden.
    form.cmdDrive.Load(26);  // loaded at run time: the lowest element's settings, hidden
    EXPECT_EQ(form.cmdDrive[26].Caption(), "A");
    EXPECT_FALSE(form.cmdDrive[26].Visible());
    EXPECT_EQ(form.cmdDrive[26].Width(), 204);
    form.cmdDrive.Unload(26);
    EXPECT_EQ(ErrorOf([&] { form.cmdDrive.Unload(26); }), 340);

    // Elements are in the form's controls, by name and index.
    EXPECT_EQ(form.FindControl("CMDDRIVE", 7), &form.cmdDrive[7]);
    EXPECT_EQ(form.FindControl("cmdDrive"), nullptr);
    // Reading Count after Unload loads the form again from Design, which is why element 3 is
    // enabled again and a second Unload follows.
    form.Unload();
    // A new load starts from the design again.
    EXPECT_EQ(form.cmdDrive.Count(), 26);
    EXPECT_TRUE(form.cmdDrive[3].Enabled());
    form.Unload();
}

TEST_F(FormsToolkitControls, PropertiesByNameAndUnknownNamesRaise438) {
    ControlsForm form;
    struct Case {
        forms::Control* control;
        const char* property;
        rt::Variant value;
    };
    const Case settable[] = {
        {&form.cmdGo, "Caption", rt::Variant("Run")},
        {&form.cmdGo, "tooltiptext", rt::Variant("Runs the selected task(s).")},
        {&form.Label1, "Caption", rt::Variant("Why is this software free?")},
        {&form.Label1, "Fontname", rt::Variant("MS Sans Serif")},
        {&form.Frame1, "CAPTION", rt::Variant("")},
        {&form.txtError, "Text", rt::Variant("the error")},
        {&form.List1, "ToolTipText", rt::Variant("Double-click a task to run it.")},
        {&form.TrayIcon, "ToolTipText", rt::Variant("tray")},
        {&form.Timer1, "Interval", rt::Variant(int32_t(250))},
        {&form.cmdGo, "Tag", rt::Variant("kept")},
    };
    // Names match regardless of case ("tooltiptext", "CAPTION", "Fontname"), and each value must
    // read back as the string it was set to.
    for (const Case& c : settable) {
        SCOPED_TRACE(c.property);
        c.control->Set(c.property, c.value);
        EXPECT_EQ(c.control->Get(c.property).CStr(), c.value.CStr());
    }
    form.List1.AddItem("x");
    // An indexed property takes its index as the second argument to Get.
    EXPECT_EQ(form.List1.Get("List", 0).CStr(), "x");
    EXPECT_EQ(form.List1.Get("ListCount").CLng(), 1);
    // Left reads the 135 twips given in Design.
    EXPECT_EQ(form.cmdGo.Get("Left").CDbl(), 135);

    // Each of these properties is one the control's type lacks, and both Get and Set raise 438 for
    // it.
    const Case unknown[] = {
        {&form.cmdGo, "Text", {}},       {&form.txtError, "Caption", {}}, {&form.Timer1, "ToolTipText", {}},
        {&form.Timer1, "Fontname", {}},  {&form.TrayIcon, "Caption", {}}, {&form.List1, "Tabs", {}},
        {&form.cmdGo, "NoSuchThing", {}},
    };
    for (const Case& c : unknown) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(ErrorOf([&] { c.control->Get(c.property); }), 438);
        EXPECT_EQ(ErrorOf([&] { c.control->Set(c.property, rt::Variant("x")); }), 438);
    }
    // Design gives this form no caption, so Caption reads the form's name.
    EXPECT_EQ(form.Get("Caption").CStr(), "frmControls");
    form.Set("caption", rt::Variant("Error Reporter"));
    EXPECT_EQ(form.Caption(), "Error Reporter");
    EXPECT_EQ(ErrorOf([&] { form.Get("ToolTipText"); }), 438);
    form.Unload();
}

TEST_F(FormsToolkitControls, ControlsOfTheFormInDeclarationOrder) {
    ControlsForm form;
    const std::vector<forms::Control*> controls = form.Controls();
    // The 9 single controls come first, followed by the 26 array elements, each under the array's
    // name with its own index.
    ASSERT_EQ(controls.size(), 9u + 26u);
    EXPECT_EQ(controls[0]->TypeName(), "Label");
    EXPECT_EQ(controls[1]->TypeName(), "Frame");
    EXPECT_EQ(controls[2]->Name(), "txtError");
    EXPECT_EQ(controls[8]->TypeName(), "Timer");
    EXPECT_EQ(controls[9]->Name(), "cmdDrive");
    EXPECT_EQ(controls[9]->Index(), 0);
    EXPECT_EQ(controls[34]->Index(), 25);
    // A control in a frame lies relative to the frame.
    EXPECT_EQ(form.txtError.Widget()->parentWidget(), form.Frame1.Widget());
    // txtError's 135, 270 twips are measured from the frame's widget, not from the form.
    EXPECT_EQ(form.txtError.Widget()->pos(), QPoint(forms::TwipsToPixelsX(135), forms::TwipsToPixelsY(270)));
    form.Unload();
}

TEST_F(FormsToolkitControls, AnErrorFromAClickIsReportedAndTheProgramGoesOn) {
    ControlsForm form;
    int clicks = 0;
    form.cmdGo.OnClick = [&] {
        ++clicks;
        // Each click fails differently: the first raises run-time error 13, the second throws a
        // plain C++ exception, and the third succeeds.
        if (clicks == 1) rt::Raise(13);
        if (clicks == 2) throw std::runtime_error("broken");
    };
    form.Show();
    auto* button = static_cast<QPushButton*>(form.cmdGo.Widget());
    button->click();
    button->click();
    button->click();
    EXPECT_EQ(clicks, 3);
    // Both failures reach the fixture's unhandled-error handler. The C++ exception is reported as
    // number 51 with its what() as the description.
    ASSERT_EQ(unhandled.size(), 2u);
    EXPECT_EQ(unhandled[0].number, 13);
    EXPECT_EQ(unhandled[0].where, "frmControls.cmdGo_Click");
    EXPECT_EQ(unhandled[1].number, 51);
    EXPECT_EQ(unhandled[1].description, "broken");
    // Only two message boxes appear, both recorded by the fixture. The box for error 13 uses the
    // standard run-time error prompt, the critical icon and the application's title.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Prompt, "Run-time error '13':\n\nType mismatch");
    EXPECT_EQ(boxes[0].Icon(), forms::vbCritical);
    EXPECT_EQ(boxes[0].Title, rt::App().Title);
    // The errors leave the form loaded, and the third click still ran.
    EXPECT_TRUE(form.IsLoaded());
    form.Unload();
}

TEST_F(FormsToolkitControls, ErrorsOfHandlersCalledFromCodeReachTheCaller) {
    // Form_Load runs inside the code that touched the form, so its error goes there.
    class FailingLoad : public forms::Form {
    public:
        FailingLoad() : Form("frmFailing") {}

    protected:
        void Form_Load() override { rt::Raise(75); }
    } form;
    // The error raised in Form_Load surfaces from Show to the caller, so the unhandled-error
    // handler sees nothing.
    EXPECT_EQ(ErrorOf([&] { form.Show(); }), 75);
    EXPECT_TRUE(unhandled.empty());
    form.Unload();
}

TEST_F(FormsToolkitControls, LabelLinkClicksAndShowsAccessKeysWithoutAmpersand) {
    ControlsForm form;
    int clicks = 0;
    form.Label1.OnClick = [&] { ++clicks; };
    form.Label1.SetForeColor(forms::vbBlue);
    form.Label1.SetFontUnderline(true);
    // "&&" shows as a literal "&", and the single "&" marks an access key and is not shown.
    // Caption still reads back the text as it was set.
    form.Label1.SetCaption("Save && &Exit");
    auto* label = static_cast<QLabel*>(form.Label1.Widget());
    EXPECT_EQ(label->text(), "Save & Exit");
    EXPECT_EQ(form.Label1.Caption(), "Save && &Exit");
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(label->font().underline());
    form.Label1.PerformClick();
    EXPECT_EQ(clicks, 1);
    form.Unload();
}

TEST_F(FormsToolkitControls, PictureBoxTakesSyntheticMouseMovesWhileInvisible) {
    ControlsForm form;
    std::vector<float> xs;
    form.TrayIcon.OnMouseMove = [&](int, int, float x, float) { xs.push_back(x); };
    // 513 pixels at 15 twips each give an x of 7695, delivered even though the picture box is
    // hidden.
    form.TrayIcon.SendMouseMove(0, 0, 513 * 15.0f, 0);
    EXPECT_FALSE(form.TrayIcon.Visible());
    EXPECT_EQ(xs, std::vector<float>{7695.0f});

    // Real mouse events: button, shift keys and twips inside the border; a release
    // inside is a click.
    std::vector<QString> events;
    form.TrayIcon.OnMouseDown = [&](int button, int shift, float x, float y) {
        events.push_back(QStringLiteral("down %1 %2 %3 %4").arg(button).arg(shift).arg(x).arg(y));
    };
    form.TrayIcon.OnMouseUp = [&](int button, int, float, float) { events.push_back(QStringLiteral("up %1").arg(button)); };
    form.TrayIcon.OnClick = [&] { events.push_back("click"); };
    // The 600-twip square gives the picture a size large enough for a press at pixel 12, 7 to land
    // inside it.
    form.TrayIcon.Move(0, 0, 600, 600);
    QWidget* picture = form.TrayIcon.Widget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 7), picture->mapToGlobal(QPointF(12, 7)), Qt::RightButton,
                      Qt::RightButton, Qt::ShiftModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(12, 7), picture->mapToGlobal(QPointF(12, 7)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    QApplication::sendEvent(picture, &release);
    // The expected down position is the pressed pixel less two pixels on each axis, converted to
    // twips. Button 2 is the right button and shift 1 is the Shift key. The up event reports the
    // left button carried by the release.
    const QString down = QStringLiteral("down 2 1 %1 %2").arg(forms::PixelsToTwipsX(10)).arg(forms::PixelsToTwipsY(5));
    EXPECT_EQ(events, (std::vector<QString>{down, "up 1", "click"}));

    // The drawing persists in its image.
    form.TrayIcon.SetBorderStyle(0);
    form.TrayIcon.Move(0, 0, 300, 300);
    // A filled box from 0, 0 to 150, 150 twips covers pixel 5, 5.
    form.TrayIcon.Line(0, 0, 150, 150, forms::vbRed, forms::vbBoxFilled);
    EXPECT_EQ(form.TrayIcon.Image().pixelColor(5, 5), QColor(255, 0, 0));
    form.TrayIcon.Cls();
    // Cls leaves the image transparent, not filled with a background colour.
    EXPECT_EQ(form.TrayIcon.Image().pixelColor(5, 5).alpha(), 0);
    form.Unload();
}

TEST_F(FormsToolkitControls, TimerTicksWhileEnabledAndStopsWithItsForm) {
    ControlsForm form;
    int ticks = 0;
    form.Timer1.OnTimer = [&] { ++ticks; };
    // Two ticks at a 5 ms interval show that the timer runs.
    form.Timer1.SetInterval(5);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 2; }));
    form.Timer1.SetEnabled(false);
    const int stopped = ticks;
    // A condition that never holds simply pumps events for 30 ms, time in which a running timer
    // would tick.
    WaitFor([] { return false; }, 30);
    EXPECT_EQ(ticks, stopped);
    // The timer is enabled again so that the check below shows Unload, not Enabled, stopping it.
    form.Timer1.SetEnabled(true);
    form.Unload();
    const int unloaded = ticks;
    WaitFor([] { return false; }, 30);
    EXPECT_EQ(ticks, unloaded);
}

TEST_F(FormsToolkitControls, ComboAndCheckBoxRaiseClickOnChange) {
    ControlsForm form;
    int comboClicks = 0, checkClicks = 0;
    form.Combo1.OnClick = [&] { ++comboClicks; };
    form.Check1.OnClick = [&] { ++checkClicks; };
    // In the dropdown-list style, Text can only name an existing item; "none" raises 383.
    form.Combo1.SetStyle(forms::vbComboDropdownList);
    form.Combo1.AddItem("first");
    form.Combo1.AddItem("second");
    EXPECT_EQ(form.Combo1.ListIndex(), -1) << "adding is no choice";
    form.Combo1.SetText("second");
    EXPECT_EQ(form.Combo1.ListIndex(), 1);
    EXPECT_EQ(ErrorOf([&] { form.Combo1.SetText("none"); }), 383);
    form.Check1.SetValue(forms::vbChecked);
    EXPECT_EQ(form.Check1.Value(), forms::vbChecked);
    // Choosing through SetText raises one combo Click, and SetValue raises one check box Click.
    // Adding items raised none.
    EXPECT_EQ(comboClicks, 1);
    EXPECT_EQ(checkClicks, 1);
    form.Unload();
}

}  // namespace

TEST_F(FormsToolkitControls, AClickIntoAMultiLineBoxReachesItsHandlers) {
    ControlsForm form;
    form.Show();
    int clicks = 0;
    float downX = -1;
    form.txtError.OnClick = [&] { ++clicks; };
    form.txtError.OnMouseDown = [&](int, int, float x, float) { downX = x; };
    // The press lands on the box's viewport, a child of the box's own widget.
    auto* box = qobject_cast<QAbstractScrollArea*>(form.txtError.Widget());
    ASSERT_NE(box, nullptr);
    QWidget* viewport = box->viewport();
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
    EXPECT_EQ(clicks, 1);
    // downX starts at -1, so a positive value shows the mouse-down handler ran with a position
    // taken from the box.
    EXPECT_GT(downX, 0) << "the position is measured from the box, not lost";
    form.Unload();
}
