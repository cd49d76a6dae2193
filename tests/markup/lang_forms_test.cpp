// Window translation on real forms of the toolkit, and the form font.
#include "tests/markup/langfixture.h"

#include "platform/forms/toolkit.h"
#include "platform/runtime/error.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

#include <vector>

using lang_test::LangTest;

namespace {

// A control that gives its count of tabs in Tabs and the text of each in TabCaption(i).
class TabbedControl : public forms::WidgetControl {
public:
    TabbedControl(forms::Container& container, QString name) : WidgetControl(container, std::move(name), {}) {}
    QString TypeName() const override { return QStringLiteral("TabbedDialog"); }
    QStringList tabs;

protected:
    QWidget* MakeWidget(QWidget* parent) override { return new QWidget(parent); }
    // Compares against lowercase property names: "tabs" answers with the count of tabs and
    // "tabcaption" with the text at the given index. Any other name goes to the base control, and
    // returning true means the name was answered here.
    bool GetProperty(const QString& name, std::optional<int> index, rt::Variant& value) override {
        if (name == u"tabs") value = rt::Variant(static_cast<int32_t>(tabs.size()));
        else if (name == u"tabcaption") value = rt::Variant(tabs.at(*index));
        else return WidgetControl::GetProperty(name, index, value);
        return true;
    }
    // Only the tab captions can be written, so a translation can change each tab's text but never
    // how many tabs there are. Other names fall through to the base control.
    bool SetProperty(const QString& name, std::optional<int> index, const rt::Variant& value) override {
        if (name == u"tabcaption") tabs[*index] = value.CStr();
        else return WidgetControl::SetProperty(name, index, value);
        return true;
    }
};

// A control of no kind the translation knows and without tabs.
class GaugeControl : public forms::WidgetControl {
public:
    GaugeControl(forms::Container& container, QString name) : WidgetControl(container, std::move(name), {}) {}
    QString TypeName() const override { return QStringLiteral("Gauge"); }

protected:
    // A plain widget with no tab properties, so every property query goes to the base control.
    QWidget* MakeWidget(QWidget* parent) override { return new QWidget(parent); }
};

// Members are built in declaration order, and each one is attached to the container named first.
// mnuOpen and mnuSep hang under mnuFile, and the label, the three boxes and the option button hang
// under Frame1. Design gives English texts, many of them equal to keys of kGerman, so that each
// control tests one translation rule.
class ProxyForm : public forms::Form {
public:
    ProxyForm() : Form("frmProxy") {}

    forms::Menu mnuFile{*this, "mnuFile"};
    forms::Menu mnuOpen{mnuFile, "mnuOpen"};
    forms::Menu mnuSep{mnuFile, "mnuSep"};
    forms::Frame Frame1{*this, "Frame1"};
    forms::Label lblUser{Frame1, "lblUser"};
    forms::TextBox txtUser{Frame1, "txtUser"};
    forms::TextBox txtPassword{Frame1, "txtPassword"};
    forms::TextBox txtNote{Frame1, "txtNote"};
    forms::OptionButton optNoProxy{Frame1, "optNoProxy"};
    forms::CheckBox chkSave{*this, "chkSave"};
    forms::CommandButton cmdOK{*this, "cmdOK"};
    forms::CommandButton cmdSymbol{*this, "cmdSymbol"};
    forms::CommandButton cmdLower{*this, "cmdLower"};
    forms::ListBox List1{*this, "List1"};
    forms::ComboBox Combo1{*this, "Combo1"};
    forms::PictureBox picStatus{*this, "picStatus"};
    forms::Timer Timer1{*this, "Timer1"};
    TabbedControl tabPages{*this, "tabPages"};
    GaugeControl Gauge1{*this, "Gauge1"};

