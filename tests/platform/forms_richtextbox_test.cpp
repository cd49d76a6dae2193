// The rich-text box: line ends, selection counted in characters of Text, colours of
// ranges, one edit block for many changes, and the box reached by name.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace forms_toolkit_test;

namespace {

// A small form holding one rich-text box and one button; each test builds its own and unloads it
// at the end.
class RichForm : public forms::Form {
public:
    RichForm() : Form("frmRich") {}
    forms::RichTextBox txtMain{*this, "txtMain"};
    forms::CommandButton cmdOK{*this, "cmdOK"};

protected:
    void Design() override {
        SetClientSize(6000, 4000);
        // The box spans 120 to 3120 down, and the button starts at 3300, so the two don't overlap
        // inside the 4000-high client area.
        txtMain.Move(120, 120, 5000, 3000);
        cmdOK.Move(120, 3300, 1200, 400);
    }
};

using FormsRichTextBox = ToolkitTest;

// qobject_cast yields null if the box's widget is not a QTextEdit; callers dereference the result
// unchecked, so these tests rely on it being one.
QTextEdit* EditOf(forms::RichTextBox& box) { return qobject_cast<QTextEdit*>(box.Widget()); }

// The colour number of each character of the editor's text, "." for the default colour.
QString ColoursOf(forms::RichTextBox& box, const QMap<int32_t, QChar>& names) {
    // The result is one letter for each character of the editor's document, with the blocks joined
    // by '|'; the tests compare the whole string.
    QString out;
    const QTextDocument* doc = EditOf(box)->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of characters that share one format, so each fragment adds its
        // length in a single letter; "red blue\r\nplain" with two coloured words gives
        // "RRR.BBBB|.....".
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QChar c = QLatin1Char('.');
            // Only a foreground set on the text counts; text with none shows '.', even though it
            // displays in the box's colour, and a colour missing from `names` shows '?'.
            if (f.charFormat().hasProperty(QTextFormat::ForegroundBrush))
                c = names.value(forms::NumberFromColor(f.charFormat().foreground().color()), QLatin1Char('?'));
            out += QString(f.length(), c);
        }
        // The '|' goes between blocks only, so the editor's line break is one mark here, not the
        // two characters of CR LF.
        if (block.next().isValid()) out += QLatin1Char('|');
    }
    return out;
}

