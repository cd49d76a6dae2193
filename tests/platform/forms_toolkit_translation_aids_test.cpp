// What window translation needs of the toolkit beyond properties by name: the text a
// text box was designed with, and the installed font families.
#include "tests/platform/forms_toolkit_fixture.h"

#include <QFontDatabase>
#include <QLineEdit>

using namespace forms_toolkit_test;

namespace {

class LoginForm : public forms::Form {
public:
    LoginForm() : Form("frmLogin") {}

    forms::TextBox txtUser{*this, "txtUser"};
    forms::TextBox txtNote{*this, "txtNote"};
    forms::TextBox txtEmpty{*this, "txtEmpty"};
    QString fillUser;  // what Form_Load puts in txtUser

protected:
    void Design() override {
        txtUser.SetText("User name");
        txtNote.SetText("Notes");
        txtNote.SetText("Your notes");  // the last setting of the design counts
    }
    void Form_Load() override {
        if (!fillUser.isEmpty()) txtUser.SetText(fillUser);
    }
};

using FormsToolkitTranslationAids = ToolkitTest;

TEST_F(FormsToolkitTranslationAids, DesignTextIsWhatTheDesignSetAndOutlivesCodeAndUserEdits) {
    LoginForm form;
    form.fillUser = "alice";
    EXPECT_EQ(form.txtUser.DesignText(), "User name");
    EXPECT_EQ(form.txtUser.Text(), "alice") << "filled by the load handler";
    EXPECT_EQ(form.txtNote.DesignText(), "Your notes");
    EXPECT_EQ(form.txtEmpty.DesignText(), "");
    EXPECT_EQ(form.txtNote.Get("designtext").CStr(), "Your notes") << "by name too";

    // The user types into a box: its design stays.
    auto* edit = qobject_cast<QLineEdit*>(form.txtNote.Widget());
    ASSERT_NE(edit, nullptr);
    edit->setText("typed");
    EXPECT_EQ(form.txtNote.Text(), "typed");
    EXPECT_EQ(form.txtNote.DesignText(), "Your notes");

    // Rewriting the design in place, by call or by name.
    form.txtEmpty.SetText("Leer");
    form.txtEmpty.SetDesignText("Leer");
    EXPECT_EQ(form.txtEmpty.DesignText(), "Leer");
    form.txtNote.Set("DesignText", rt::Variant(QStringLiteral("Notizen")));
    EXPECT_EQ(form.txtNote.DesignText(), "Notizen");

    // The next load starts from the design again.
    form.Unload();
    form.fillUser.clear();
    EXPECT_EQ(form.txtNote.DesignText(), "Your notes");
    EXPECT_EQ(form.txtEmpty.DesignText(), "");
    EXPECT_EQ(form.txtUser.Text(), form.txtUser.DesignText());
    form.Unload();
}

TEST_F(FormsToolkitTranslationAids, ScreenFontsAreTheInstalledFamiliesByIndex) {
    forms::ScreenObject& screen = forms::Screen();
    const QStringList families = QFontDatabase::families();
    ASSERT_EQ(screen.FontCount(), families.size());
    for (int i = 0; i < screen.FontCount(); ++i) EXPECT_EQ(screen.Fonts(i), families.at(i));
    EXPECT_EQ(testing_support::ErrorOf([&] { screen.Fonts(-1); }), 9);
    EXPECT_EQ(testing_support::ErrorOf([&] { screen.Fonts(screen.FontCount()); }), 9);
}

}  // namespace