    // What the load handler fills in, as a settings-backed dialog does.
    QString savedUser, savedPassword;
    QString pictureFont;  // a font of the picture box's own

protected:
    void Design() override {
        SetCaption("Proxy Setup");
        mnuFile.SetCaption("&File");
        mnuOpen.SetCaption("&Open");
        // A caption of "-" has no entry in kGerman, and kGermanTexts expects it to stay "-".
        mnuSep.SetCaption("-");
        Frame1.SetCaption("Proxy Settings");
        lblUser.SetCaption("User");
        lblUser.SetToolTipText("Your user name");
        txtUser.SetText("User");
        txtUser.SetToolTipText("Your user name");
        // The password box and the note box both show "Cancel" at design. After translation the
        // password box keeps "Cancel" and the note box becomes "Abbrechen", as kGermanTexts shows
        // at their positions.
        txtPassword.SetPasswordChar("*");
        txtPassword.SetText("Cancel");
        txtNote.SetText("Cancel");
        optNoProxy.SetCaption("No proxy");
        chkSave.SetCaption("Save");
        cmdOK.SetCaption("OK");
        cmdOK.SetToolTipText("Saves");
        cmdSymbol.SetCaption("Cancel");
        // The symbol font is spelled exactly "Webdings" here and keeps it under a form font.
        // cmdLower's lowercase spelling is not spared, and
        // TheFormFontGoesToTheWindowAndItsControls expects the form font on it.
        cmdSymbol.SetFontName("Webdings");
        cmdLower.SetCaption("Save");
        cmdLower.SetFontName("webdings");
        List1.AddItem("Cancel");  // list items are not translated
        List1.SetToolTipText("Saves");
        Combo1.SetToolTipText("Saves");
        picStatus.SetToolTipText("Saves");
        // Empty means the picture box gets no font of its own;
        // TheFormFontGoesToTheWindowAndItsControls fills pictureFont after construction, and
        // Design reads it.
        if (!pictureFont.isEmpty()) picStatus.SetFontName(pictureFont);
        // "Unknown" has no entry in kGerman, so the third tab stays "Unknown" in kGermanTexts.
        tabPages.tabs = {"User", "Save", "Unknown"};
    }
    // Runs after Design when the form loads, and replaces the design text only when a saved value
    // is set. Translation must then leave these boxes as they are, even when the values equal keys
    // of the language.
    void Form_Load() override {
        if (!savedUser.isEmpty()) txtUser.SetText(savedUser);
        if (!savedPassword.isEmpty()) txtPassword.SetText(savedPassword);
    }
};

// Every text of the window in one list, for comparing before and after.
QStringList Texts(ProxyForm& f) {
    // The order here is fixed, and kGermanTexts lists its expectations in the same order. For
    // example, position 9 is the password text, which stays "Cancel", and position 10 is the note
    // text, which becomes "Abbrechen".
    return {f.Caption(),          f.mnuFile.Caption(),    f.mnuOpen.Caption(),     f.mnuSep.Caption(),
            f.Frame1.Caption(),   f.lblUser.Caption(),    f.lblUser.ToolTipText(), f.txtUser.Text(),
            f.txtUser.ToolTipText(), f.txtPassword.Text(), f.txtNote.Text(),       f.optNoProxy.Caption(),
            f.chkSave.Caption(),  f.cmdOK.Caption(),      f.cmdOK.ToolTipText(),   f.cmdSymbol.Caption(),
            f.cmdLower.Caption(), f.List1.List(0),        f.List1.ToolTipText(),   f.Combo1.ToolTipText(),
            f.picStatus.ToolTipText(), f.tabPages.tabs.join('|')};
}

// The first line is the language title, and every later line is "English||translation" ending in
// CR LF. "alice||bob" makes the saved user name of FilledAndPasswordBoxesKeepWhatTheyHold a key,
// and "OK" does the same for the saved password.
const QByteArray kGerman =
    "Deutsch\r\n"
    "Proxy Setup||Proxy-Einstellung\r\n"
    "&File||&Datei\r\n"
    "&Open||Ö&ffnen\r\n"
    "Proxy Settings||Proxy-Einstellungen\r\n"
    "User||Benutzer\r\n"
    "Your user name||Ihr Benutzername\r\n"
    "Cancel||Abbrechen\r\n"
    "No proxy||Kein Proxy\r\n"
    "Save||Speichern\r\n"
    "OK||Gut\r\n"
    "Saves||Speichert\r\n"
    "alice||bob\r\n";

// Expected results after translation, in the order of Texts. The separator "-", the password text
// "Cancel", the list item "Cancel" and the tab "Unknown" are left as designed.
const QStringList kGermanTexts = {
    "Proxy-Einstellung", "&Datei", QString::fromUtf8("Ö&ffnen"), "-", "Proxy-Einstellungen", "Benutzer",
    "Ihr Benutzername", "Benutzer", "Ihr Benutzername", "Cancel", "Abbrechen", "Kein Proxy", "Speichern", "Gut",
    "Speichert", "Abbrechen", "Speichern", "Cancel", "Speichert", "Speichert", "Speichert",
    "Benutzer|Speichern|Unknown"};

// A window with the controls whose texts lie in parts: a list view's column headers, a
// toolbar's buttons with a drop-down list, a tab strip's tabs.
class ExplorerForm : public forms::Form {
public:
    ExplorerForm() : Form("frmExplorer") {}