TEST_F(FormsRichTextBox, TextReadsWithCrLfWhateverLineEndsItWasGiven) {
    RichForm form;
    form.txtMain.SetText("one\r\ntwo\nthree\rfour");
    // CR LF, a lone LF and a lone CR each become one paragraph break, so there are four blocks,
    // and Text joins them with CR LF.
    EXPECT_EQ(form.txtMain.Text(), "one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(EditOf(form.txtMain)->document()->blockCount(), 4);
    // A Unicode line separator inside a block is also read back as CR LF.
    form.txtMain.SetText(QStringLiteral("a") + QChar(QChar::LineSeparator) + QStringLiteral("b"));
    EXPECT_EQ(form.txtMain.Text(), "a\r\nb");
    form.Unload();
}

TEST_F(FormsRichTextBox, SelectionCountsCrLfAsTwoCharacters) {
    RichForm form;
    form.txtMain.SetText("one\r\ntwo\r\n\r\nfour");
    struct Case {
        int start, length;
        int readStart, readLength;
        int editorStart, editorEnd;
    };
    // Text counts CR LF as two characters and the editor counts a break as one position. "two" is
    // at 5 in Text but at 4 in the editor. The whole text is 3+2+3+2+2+4 = 16 characters but 13
    // positions, because three breaks each lose one. A start of 4 falls between CR and LF and
    // reads back as 3.
    const Case cases[] = {
        {0, 3, 0, 3, 0, 3},      // "one"
        {5, 3, 5, 3, 4, 7},      // "two"
        {3, 2, 3, 2, 3, 4},      // the line end: both characters
        {4, 0, 3, 0, 3, 3},      // between CR and LF: the end of the line
        {0, 16, 0, 16, 0, 13},   // everything
        {10, 2, 10, 2, 8, 9},    // the empty line's end
        {12, 99, 12, 4, 9, 13},  // a length past the end stops there
        {99, 0, 16, 0, 13, 13},  // a start past the end is the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        form.txtMain.SetSelStart(c.start);
        form.txtMain.SetSelLength(c.length);
        EXPECT_EQ(form.txtMain.SelStart(), c.readStart);
        EXPECT_EQ(form.txtMain.SelLength(), c.readLength);
        const QTextCursor cursor = EditOf(form.txtMain)->textCursor();
        EXPECT_EQ(cursor.selectionStart(), c.editorStart);
        EXPECT_EQ(cursor.selectionEnd(), c.editorEnd);
    }
    // A negative start or length is not clamped like values past the end; it raises error 380.
    EXPECT_EQ(ErrorOf([&] { form.txtMain.SetSelStart(-1); }), 380);
    EXPECT_EQ(ErrorOf([&] { form.txtMain.SetSelLength(-1); }), 380);
    form.Unload();
}

TEST_F(FormsRichTextBox, RangesTakeColoursAndReadThemBack) {
    RichForm form;
    const QMap<int32_t, QChar> names{{forms::vbRed, 'R'}, {forms::vbBlue, 'B'}, {forms::vbBlack, 'K'}};
    form.txtMain.SetText("red blue\r\nplain");
    form.txtMain.SetSelStart(0);
    form.txtMain.SetSelLength(3);
    form.txtMain.SetSelColor(forms::vbRed);
    form.txtMain.SetSelStart(4);
    form.txtMain.SetSelLength(4);
    form.txtMain.SetSelColor(forms::vbBlue);
    EXPECT_EQ(ColoursOf(form.txtMain, names), "RRR.BBBB|.....");

    // The selection is still 4..8 after the second colour, so it reads as blue.
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbBlue);
    form.txtMain.SetSelStart(0);
    form.txtMain.SetSelLength(2);
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbRed);
    form.txtMain.SetSelLength(5);  // red and uncoloured: no one colour
    EXPECT_TRUE(form.txtMain.SelColor().IsNull());
    // Index 10 is the 'p' of "plain", after "red blue" (8) and CR LF (2), and it sits at editor
    // position 9.
    form.txtMain.SetSelStart(10);  // uncoloured text has the box's colour
    form.txtMain.SetSelLength(5);
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbWindowText);

    // The whole text in one colour clears the marks.
    form.txtMain.SetSelStart(0);
    // Text().size() is 15, which counts CR LF as two, and that is the unit SelLength takes; it
    // covers all 14 editor positions.
    form.txtMain.SetSelLength(static_cast<int>(form.txtMain.Text().size()));
    form.txtMain.SetSelColor(forms::vbBlack);
    EXPECT_EQ(ColoursOf(form.txtMain, names), "KKKKKKKK|KKKKK");
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbBlack);
    form.Unload();
}

TEST_F(FormsRichTextBox, ColourWithoutSelectionIsWhatIsTypedNext) {
    RichForm form;
    const QMap<int32_t, QChar> names{{forms::vbRed, 'R'}};
    form.txtMain.SetText("ab");
    form.txtMain.SetSelStart(1);
    // With nothing selected, the colour goes to the caret's format at position 1, so SelColor
    // reads it back and typing there takes it, while 'a' and 'b' keep no colour.
    form.txtMain.SetSelColor(forms::vbRed);
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbRed);
    EditOf(form.txtMain)->insertPlainText("xy");
    EXPECT_EQ(form.txtMain.Text(), "axyb");
    EXPECT_EQ(ColoursOf(form.txtMain, names), ".RR.");
    form.Unload();
}

