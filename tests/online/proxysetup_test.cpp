// The proxy setup dialog, on the offscreen platform.
#include "online/onlinefw.h"
#include "online/proxysetup.h"
#include "online/scrambler.h"
#include "tests/online/onlinetest.h"
#include "tests/support/layoutcheck.h"

#include <gtest/gtest.h>

using namespace online_test;

namespace {

class ProxyDialogTest : public OnlineTest {
protected:
    void TearDown() override {
        if (dialog) dialog->Unload();
        dialog.reset();
        forms::SetModalSeam({});
        OnlineTest::TearDown();
    }
    fSHAREDProxy& Open() {
        dialog = std::make_unique<fSHAREDProxy>();
        dialog->Show();
        return *dialog;
    }
    void Store(const rt::Variant& type, const QString& password) {
        settings().sSet("ProxyType", type);
        settings().sSet("ProxyServer", QStringLiteral("proxy.lan"));
        settings().sSet("ProxyPort", QStringLiteral("3128"));
        settings().sSet("ProxyUser", QStringLiteral("me"));
        settings().sSet("ProxyPwd", modFW::Encrypt().Encrypt(password));
    }
    static QString Key(const char* name) { return settings().sGet(name, QStringLiteral("<absent>")).CStr(); }
    QStringList Keys() const {
        return {Key("ProxyType"), Key("ProxyServer"), Key("ProxyPort"), Key("ProxyUser"), Key("ProxyPwd")};
    }

    std::unique_ptr<fSHAREDProxy> dialog;
};

TEST_F(ProxyDialogTest, TheDialogHasItsControlsAndTexts) {
    fSHAREDProxy& d = Open();
    EXPECT_EQ(d.Caption(), "Proxy Setup");
    EXPECT_EQ(d.Frame1.Caption(), "Proxy Settings");
    EXPECT_EQ(d.optNoProxy.Caption(), "No Proxy");
    EXPECT_EQ(d.optDefault.Caption(), "System Default Proxy");
    EXPECT_EQ(d.optNamed.Caption(), "Manual Settings");
    EXPECT_EQ(d.optNoProxy.ToolTipText(), "Switches off the proxy");
    EXPECT_EQ(d.optDefault.ToolTipText(), "Uses the system's proxy settings");
    EXPECT_EQ(d.optNamed.ToolTipText(), "Allows you to specify proxy settings manually");
    EXPECT_EQ(d.Label5.Caption(), "Enter Again:");
    EXPECT_EQ(d.Label5.Alignment(), forms::vbRightJustify);
    EXPECT_EQ(d.txtPassword.PasswordChar(), "*");
    EXPECT_EQ(d.txtPassword2.PasswordChar(), "*");
    EXPECT_EQ(d.cmdOK.Caption(), "OK");
    EXPECT_TRUE(d.cmdHelp.FontBold());
    EXPECT_FALSE(d.cmdOK.Default());
    EXPECT_FALSE(d.cmdCancel.Cancel());
    EXPECT_EQ(d.txtPassword.Left(), 1440);
    fSHAREDProxy designed;  // as designed, before a window manager frames it
    EXPECT_EQ(designed.ScaleWidth(), 4440);
    EXPECT_EQ(designed.ScaleHeight(), 5160) << "the row of buttons fits under the title bar";
    designed.Unload();
}

// In this desktop's font no caption is cut and every control lies inside its container
// and the window: each text takes no more room than its control gives it.
TEST_F(ProxyDialogTest, EveryCaptionFitsAndEveryControlLiesInsideTheWindow) {
    const QString font = testing_support::DesktopFontProblem();
    ASSERT_TRUE(font.isEmpty()) << font.toStdString();
    fSHAREDProxy& d = Open();
    d.optNamed.SetValue(true);  // the frame with its boxes shows too
    forms::DoEvents();
    int checked = 0;
    const QStringList problems = testing_support::LayoutProblems(d.ClientWidget(), &checked);
    EXPECT_EQ(checked, 17);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    // The controls keep the places and sizes the dialog gave them, whatever room a
    // taller font takes on the screen.
    EXPECT_EQ(d.optDefault.Top(), 3720);
    EXPECT_EQ(d.optDefault.Height(), 300);
    EXPECT_EQ(d.txtServer.Height(), 375);
}

// The same in the fonts of real desktops, at scale 1 and 2.
TEST_F(ProxyDialogTest, TheLayoutHoldsInTheFontsAndScalesOfRealDesktops) {
    QStringList missing;
    const QStringList failures = testing_support::RunLayoutUnderDesktopFonts(
        "ProxyDialogTest.EveryCaptionFitsAndEveryControlLiesInsideTheWindow", &missing);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("\n").toStdString();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

TEST_F(ProxyDialogTest, WithNothingStoredNoProxyIsChosenAndOkStoresEmptyTextsAndTypeOne) {
    fSHAREDProxy& d = Open();
    EXPECT_TRUE(d.optNoProxy.Value());
    EXPECT_FALSE(d.Frame1.Visible());
    for (forms::TextBox* box : {&d.txtServer, &d.txtPort, &d.txtUser, &d.txtPassword, &d.txtPassword2})
        EXPECT_EQ(box->Text(), "");
    d.cmdOK.PerformClick();
    EXPECT_FALSE(d.Visible());
    EXPECT_TRUE(Keys() == (QStringList{"1", "", "", "", ""}));
    EXPECT_EQ(settings().sGet("ProxyType").VarType(), rt::vbLong);
}

TEST_F(ProxyDialogTest, TheStoredTypeChoosesTheOption) {
    struct Case {
        rt::Variant type;
        forms::OptionButton fSHAREDProxy::*chosen;
        bool frame;
    } cases[] = {
        {rt::Variant::Long(2), &fSHAREDProxy::optNamed, true},
        {rt::Variant::Long(0), &fSHAREDProxy::optDefault, false},
        {rt::Variant::Long(1), &fSHAREDProxy::optNoProxy, false},
        {rt::Variant::Long(7), &fSHAREDProxy::optNoProxy, false},
        {rt::Variant("abc"), &fSHAREDProxy::optDefault, false},  // logged, counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.CStr().toStdString());
        Store(c.type, QStringLiteral("Pw 1"));
        fSHAREDProxy& d = Open();
        EXPECT_TRUE((d.*c.chosen).Value());
        EXPECT_EQ(d.Frame1.Visible(), c.frame);
        EXPECT_EQ(d.txtServer.Text(), "proxy.lan");
        EXPECT_TRUE(d.txtPassword.Text() == "Pw 1");
        EXPECT_TRUE(d.txtPassword2.Text() == "Pw 1");
        d.Unload();
    }
    EXPECT_TRUE(logged().last().endsWith("(13) in Form_Load of module frmProxySetup"));
    Store(rt::Variant::Long(7), QStringLiteral("x"));
    Open().cmdOK.PerformClick();
    EXPECT_EQ(Key("ProxyType"), "1");
}

TEST_F(ProxyDialogTest, DifferentPasswordsAreRefusedWithTheMessageAndNothingIsStored) {
    Store(rt::Variant::Long(1), QStringLiteral("old"));
    const QStringList before = Keys();
    fSHAREDProxy& d = Open();
    d.optNamed.SetValue(true);
    d.txtServer.SetText("other");
    d.txtPassword.SetText("Secret");
    d.txtPassword2.SetText("secret");
    d.cmdOK.PerformClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt, "Your passwords don't match.  Please retype them.");
    EXPECT_EQ(boxes[0].Buttons, forms::vbOKOnly);
    EXPECT_TRUE(d.Visible());
    EXPECT_TRUE(Keys() == before);  // compared without printing the stored password
}

TEST_F(ProxyDialogTest, APasswordThatCannotBeStoredIsRefusedAndTheDialogStaysOpen) {
    Store(rt::Variant::Long(2), QStringLiteral("old"));
    const QStringList before = Keys();
    fSHAREDProxy& d = Open();
    d.txtServer.SetText("changed");
    // A lone half of a surrogate pair: no reference names it.
    d.txtPassword.SetText(QStringLiteral("pa\u00DFwort") + QChar(0xD83D));
    d.txtPassword2.SetText(QStringLiteral("pa\u00DFwort") + QChar(0xD83D));
    d.cmdOK.PerformClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt, proxy_setup::kUnstorablePassword);
    EXPECT_TRUE(d.Visible());
    EXPECT_TRUE(Keys() == before);  // compared without printing the stored password
    EXPECT_FALSE(logText().contains(QStringLiteral("pa\u00DFwort")));
}