    forms::ListView lvwFiles{*this, "lvwFiles"};
    forms::Toolbar tbrMain{*this, "tbrMain"};
    forms::TabStrip tabViews{*this, "tabViews"};
    // Has no column headers, so translation and the form font must also handle a list view with
    // nothing in it.
    forms::ListView lvwEmpty{*this, "lvwEmpty"};

protected:
    void Design() override {
        SetCaption("Files");
        lvwFiles.Move(0, 900, 4800, 2000);
        lvwFiles.AddColumnHeader("Name", 2000);
        lvwFiles.AddColumnHeader("Size");
        lvwFiles.AddColumnHeader("Date");
        lvwFiles.SetToolTipText("Your files");
        tbrMain.Move(0, 0, 4800, 420);
        tbrMain.AddButton("Open", "Opens a file");
        tbrMain.AddButton("Save", "Saves");
        // The 1-based index 2 puts both drop-down entries under the second button, "Save". The
        // entry "Save" equals a key and becomes "Speichern", while "Save as" has an entry of its
        // own.
        tbrMain.AddButtonMenu(2, "Save");
        tbrMain.AddButtonMenu(2, "Save as");
        tbrMain.AddButton("Unknown", "Not in the language");
        tabViews.Move(0, 480, 4800, 400);
        tabViews.AddTab("Name");
        tabViews.AddTab("Date");
    }
};

// The texts of the parts, as the controls hold them and as their Qt widgets show them.
QStringList PartTexts(ExplorerForm& f) {
    // Goes through the control API with 1-based counts, in this order: headers, the list view's
    // tool tip, then for each button its caption, its tool tip and its drop-down entries, and last
    // the tabs. With 3 headers, 1 tool tip, buttons giving 2, 4 and 2 texts, and 2 tabs, that is
    // 14 texts, the length of both kExplorer lists.
    QStringList texts;
    for (int i = 1; i <= f.lvwFiles.ColumnHeaderCount(); ++i) texts << f.lvwFiles.ColumnHeaderText(i);
    texts << f.lvwFiles.ToolTipText();
    for (int b = 1; b <= f.tbrMain.ButtonCount(); ++b) {
        texts << f.tbrMain.ButtonCaption(b) << f.tbrMain.ButtonToolTipText(b);
        for (int e = 1; e <= f.tbrMain.ButtonMenuCount(b); ++e) texts << f.tbrMain.ButtonMenuText(b, e);
    }
    for (int t = 1; t <= f.tabViews.TabCount(); ++t) texts << f.tabViews.TabCaption(t);
    return texts;
}

// Reads the same texts from the Qt widgets in the same order, with 0-based indices, so both
// readings compare to one constant. It relies on the list view being a QTreeWidget and the tab
// strip a QTabBar, and it treats the toolbar's actions as its buttons, each with an optional menu
// of entries.
QStringList ShownPartTexts(ExplorerForm& f) {
    QStringList texts;
    auto* tree = qobject_cast<QTreeWidget*>(f.lvwFiles.Widget());
    for (int c = 0; c < tree->columnCount(); ++c) texts << tree->headerItem()->text(c);
    texts << f.lvwFiles.Widget()->toolTip();
    for (QAction* button : f.tbrMain.Widget()->actions()) {
        texts << button->text() << button->toolTip();
        if (button->menu())
            for (QAction* entry : button->menu()->actions()) texts << entry->text();
    }
    auto* bar = qobject_cast<QTabBar*>(f.tabViews.Widget());
    for (int t = 0; t < bar->count(); ++t) texts << bar->tabText(t);
    return texts;
}

// "Name" has no entry in kExplorerLanguage, so it stays "Name" in kExplorerGerman, both as a
// header and as a tab; "Unknown" and its tool tip also stay.
const QStringList kExplorerEnglish = {"Name",   "Size", "Date",    "Your files", "Open", "Opens a file", "Save",
                                      "Saves",  "Save", "Save as", "Unknown",    "Not in the language", "Name", "Date"};
const QStringList kExplorerGerman = {"Name",      "Größe",     "Datum",     "Ihre Dateien", "Öffnen",
                                     "Öffnet eine Datei", "Speichern", "Speichert", "Speichern",
                                     "Speichern unter", "Unknown", "Not in the language", "Name", "Datum"};

// "Files" is the entry that translates the form caption. Every other entry matches a text of the
// parts.
const QByteArray kExplorerLanguage =
    "Deutsch\r\n"
    "Files||Dateien\r\n"
    "Size||Größe\r\n"
    "Date||Datum\r\n"
    "Your files||Ihre Dateien\r\n"
    "Open||Öffnen\r\n"
    "Opens a file||Öffnet eine Datei\r\n"
    "Save||Speichern\r\n"
    "Saves||Speichert\r\n"
    "Save as||Speichern unter\r\n";

class LangFormsTest : public LangTest {
protected:
    // An installed family other than the symbol font.
    static QString InstalledFamily() {
        // Returns the first family in the font database that is not "Webdings" and contains no
        // '['. It gives an empty string when there is none, and the font tests assert against
        // that.
        for (const QString& family : QFontDatabase::families())
            if (family != u"Webdings" && !family.contains(u'[')) return family;
        return {};
    }
};

TEST_F(LangFormsTest, NoLanguageAndNoFontLeaveTheWindowAsItWas) {
    // No language is loaded and FormFontName is not set, so TranslateForm must change no text and
    // no font, must not show the form and must queue no log entry.
    ProxyForm form;
    const QStringList before = Texts(form);
    const QString labelFont = form.lblUser.FontName(), formFont = form.FontName();
    lang().TranslateForm(form);
    EXPECT_EQ(Texts(form), before);
    EXPECT_EQ(form.lblUser.FontName(), labelFont);
    EXPECT_EQ(form.FontName(), formFont);
    EXPECT_FALSE(form.Visible()) << "translated in place, never shown";
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
    form.Unload();
}

TEST_F(LangFormsTest, AWindowIsTranslatedAndLocalisedBackToEnglish) {
    writeLanguage("de.txt", kGerman);
    ProxyForm form;
    const QStringList english = Texts(form);
    form.Unload();  // translation must load the window itself

    // Lists the languages, then loads number 1, which is de.txt, the only file written.
    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    // The form was unloaded just before, so TranslateForm loads it again before translating, as
    // the ASSERT on IsLoaded confirms.
    lang().TranslateForm(form);
    ASSERT_TRUE(form.IsLoaded());
    EXPECT_EQ(Texts(form), kGermanTexts);
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0) << "the timer and the control without tabs pass quietly";

