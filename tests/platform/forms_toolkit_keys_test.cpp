// Key events of controls and a form's key preview.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

using forms_toolkit_test::ToolkitTest;

namespace {

class KeysForm : public forms::Form {
public:
    KeysForm() : Form("frmKeys") {}
    forms::TextBox Text1{*this, "Text1"};
    forms::ControlArray<forms::TextBox> Boxes{*this, "Boxes"};
    forms::FormKeys keys{*this};

protected:
    void Design() override {
        SetClientSize(3000, 1500);
        Text1.Move(100, 100, 1500, 300);
        Boxes.Load(0);
        Boxes[0].Move(100, 600, 1500, 300);
    }
};

class FormsToolkitKeys : public ToolkitTest {};

TEST_F(FormsToolkitKeys, PreviewSeesEachKeyFirstAndZeroKeepsItFromTheControl) {
    KeysForm form;
    std::vector<std::string> order;
    form.keys.KeyPreview = true;
    form.keys.OnKeyDown = [&](int& code, int) { order.push_back("form down " + std::to_string(code)); };
    form.keys.OnKeyPress = [&](int& ascii) {
        order.push_back("form press " + std::to_string(ascii));
        if (ascii == 'x') ascii = 0;      // dropped
        if (ascii == 'a') ascii = 'B';    // typed as another character
    };
    form.keys.OnKeyUp = [&](int& code, int) { order.push_back("form up " + std::to_string(code)); };
    form.Text1.OnKeyDown = [&](int& code, int) { order.push_back("box down " + std::to_string(code)); };
    form.Text1.OnKeyPress = [&](int& ascii) { order.push_back("box press " + std::to_string(ascii)); };
    form.Text1.OnKeyUp = [&](int& code, int) { order.push_back("box up " + std::to_string(code)); };
    QWidget* box = form.Text1.Widget();

    QTest::keyClick(box, 'q');
    EXPECT_EQ(order, (std::vector<std::string>{"form down 81", "box down 81", "form press 113", "box press 113",
                                               "form up 81", "box up 81"}));
    order.clear();
    QTest::keyClick(box, 'x');
    QTest::keyClick(box, 'a');
    EXPECT_EQ(form.Text1.Text(), "qB");
    QTest::keyClick(box, Qt::Key_F10);
    EXPECT_EQ(order.back(), "box up 121");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_NE(std::find(order.begin(), order.end(), "form press 13"), order.end());

    // Without the preview the form sees nothing.
    form.keys.KeyPreview = false;
    order.clear();
    QTest::keyClick(box, 'z');
    EXPECT_EQ(order, (std::vector<std::string>{"box down 90", "box press 122", "box up 90"}));
    form.Unload();
}

TEST_F(FormsToolkitKeys, ArrayElementsShareTheArraysKeyHandlers) {
    KeysForm form;
    std::vector<int> seen;
    form.Boxes.OnKeyPress = [&](int index, int& ascii) {
        seen.push_back(index);
        if (ascii < '0' || ascii > '9') ascii = 0;
    };
    QTest::keyClicks(form.Boxes[0].Widget(), "1a2");
    EXPECT_EQ(form.Boxes[0].Text(), "12");
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0}));
    form.Unload();
}

// Types each character as a keyboard layout or input method delivers it: the key is the
// character's code, the text the character (QTest::keyClicks keeps Latin-1 only).
void typeCharacters(QWidget* widget, const QString& text) {
    for (const uint point : text.toUcs4()) {
        const char32_t c = point;
        QTest::sendKeyEvent(QTest::Click, widget, static_cast<Qt::Key>(point), QString::fromUcs4(&c, 1),
                            Qt::NoModifier);
    }
}

TEST_F(FormsToolkitKeys, CharactersWithoutAnAnsiCodeRaiseKeyPressToo) {
    KeysForm form;
    std::vector<int> seen;
    form.Boxes.OnKeyPress = [&](int, int& ascii) {
        seen.push_back(ascii);
        if (ascii < '0' || ascii > '9') ascii = 0;
    };
    // Full-width and Arabic-Indic digits, a letter outside the code page, one beyond the
    // 16-bit range, and the typographic apostrophe, which the code page has (146).
    typeCharacters(form.Boxes[0].Widget(), QString::fromUtf8("\uff10\uff14\u0660\u0665\u0105\U0001F600\u20197"));
    EXPECT_EQ(form.Boxes[0].Text(), "7");
    EXPECT_EQ(seen, (std::vector<int>{0xFF10, 0xFF14, 0x660, 0x665, 0x105, 0x1F600, 146, '7'}));

    // A handler that leaves the code alone lets the character in as typed; one that
    // replaces it types the replacement.
    form.Text1.OnKeyPress = [&](int& ascii) {
        if (ascii == 0x105) ascii = 0x104;
    };
    typeCharacters(form.Text1.Widget(), QString::fromUtf8("\uff10\u0105\U0001F600"));
    EXPECT_EQ(form.Text1.Text(), QString::fromUtf8("\uff10\u0104\U0001F600"));
    form.Unload();
}

TEST_F(FormsToolkitKeys, TextAnInputMethodCommitsRaisesKeyPressForEachCharacter) {
    KeysForm form;
    std::vector<int> seen;
    form.Boxes.OnKeyPress = [&](int, int& ascii) {
        seen.push_back(ascii);
        if (ascii == 'a') ascii = 'b';
        else if (ascii < '0' || ascii > '9') ascii = 0;
    };
    QWidget* box = form.Boxes[0].Widget();
    box->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\uff10\uff145a\u0665"));
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(form.Boxes[0].Text(), "5b");
    EXPECT_EQ(seen, (std::vector<int>{0xFF10, 0xFF14, '5', 'a', 0x665}));

    // Without a handler the text goes in as committed.
    QInputMethodEvent plain;
    plain.setCommitString(QString::fromUtf8("\uff10\u00e9"));
    QApplication::sendEvent(form.Text1.Widget(), &plain);
    EXPECT_EQ(form.Text1.Text(), QString::fromUtf8("\uff10\u00e9"));
    form.Unload();
}

TEST_F(FormsToolkitKeys, FocusHandlersRunAfterTheWidgetsOwnFocusChange) {
    KeysForm form;
    form.Show();
    form.Window()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return form.Window()->isActiveWindow(); }));
    form.Text1.SetText("13");
    form.Boxes[0].SetText("xy");
    // GotFocus selects the whole text, LostFocus sends the focus back: a line edit
    // drops its selection as it loses the focus, which must not undo the handler's.
    form.Text1.OnGotFocus = [&] {
        form.Text1.SetSelStart(0);
        form.Text1.SetSelLength(2);
    };
    bool sendBack = true;
    form.Text1.OnLostFocus = [&] {
        if (sendBack) form.Text1.SetFocus();
    };
    form.Text1.SetFocus();
    form.Boxes[0].SetFocus();
    EXPECT_EQ(QApplication::focusWidget(), form.Text1.Widget());
    EXPECT_EQ(form.Text1.SelLength(), 2);
    sendBack = false;
    form.Unload();
}

}  // namespace
