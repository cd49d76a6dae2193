// Key events of controls and a form's key preview.
#include "tests/platform/forms_toolkit_fixture.h"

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