    // Number 0 is English. Localising turns every translated text back into its design text, so
    // the list equals the one read before translation.
    lang().Localise(form, 0);
    EXPECT_EQ(lang().CurrentLanguage(), "English");
    EXPECT_EQ(Texts(form), english);

    // Localising to number 1 again gives the German texts a second time.
    lang().Localise(form, 1);
    EXPECT_EQ(Texts(form), kGermanTexts);
    form.Unload();
}

TEST_F(LangFormsTest, FilledAndPasswordBoxesKeepWhatTheyHold) {
    // A user name and a password that happen to equal keys of the language.
    writeLanguage("de.txt", kGerman);
    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    ProxyForm form;
    // Set before TranslateForm, which loads the form so that Form_Load puts these values in the
    // boxes. Both values are keys of kGerman, yet they must stay as they are.
    form.savedUser = "alice";
    form.savedPassword = "OK";
    lang().TranslateForm(form);
    EXPECT_EQ(form.txtUser.Text(), "alice");
    EXPECT_EQ(form.txtPassword.Text(), "OK");
    EXPECT_EQ(form.txtUser.ToolTipText(), "Ihr Benutzername") << "its tool tip is still translated";
    EXPECT_EQ(form.txtNote.Text(), "Abbrechen") << "a box that shows its design is translated";
    form.Unload();
}

