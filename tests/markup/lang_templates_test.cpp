// FormsText.txt from the loaded windows, and language files brought up to date with
// the master template.
#include "tests/markup/langfixture.h"

#include "markup/langinternal.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/error.h"

#include <QFile>

using lang_test::LangTest;
using testing_support::ReadBytes;

namespace {

class ProxySetupForm : public forms::Form {
public:
    ProxySetupForm() : Form("frmProxySetup") {}
    forms::Frame Frame1{*this, "Frame1"};
    forms::CommandButton cmdOK{*this, "cmdOK"};
    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuSep{mnuFile, "mnuSep"};
    forms::Timer Timer1{*this, "Timer1"};
    forms::TextBox txtUser{*this, "txtUser"};
    forms::TextBox txtPassword{*this, "txtPassword"};
    QString savedUser, savedPassword;

protected:
    void Design() override {
        SetCaption("Proxy Setup");
        Frame1.SetCaption("Proxy Settings");
        cmdOK.SetCaption("OK");
        cmdOK.SetToolTipText("Saves");
        mnuFile.SetCaption("&File");
        mnuSep.SetCaption("-");
        txtUser.SetText("User name");
        txtPassword.SetPasswordChar("*");
    }
    void Form_Load() override {
        txtUser.SetText(savedUser);
        txtPassword.SetText(savedPassword);
    }
};

class TitleForm : public forms::Form {
public:
    TitleForm() : Form("frmTitle") {}

protected:
    void Design() override { SetCaption("About"); }
};

const QByteArray kProxyLines =
    "Proxy Setup||Proxy Setup\r\n"
    "Proxy Settings||Proxy Settings\r\n"
    "\r\n"
    "OK||OK\r\n"
    "Saves||Saves\r\n"
    "&File||&File\r\n"
    "\r\n"
    "User name||User name\r\n"
    "\r\n"
    "\r\n";

TEST_F(LangTest, WriteStringsGivesTheLinesOfOneWindowInControlOrder) {
    ProxySetupForm form;
    // A user name and a password filled in: neither reaches the file, the design does.
    form.savedUser = "alice";
    form.savedPassword = "secret";
    lang().WriteStrings(form, "");  // the very first call: FormsText.txt in the program folder
    EXPECT_EQ(ReadBytes(path("FormsText.txt")), kProxyLines);
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0) << "the menu and timer pass quietly";
    form.Unload();
}

TEST_F(LangTest, GenerateLanguageTemplateWritesEveryLoadedWindowAfresh) {
    ProxySetupForm proxy;
    TitleForm title;
    proxy.Load();
    title.Load();
    writeBytes(path("FormsText.txt"), "old content\r\n");
    lang().GenerateLanguageTemplate();
    const QByteArray expected = kProxyLines + "About||About\r\n";
    EXPECT_EQ(ReadBytes(path("FormsText.txt")), expected);
    lang().GenerateLanguageTemplate();
    EXPECT_EQ(ReadBytes(path("FormsText.txt")), expected);
    proxy.Unload();
    title.Unload();
}

TEST_F(LangTest, UpdateTemplatesAppendsWhatALanguageLacksOnce) {
    writeLanguage("Template.txt",
                  "Deutsch\r\nCancel||Cancel\r\nOK||OK\r\n# OK||x\r\n\tSave||\nAbout||About\r\n  Zebra || Zebra\r\n");
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen");  // no line end at the end
    writeLanguage("fr.txt", "Français\r\nAbout||À propos\r\nOK||D'accord\r\nZebra||Zèbre\r\n");
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")),
              "Deutsch\r\nCancel||Abbrechen"
              "\r\nOK||OK\r\n"
              "\r\n\tSave||\tSave\r\n"
              "\r\nAbout||About\r\n"
              "\r\nZebra||Zebra\r\n");
    // "About" sorts first in fr's table and "Zebra" last: both found, never appended.
    EXPECT_EQ(ReadBytes(path("Languages/fr.txt")),
              QString::fromUtf8("Français\r\nAbout||À propos\r\nOK||D'accord\r\nZebra||Zèbre\r\n"
                                "\r\nCancel||Cancel\r\n"
                                "\r\n\tSave||\tSave\r\n")
                  .toUtf8());
    EXPECT_EQ(ReadBytes(path("Languages/Template.txt")).left(8), "Deutsch\r") << "the template itself is no language";
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);

    // Template lines keep their TABs, language lines lose them: "\tSave" is read back as
    // "Save", so the template's "\tSave" is missing again at every update.
    const QByteArray de = ReadBytes(path("Languages/de.txt"));
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), de + "\r\n\tSave||\tSave\r\n");
}

TEST_F(LangTest, UpdateTemplatesReadsEachLanguageAsItIsNow) {
    writeLanguage("Template.txt", "Deutsch\r\nCancel||Cancel\r\nOK||OK\r\n# OK||x\r\nSave||\r\n");
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    // Another file of the same title, with other keys.
    writeLanguage("de2.txt", "Deutsch\r\nOK||Gut\r\nSave||Sichern\r\n");
    lang().LoadAllLanguages();
    lang().LoadLanguage(listedAt("de.txt"));  // loaded before the update
    lang().UpdateTemplates(programFolder());
    const QByteArray de = "Deutsch\r\nCancel||Abbrechen\r\n\r\nOK||OK\r\n\r\nSave||Save\r\n";
    const QByteArray de2 = "Deutsch\r\nOK||Gut\r\nSave||Sichern\r\n\r\nCancel||Cancel\r\n";
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), de);
    EXPECT_EQ(ReadBytes(path("Languages/de2.txt")), de2);
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), de) << "a second update appends nothing";
    EXPECT_EQ(ReadBytes(path("Languages/de2.txt")), de2);
}

TEST_F(LangTest, UpdateTemplatesWithoutATemplateChangesNothing) {
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), "Deutsch\r\nCancel||Abbrechen\r\n");
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
}

TEST_F(LangTest, TheBusyPointerOfAnUpdateComesBackOnEveryPath) {
    // Nothing a test can arrange makes an error escape the update's own steps (the
    // routines it calls trap theirs), so the scope it holds is shown failing directly.
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
    EXPECT_EQ(testing_support::ErrorOf([] {
                  const lang_internal::BusyPointer busy;
                  EXPECT_EQ(forms::Screen().MousePointer(), forms::vbHourglass);
                  rt::Raise(75);
              }),
              75);
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);

    writeLanguage("Template.txt", "Deutsch\r\nOK||OK\r\n");
    writeLanguage("de.txt", "Deutsch\r\n");
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
}

}  // namespace