TEST_F(FormsRichTextBox, AnEditIsOneUndoStepAndMovesTheCaretAtItsEnd) {
    RichForm form;
    const QMap<int32_t, QChar> names{{forms::vbRed, 'R'}, {forms::vbBlack, 'K'}};
    form.txtMain.SetText("one two three");
    form.txtMain.SetSelStart(2);
    QTextDocument* doc = EditOf(form.txtMain)->document();
    // SetText leaves no undo history, so the single undo at 163 can be checked against an empty
    // history.
    ASSERT_FALSE(doc->isUndoAvailable());  // new text starts a new history

    // Inside an edit, selection changes go to a selection the edit keeps, and the editor's caret
    // stays at 2 until the outermost EndEdit, as 157 and 158 check.
    form.txtMain.BeginEdit();
    form.txtMain.SetSelStart(0);
    form.txtMain.SetSelLength(13);
    form.txtMain.SetSelColor(forms::vbBlack);
    form.txtMain.BeginEdit();  // nested: still the same edit
    for (int start : {0, 8}) {
        form.txtMain.SetSelStart(start);
        form.txtMain.SetSelLength(start == 0 ? 3 : 5);
        form.txtMain.SetSelColor(forms::vbRed);
    }
    // This ends only the nested begin; the edit stays open.
    form.txtMain.EndEdit();
    form.txtMain.SetSelStart(5);
    EXPECT_EQ(form.txtMain.SelStart(), 5);  // the edit's own selection
    EXPECT_EQ(EditOf(form.txtMain)->textCursor().position(), 2);  // the box's is untouched yet
    // The outermost end moves the caret to the edit's selection. The text has no line ends, so
    // Text index 5 is editor position 5.
    form.txtMain.EndEdit();

    EXPECT_EQ(EditOf(form.txtMain)->textCursor().position(), 5);
    // Black covers all 13 characters first; then "one" (0..3) and "three" (8..13) are made red
    // over it.
    EXPECT_EQ(ColoursOf(form.txtMain, names), "RRRKKKKKRRRRR");
    doc->undo();  // one step takes back every change of the edit
    EXPECT_EQ(ColoursOf(form.txtMain, names), ".............");
    EXPECT_FALSE(doc->isUndoAvailable());
    form.txtMain.EndEdit();  // an end without a beginning does nothing

    // New text inside an edit: the edit goes on with the new text.
    form.txtMain.BeginEdit();
    form.txtMain.SetText("abc def");
    form.txtMain.SetSelStart(4);
    form.txtMain.SetSelLength(3);
    form.txtMain.SetSelColor(forms::vbRed);
    form.txtMain.EndEdit();
    EXPECT_EQ(ColoursOf(form.txtMain, names), "....RRR");
    // The undo takes away only the red; it doesn't bring back "one two three", and no step is left
    // after it, so the new text replaced the history.
    doc->undo();
    EXPECT_EQ(ColoursOf(form.txtMain, names), ".......");
    EXPECT_FALSE(doc->isUndoAvailable());
    form.txtMain.SetText("typed later");  // the document takes changes as usual again
    EXPECT_EQ(form.txtMain.Text(), "typed later");
    EditOf(form.txtMain)->insertPlainText("!");
    // Outside an edit, typed text adds an undo step as usual.
    EXPECT_TRUE(doc->isUndoAvailable());
    form.Unload();
}

TEST_F(FormsRichTextBox, ReachedByNameWithFocusAndWindowNumber) {
    RichForm form;
    form.Show();
    // The box is driven through the generic control interface, where properties are read and set
    // by their names.
    forms::WidgetControl& box = form.txtMain;
    EXPECT_EQ(box.TypeName(), "RichTextBox");
    box.Set("Text", QStringLiteral("alpha beta"));
    box.Set("SelStart", 6);
    box.Set("SelLength", 4);
    box.Set("SelColor", forms::vbRed);
    EXPECT_EQ(box.Get("Text").CStr(), "alpha beta");
    EXPECT_EQ(box.Get("SelStart").CLng(), 6);
    EXPECT_EQ(box.Get("SelLength").CLng(), 4);
    EXPECT_EQ(box.Get("SelColor").CLng(), forms::vbRed);
    // The form was shown, so the box has a window, and its number is not 0.
    EXPECT_NE(box.Get("hWnd").CLng(), 0);
    // Focus goes to the button first so that SetFocus has a change to make; WaitFor is used
    // because focus arrives through the event loop.
    form.cmdOK.SetFocus();
    box.SetFocus();
    EXPECT_TRUE(WaitFor([&] { return EditOf(form.txtMain)->hasFocus(); }));
    // A property name the box does not have raises error 438.
    EXPECT_EQ(ErrorOf([&] { box.Get("Locked"); }), 438);
    form.Unload();
}

TEST_F(FormsRichTextBox, TypedLineEndsArePlainParagraphs) {
    RichForm form;
    form.Show();
    QTextEdit* edit = EditOf(form.txtMain);
    edit->setFocus();
    auto type = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(edit, &press);
    };
    type(Qt::Key_A, Qt::NoModifier, "a");
    // Shift+Return in a QTextEdit inserts a line separator, and Return starts a paragraph; both
    // read back as CR LF, and there are three blocks.
    type(Qt::Key_Return, Qt::ShiftModifier, "\r");
    type(Qt::Key_B, Qt::NoModifier, "b");
    type(Qt::Key_Return, Qt::NoModifier, "\r");
    type(Qt::Key_C, Qt::NoModifier, "c");
    EXPECT_EQ(form.txtMain.Text(), "a\r\nb\r\nc");
    EXPECT_EQ(edit->document()->blockCount(), 3);
    // Text index 6 comes after "a\r\nb\r\n" (3+3 characters), which is editor position 4: a,
    // break, b, break.
    form.txtMain.SetSelStart(6);  // before "c"
    EXPECT_EQ(edit->textCursor().position(), 4);
    form.Unload();
}

}  // namespace