TEST_F(LangFormsTest, TheFormFontGoesToTheWindowAndItsControls) {
    const QString family = InstalledFamily();
    ASSERT_FALSE(family.isEmpty());
    ProxyForm form;
    // The picture box keeps a font of its own (without one it would show the window's).
    for (const QString& other : QFontDatabase::families())
        if (other != family) form.pictureFont = other;
    // Read after pictureFont is set, so it is the picture box's own font. The ASSERT that follows
    // ensures it differs from the form font, so the test can tell whether the form font overwrote
    // it.
    const QString pictureFont = form.picStatus.FontName();
    ASSERT_NE(pictureFont, family);
    // The blanks around the family name must be trimmed, since the form and its controls are
    // expected to get the bare family.
    lang().FormFontName = "  " + family + "  ";
    lang().TranslateForm(form);
    EXPECT_EQ(form.FontName(), family);
    // cmdSymbol and picStatus are left out of this list. Each keeps a font of its own and is
    // checked separately below.
    for (forms::WidgetControl* control : std::vector<forms::WidgetControl*>{
             &form.Frame1, &form.lblUser, &form.txtUser, &form.optNoProxy, &form.chkSave, &form.cmdOK,
             &form.cmdLower, &form.List1, &form.Combo1, &form.tabPages, &form.Gauge1})
        EXPECT_EQ(control->FontName(), family) << control->Name().toStdString();
    EXPECT_EQ(form.cmdSymbol.FontName(), "Webdings") << "the symbol font, exactly so named, stays";
    EXPECT_EQ(form.picStatus.FontName(), pictureFont);
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0) << "menus have no font and pass quietly";

    // Any capitals count; the cache keeps the desktop's spelling.
    lang().FormFontName = family.toLower();
    lang().TranslateForm(form);
    EXPECT_EQ(form.lblUser.FontName().toLower(), family.toLower());
    const rt::CollectionRef cache = lang().FontCache();
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->Count(), 1);
    EXPECT_EQ(cache->Item(1).CStr(), family);
    form.Unload();
}

TEST_F(LangFormsTest, AMissingFontIsLoggedOnceAndFontsStay) {
    ProxyForm form;
    const QString labelFont = form.lblUser.FontName();
    // Blanks around a family that is not installed. After the first call FormFontName is cleared,
    // so the second TranslateForm tries no font, and the log holds exactly one line.
    lang().FormFontName = " Nosuch ";
    lang().TranslateForm(form);
    EXPECT_EQ(lang().FormFontName, "");
    EXPECT_EQ(form.lblUser.FontName(), labelFont);
    lang().TranslateForm(form);
    // The log file is split on CR LF, and of its lines exactly one may name the font failure.
    const QStringList lines = testing_support::LogFileText(path("log.txt")).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter("Cannot set font").size(), 1);
    ASSERT_FALSE(lines.filter("Cannot set font").isEmpty());
    EXPECT_TRUE(lines.filter("Cannot set font").first().endsWith("Cannot set font to Nosuch. Not present."));
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0) << "an immediate line, not a queued entry";
    // The cache exists after the failed lookup but stays empty, so a missing font is never cached.
    ASSERT_TRUE(lang().FontCache());
    EXPECT_EQ(lang().FontCache()->Count(), 0);
    form.Unload();
}

// A window whose boxes and tool tips are empty, as a dialog's are before the user fills
// them in, and one text of only blanks.
class BlankForm : public forms::Form {
public:
    BlankForm() : Form("frmBlank") {}
    forms::TextBox txtServer{*this, "txtServer"};
    forms::TextBox txtPort{*this, "txtPort"};
    forms::Label lblNote{*this, "lblNote"};
    forms::CommandButton cmdOK{*this, "cmdOK"};
    forms::CommandButton cmdCancel{*this, "cmdCancel"};
    forms::ListView lvwHosts{*this, "lvwHosts"};

protected:
    void Design() override {
        SetCaption("");
        lblNote.SetCaption("   ");
        cmdOK.SetCaption("OK");
        cmdCancel.SetCaption("Cancel");
        // A column header with an empty text, which must stay empty in both directions of
        // translation.
        lvwHosts.AddColumnHeader("");
    }
};