TEST_F(ProxyDialogTest, OkStoresEveryTextWhateverTheOptionAndCancelStoresNothing) {
    fSHAREDProxy& d = Open();
    d.txtServer.SetText("typed.lan");
    d.txtPort.SetText("port?");
    d.txtUser.SetText("u");
    d.txtPassword.SetText("p w");
    d.txtPassword2.SetText("p w");
    d.optNoProxy.SetValue(true);
    d.cmdOK.PerformClick();
    EXPECT_EQ(Key("ProxyType"), "1");
    EXPECT_EQ(Key("ProxyServer"), "typed.lan");
    EXPECT_EQ(Key("ProxyPort"), "port?");
    EXPECT_TRUE(modFW::Decrypt().Decrypt(Key("ProxyPwd")) == "p w");
    d.Unload();

    const QStringList before = Keys();
    fSHAREDProxy& again = Open();
    again.optDefault.SetValue(true);
    again.txtServer.SetText("else");
    again.cmdCancel.PerformClick();
    EXPECT_FALSE(again.Visible());
    EXPECT_TRUE(Keys() == before);  // compared without printing the stored password
    again.Unload();

    // Unchanged, OK stores the same password again.
    fSHAREDProxy& third = Open();
    third.cmdOK.PerformClick();
    EXPECT_TRUE(modFW::Decrypt().Decrypt(Key("ProxyPwd")) == "p w");
    EXPECT_EQ(Key("ProxyServer"), "typed.lan");
}

TEST_F(ProxyDialogTest, ShownModallyByItsCreatorTheDialogReturnsWhenHidden) {
    forms::SetModalSeam([](forms::Form& form) {
        auto& d = static_cast<fSHAREDProxy&>(form);
        d.optNamed.SetValue(true);
        d.txtServer.SetText("modal.lan");
        d.cmdOK.PerformClick();
    });
    dialog = std::make_unique<fSHAREDProxy>();
    dialog->Show(forms::vbModal);
    EXPECT_EQ(Key("ProxyType"), "2");
    EXPECT_EQ(Key("ProxyServer"), "modal.lan");
    EXPECT_TRUE(dialog->IsLoaded());  // the creator unloads it
}

TEST_F(ProxyDialogTest, HelpOpensTheHelpPageOrSaysItIsMissing) {
    Open().cmdHelp.PerformClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Prompt, "Cannot find help file " + path("Help/Index.htm"));
}

}  // namespace
