// FormsText.txt from the loaded windows, and language files brought up to date with
// the master template.
#include "tests/markup/langfixture.h"
#include "tests/support/pipes.h"

#include "markup/langinternal.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/error.h"

#include <QFile>

#include <map>

#include <sys/inotify.h>
#include <unistd.h>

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

class FilesForm : public forms::Form {
public:
    FilesForm() : Form("frmFiles") {}
    forms::TabStrip tabViews{*this, "tabViews"};
    forms::ListView lvwFiles{*this, "lvwFiles"};
    forms::Toolbar tbrMain{*this, "tbrMain"};
    forms::ListView lvwEmpty{*this, "lvwEmpty"};
    forms::CommandButton cmdOK{*this, "cmdOK"};

protected:
    void Design() override {
        SetCaption("Files");
        tabViews.AddTab("Name");
        tabViews.AddTab("Date");
        lvwFiles.AddColumnHeader("Name");
        lvwFiles.AddColumnHeader("");
        lvwFiles.AddColumnHeader("Size");
        lvwFiles.SetToolTipText("Your files");
        tbrMain.AddButton("Open", "Opens a file");
        cmdOK.SetCaption("OK");
    }
};

// A list view gives its column headers and then its tool tip, as translation takes them;
// the tabs of a tab strip and the buttons of a toolbar have no lines, and pass quietly.
TEST_F(LangTest, WriteStringsGivesListViewHeadersAndPassesTabStripsQuietly) {
    FilesForm form;
    lang().WriteStrings(form, path("strings.txt"));
    EXPECT_EQ(ReadBytes(path("strings.txt")),
              "Files||Files\r\n"
              "Name||Name\r\n\r\nSize||Size\r\nYour files||Your files\r\n"
              "\r\n"  // the empty list view's tool tip
              "OK||OK\r\n\r\n");
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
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
              "\r\nSave||Save\r\n"
              "\r\nAbout||About\r\n"
              "\r\nZebra||Zebra\r\n");
    // "About" sorts first in fr's table and "Zebra" last: both found, never appended.
    EXPECT_EQ(ReadBytes(path("Languages/fr.txt")),
              QString::fromUtf8("Français\r\nAbout||À propos\r\nOK||D'accord\r\nZebra||Zèbre\r\n"
                                "\r\nCancel||Cancel\r\n"
                                "\r\nSave||Save\r\n")
                  .toUtf8());
    EXPECT_EQ(ReadBytes(path("Languages/Template.txt")).left(8), "Deutsch\r") << "the template itself is no language";
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);

    // The next updates find every key they appended, the one with a TAB too.
    const QByteArray de = ReadBytes(path("Languages/de.txt"));
    const QByteArray fr = ReadBytes(path("Languages/fr.txt"));
    lang().UpdateTemplates(programFolder());
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), de);
    EXPECT_EQ(ReadBytes(path("Languages/fr.txt")), fr);
}

// Template keys are read as the language files' own keys are: a TAB anywhere in the
// line goes, and a line that is a comment once its TABs are gone is one.
TEST_F(LangTest, ATemplateKeyHoldingATabIsAppendedOnce) {
    writeLanguage("Template.txt", "Deutsch\r\nHelp\t||Help\t\r\nSave\tAs||x\r\n\t# note||x\r\n");
    writeLanguage("de.txt", "Deutsch\r\n");
    for (int i = 0; i < 3; ++i) lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), "Deutsch\r\n\r\nHelp||Help\r\n\r\nSaveAs||SaveAs\r\n");
}

// A key that ends in "|" (the template writes it before a blank, "a| ||b") cannot be held
// by a language: its entry would come back as a shorter key with the rest in the value,
// translating "a" into "|a|", and be missing again at the next update. It is left out;
// every other key appended is found by the next update.
TEST_F(LangTest, EveryKeyAppendedIsTheKeyTheNextUpdateFinds) {
    struct Case {
        const char* templateLine;
        const char* appended;  // nothing for a key no language can hold
    };
    const Case cases[] = {
        {"a| ||b", nullptr},
        {"| ||x", nullptr},
        {"a | |  ||b", nullptr},
        {"a|||b", "a||a"},
        {"  ||no key", "||"},
        {"Save | As||x", "Save | As||Save | As"},
    };
    QByteArray templ = "Deutsch\r\n", expected = "Deutsch\r\n";
    for (const Case& c : cases) {
        templ += QByteArray(c.templateLine) + "\r\n";
        if (c.appended) expected += QByteArray("\r\n") + c.appended + "\r\n";
    }
    writeLanguage("Template.txt", templ);
    writeLanguage("de.txt", "Deutsch\r\n");
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(QString::fromUtf8(ReadBytes(path("Languages/de.txt"))), QString::fromUtf8(expected));
    for (int i = 0; i < 2; ++i) lang().UpdateTemplates(programFolder());
    EXPECT_EQ(QString::fromUtf8(ReadBytes(path("Languages/de.txt"))), QString::fromUtf8(expected))
        << "the next updates find every key";
    lang().LoadLanguage(listedAt("de.txt"));
    EXPECT_EQ(lang().GetTranslation("a"), "a") << "no entry turns another text into something else";
}