// Position 7 is cmdCancel's caption, the only text here with a non-blank translation. cmdOK's
// caption is checked apart from this list.
QStringList BlankTexts(BlankForm& f) {
    return {f.Caption(),          f.txtServer.Text(),        f.txtServer.ToolTipText(), f.txtPort.Text(),
            f.lblNote.Caption(),  f.lblNote.ToolTipText(),   f.cmdOK.ToolTipText(),     f.cmdCancel.Caption(),
            f.cmdCancel.ToolTipText(), f.lvwHosts.ColumnHeaderText(1), f.lvwHosts.ToolTipText()};
}

// A blank translation ("OK||") turned back gives the entry "||OK", which the loose match
// of the table's first entry would find for every empty text: an empty text has nothing
// to translate, in the language and on the way back.
TEST_F(LangFormsTest, EmptyTextsStayEmptyWhateverABlankTranslationMaps) {
    writeLanguage("de.txt", "Deutsch\r\nOK||\r\nCancel||Abbrechen\r\n");
    BlankForm form;
    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    lang().TranslateForm(form);
    // Only "Cancel" changes. The blanks of lblNote stay, and no empty text picks up a translation.
    EXPECT_EQ(BlankTexts(form), (QStringList{"", "", "", "", "   ", "", "", "Abbrechen", "", "", ""}));
    EXPECT_EQ(form.cmdOK.Caption(), "") << "the blank translation is kept";

    // Loading number 0 turns the table around, so "OK||" becomes "||OK". The empty texts must
    // still stay empty, and "Abbrechen" goes back to "Cancel".
    lang().LoadLanguage(0);
    lang().TranslateForm(form);
    EXPECT_EQ(BlankTexts(form), (QStringList{"", "", "", "", "   ", "", "", "Cancel", "", "", ""}));
    // Localising to English while English is already loaded gives the same texts again.
    lang().Localise(form, 0);
    EXPECT_EQ(BlankTexts(form), (QStringList{"", "", "", "", "   ", "", "", "Cancel", "", "", ""}));
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
    form.Unload();
}

// Column headers, toolbar buttons with their drop-down lists and tabs on the toolkit's
// own controls: translated, shown, and brought back to English.
TEST_F(LangFormsTest, ListViewToolbarAndTabStripPartsAreTranslatedAndLocalisedBack) {
    writeLanguage("de.txt", kExplorerLanguage);
    ExplorerForm form;
    // Checks the design texts, both through the controls and on the widgets, before anything is
    // translated.
    ASSERT_EQ(PartTexts(form), kExplorerEnglish);
    ASSERT_EQ(ShownPartTexts(form), kExplorerEnglish);

    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    lang().TranslateForm(form);
    EXPECT_EQ(form.Caption(), "Dateien");
    EXPECT_EQ(PartTexts(form), kExplorerGerman);
    EXPECT_EQ(ShownPartTexts(form), kExplorerGerman) << "the widgets show the translations";
    // lvwEmpty and the texts without an entry, such as "Name" and "Unknown", must queue no log
    // entry.
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0) << "an empty list view and a text without entry pass quietly";

    lang().Localise(form, 0);
    EXPECT_EQ(PartTexts(form), kExplorerEnglish);
    EXPECT_EQ(ShownPartTexts(form), kExplorerEnglish);
    // The caption goes back to its design text together with the parts.
    EXPECT_EQ(form.Caption(), "Files");
    form.Unload();
}

TEST_F(LangFormsTest, TheFormFontReachesListViewToolbarAndTabStrip) {
    const QString family = InstalledFamily();
    ASSERT_FALSE(family.isEmpty());
    ExplorerForm form;
    // The family is set without blanks. Each of the four controls, lvwEmpty included, must report
    // it both as its FontName and as the family of its Qt widget's font.
    lang().FormFontName = family;
    lang().TranslateForm(form);
    for (forms::WidgetControl* control :
         std::vector<forms::WidgetControl*>{&form.lvwFiles, &form.tbrMain, &form.tabViews, &form.lvwEmpty}) {
        EXPECT_EQ(control->FontName(), family) << control->Name().toStdString();
        EXPECT_EQ(control->Widget()->font().family(), family) << control->Name().toStdString();
    }
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
    form.Unload();
}

}  // namespace