// The entries a language lacks go to its file in one write, however many there are; a
// language that lacks none is not written at all.
TEST_F(LangTest, UpdateTemplatesWritesEachLanguageOnce) {
    QByteArray templ = "Deutsch\r\n";
    for (int i = 0; i < 50; ++i) templ += "Key " + QByteArray::number(i) + "||x\r\n";
    writeLanguage("Template.txt", templ);
    writeLanguage("de.txt", "Deutsch\r\nKey 7||Schluessel 7\r\n");
    QByteArray fr = "Fran\xC3\xA7" "ais\r\n";
    for (int i = 0; i < 50; ++i) fr += "Key " + QByteArray::number(i) + "||Cle\r\n";
    writeLanguage("fr.txt", fr);

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Opens are watched too: the kernel merges a repeated event only when nothing came between.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(path("Languages")).constData(), IN_OPEN | IN_CLOSE_WRITE), 0);
    lang().UpdateTemplates(programFolder());
    std::map<QByteArray, int> writes;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_CLOSE_WRITE) ++writes[QByteArray(event->name)];
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(writes, (std::map<QByteArray, int>{{"de.txt", 1}}));
    const QByteArray de = ReadBytes(path("Languages/de.txt"));
    EXPECT_EQ(de.count("||Key "), 49);
    EXPECT_TRUE(de.contains("Key 7||Schluessel 7\r\n\r\nKey 0||Key 0\r\n"));
    EXPECT_TRUE(de.contains("\r\nKey 6||Key 6\r\n\r\nKey 8||Key 8\r\n"));
    EXPECT_TRUE(de.endsWith("\r\nKey 49||Key 49\r\n"));
}

// The template has the language file format, whose lines also end at a lone CR.
TEST_F(LangTest, ATemplateWithCrLineEndsIsReadLineByLine) {
    writeLanguage("Template.txt", "Deutsch\rCancel||Cancel\rOK||OK\r");
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    lang().UpdateTemplates(programFolder());
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), "Deutsch\r\nCancel||Abbrechen\r\n\r\nOK||OK\r\n");
    lang().LoadLanguage(0);  // English, so that the next load reads the file as it is now
    lang().LoadLanguage(listedAt("de.txt"));
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Abbrechen");
    EXPECT_EQ(lang().GetTranslation("OK"), "OK");
}

// Named pipes where the template or a language file should be: the update neither reads
// from one nor appends to one, and goes on with the files it can use.
TEST_F(LangTest, UpdateTemplatesNeverWaitsOnAPipe) {
    writeLanguage("de.txt", "Deutsch\r\n");
    const QString language = path("Languages/x.txt");
    ASSERT_TRUE(testing_support::MakePipe(language));
    writeLanguage("Template.txt", "Deutsch\r\nOK||OK\r\n");
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(language, [&] { lang().UpdateTemplates(programFolder()); }));
    EXPECT_EQ(ReadBytes(path("Languages/de.txt")), "Deutsch\r\n\r\nOK||OK\r\n");

    QFile::remove(language);
    QFile::remove(path("Languages/Template.txt"));
    const QString templ = path("Languages/Template.txt");
    ASSERT_TRUE(testing_support::MakePipe(templ));
    writeLanguage("fr.txt", "Fran\xC3\xA7" "ais\r\n");
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(templ, [&] { lang().UpdateTemplates(programFolder()); }));
    EXPECT_EQ(ReadBytes(path("Languages/fr.txt")), "Fran\xC3\xA7" "ais\r\n");
    EXPECT_EQ(forms::Screen().MousePointer(), forms::vbDefault);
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
