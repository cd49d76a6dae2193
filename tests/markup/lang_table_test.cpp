// Language files, the listing of languages, the translation table and its lookup.
#include "tests/markup/langfixture.h"
#include "tests/support/pipes.h"

#include "core/text.h"
#include "markup/langinternal.h"
#include "platform/forms/listbox.h"

#include <QFile>

#include <vector>

using lang_test::LangTest;

namespace {

// A form with a single list box, for FillLanguageList and SetListToSelected.
class ListForm : public forms::Form {
public:
    ListForm() : Form("frmLanguages") {}
    forms::ListBox lstLanguages{*this, "lstLanguages"};
};

TEST_F(LangTest, NothingLoadedGivesEveryTextBackUnchanged) {
    // Before any listing there are no languages and no table, so every text, the empty one too,
    // comes back unchanged. The language path defaults to the program folder.
    EXPECT_EQ(lang().GetTranslation("Checking for update"), "Checking for update");
    EXPECT_EQ(lang().GetTranslation(""), "");
    EXPECT_EQ(lang().LanguageCount(), 0);
    EXPECT_EQ(lang().LanguagePath(), programFolder());
    EXPECT_EQ(lang().TranslationTable(), nullptr);
}

TEST_F(LangTest, LineRulesTitleEntriesAndLineEnds) {
    // CR LF, lone LF and lone CR lines; comments in every guise; blanks and TABs.
    writeLanguage("de.txt",
                  "# comment\r\n"
                  "   # note\n"
                  "\t# note\r\n"
                  "\r\n"
                  "  \t  \n"
                  "  Deutsch  \r\n"
                  "Cancel||Abbrechen\n"
                  "OK||\r\n"
                  "Save  ||  Sichern\r\n"
                  "A||B||C\r\n"
                  "no break here\r\n"
                  "\tTab\tbed || W\tert \r\n"
                  "lone\rcr||x\n"
                  "   #Open||not an entry\r\n");
    // Comments, blank lines and lines of only blanks and TABs come before the title, so "Deutsch",
    // trimmed, is the first line that counts.
    lang().LoadAllLanguages();
    ASSERT_EQ(lang().LanguageCount(), 1);
    EXPECT_EQ(lang().LanguageTitle(1), "Deutsch");
    lang().LoadLanguage(1);
    EXPECT_EQ(lang().CurrentLanguage(), "Deutsch");
    // Entries come out sorted, with keys and values trimmed at both ends and their TABs removed:
    // "\tTab\tbed || W\tert " becomes "Tabbed||Wert". A line is split at its first "||", so
    // "A||B||C" has the value "B||C". The lone CR splits "lone\rcr||x" into two lines, and the two
    // "||" entries stand for the two lines without a separator, "no break here" and "lone".
    EXPECT_EQ(entries(lang().TranslationTable()),
              QStringList({"||", "||", "A||B||C", "Cancel||Abbrechen", "OK||", "Save||Sichern", "Tabbed||Wert",
                           "cr||x"}));

    struct Case { QString word, translation; };
    const std::vector<Case> cases = {
        {"Cancel", "Abbrechen"},
        {"OK", ""},  // an empty value blanks the text
        {"Save", "Sichern"},
        {"A", "B||C"},
        {"Tabbed", "Wert"},
        {"cr", "x"},
        {"", ""},
        {"Open", "Open"},
        {"cancel", "cancel"},  // only the first and the last entry match loosely
    };
    for (const Case& c : cases) EXPECT_EQ(lang().GetTranslation(c.word), c.translation) << c.word.toStdString();
    // A file of odd lines still loads without queuing any log entry.
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
}

TEST_F(LangTest, FirstAndLastEntryMatchLooselyTheRestExactly) {
    // Written in file order, the entries come out sorted with capitals first, so "Close" is the
    // first entry and "exit" the last.
    writeLanguage("x.txt", "Test\r\nSave||S\r\nexit||E\r\nOpen||O\r\nClose||C\r\nHelp||H\r\n");
    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    EXPECT_EQ(entries(lang().TranslationTable()), QStringList({"Close||C", "Help||H", "Open||O", "Save||S", "exit||E"}));
    struct Case { QString word, translation; };
    // The first and last entries are found whatever their case and surrounding blanks. "Open",
    // "Help" and "Save" are in the middle and match only when spelled exactly as in the file.
    const std::vector<Case> cases = {
        {"close", "C"}, {" Close ", "C"}, {"EXIT", "E"}, {"exit  ", "E"},   // first and last
        {"Open", "O"}, {"open", "open"}, {" Open", " Open"},             // the others exactly
        {"Help", "H"}, {"Save", "S"}, {"HELP", "HELP"}, {"Sav", "Sav"}, {"Zzz", "Zzz"},
    };
    for (const Case& c : cases) EXPECT_EQ(lang().GetTranslation(c.word), c.translation) << c.word.toStdString();
}

TEST_F(LangTest, TheQuickLooseMatchAgreesWithStringsEqual) {
    // A string holding one NUL character, so that texts with an embedded NUL are compared in full.
    const QString nul(QChar(0));
    const QStringList texts = {"Close", " close ", "CLOSE", "Clos", "Close\t", "\tClose", "", "   ",
                               "Close" + nul + "x", "close" + nul, QString::fromUtf8("Straße"),
                               QString::fromUtf8("STRASSE"), QString::fromUtf8("straße "), QString::fromUtf8("Öffnen"),
                               QString::fromUtf8("öffnen"), "a~b", "A~B", "x||y", "X||Y"};
    const cSharedText& text = modFW::Text();
    // Every pair of texts, including each text with itself, must get the same answer from
    // LooselyEqual as from StringsEqual. The pairs cover case, blanks, TABs, NUL, "ß" against
    // "SS", umlauts, '~' and "||".
    for (const QString& a : texts)
        for (const QString& b : texts)
            EXPECT_EQ(lang_internal::LooselyEqual(text, a, b), text.StringsEqual(a, b))
                << a.toStdString() << " / " << b.toStdString();
}

TEST_F(LangTest, EqualKeysKeepTheirFileOrderAndTheTitleLineIsNeverAnEntry) {
    // The file has no separate title, so its first line "Cancel||Abbrechen" becomes the title and
    // never an entry, and "Cancel" stays untranslated. The three "OK" entries must keep the order
    // they had in the file after sorting.
    writeLanguage("dup.txt", "Cancel||Abbrechen\r\nOK||Zwei\r\nB||b\r\nOK||Eins\r\nA||a\r\nOK||Drei\r\n");
    lang().LoadAllLanguages();
    EXPECT_EQ(lang().LanguageTitle(1), "Cancel||Abbrechen");
    lang().LoadLanguage(1);
    EXPECT_EQ(entries(lang().TranslationTable()), QStringList({"A||a", "B||b", "OK||Zwei", "OK||Eins", "OK||Drei"}));
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Cancel");
}

TEST_F(LangTest, ATableOfAnySizeIsSortedAndSearched) {
    // More entries than 16-bit positions count, written in descending order.
    const int count = 40000;
    QByteArray file = "Big\r\n";
    for (int i = count; i >= 1; --i)
        file += QStringLiteral("Key%1||Value%1\r\n").arg(i, 6, 10, QLatin1Char('0')).toLatin1();
    writeLanguage("big.txt", file);
    lang().LoadAllLanguages();
    lang().LoadLanguage(1);
    const rt::CollectionRef table = lang().TranslationTable();
    ASSERT_EQ(table->Count(), count);
    EXPECT_EQ(table->Item(1).CStr(), "Key000001||Value000001");
    EXPECT_EQ(table->Item(count).CStr(), "Key040000||Value040000");
    // Each item must be strictly less than the next one, so there are no duplicates and the order
    // is fully ascending.
    for (int i = 1; i < count; ++i)
        ASSERT_LT(table->Item(i).CStr(), table->Item(i + 1).CStr()) << "at " << i;
    EXPECT_EQ(lang().GetTranslation("Key012345"), "Value012345");
    // 32768 is one past the largest signed 16-bit number, so this lookup must reach a position
    // above that range.
    EXPECT_EQ(lang().GetTranslation("Key032768"), "Value032768");
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
}

TEST_F(LangTest, ListingSkipsTheTemplateAndNamesUntitledFiles) {
    // Only files ending in .txt, in any case, are listed, and TEMPLATE.TXT is left out. fr.TXT
    // takes its first line that is neither blank nor a comment as its title. empty.txt has no such
    // line and is named "Language n" after its own number.
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    writeLanguage("TEMPLATE.TXT", "Template\r\nCancel||Cancel\r\n");
    writeLanguage("fr.TXT", "\n\n# only comments\nFrançais\n");
    writeLanguage("empty.txt", "# nothing here\r\n\t\r\n");
    writeLanguage("notes.md", "Not a language\r\n");
    lang().LoadAllLanguages();
    ASSERT_EQ(lang().LanguageCount(), 3);
    EXPECT_EQ(listedAt("TEMPLATE.TXT"), 0);
    EXPECT_EQ(listedAt("notes.md"), 0);
    const int de = listedAt("de.txt"), fr = listedAt("fr.TXT"), empty = listedAt("empty.txt");
    ASSERT_TRUE(de && fr && empty);
    EXPECT_EQ(lang().LanguageTitle(de), "Deutsch");
    EXPECT_EQ(lang().LanguageTitle(fr), QString::fromUtf8("Français"));
    EXPECT_EQ(lang().LanguageTitle(empty), QStringLiteral("Language %1").arg(empty));
    // Numbers 0 and 4 lie outside the three listed languages and raise error 9.
    EXPECT_EQ(testing_support::ErrorOf([&] { lang().LanguageTitle(0); }), 9);
    EXPECT_EQ(testing_support::ErrorOf([&] { lang().LanguageTitle(4); }), 9);

    // Listing again gives the same.
    const QStringList titles = entries(lang().LanguageTitles());
    // Listing a second time must give the same titles and count, with no duplicates.
    lang().LoadAllLanguages();
    EXPECT_EQ(entries(lang().LanguageTitles()), titles);
    EXPECT_EQ(lang().LanguageCount(), 3);
    EXPECT_FALSE(QFile::exists(path("Languages/Languages.lst"))) << "written only inside the development environment";
}

TEST_F(LangTest, NoLanguagesFolderMeansNoLanguageAndNoMessage) {
    // Without the Languages folder the listing finds nothing and logs nothing. Only the later
    // LoadLanguage(1) logs error 9.
    QDir(path("Languages")).removeRecursively();
    lang().LoadAllLanguages();
    EXPECT_EQ(lang().LanguageCount(), 0);
    lang().LoadLanguage(1);  // logged: there is no such language
    EXPECT_EQ(lang().GetTranslation("OK"), "OK");
    EXPECT_EQ(loggedActions(), QStringList({"Subscript out of range (9) in LoadLanguage of module mLang"}));
}

TEST_F(LangTest, LoadingSwitchingRevertingAndNumbersOutOfRange) {
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\nSave||Sichern\r\nOpen||Öffnen\r\n");
    writeLanguage("de2.txt", "Deutsch\r\nCancel||Zweite\r\n");
    lang().LoadAllLanguages();
    const int de = listedAt("de.txt"), de2 = listedAt("de2.txt");

    // Before any load, number 0 is English and builds no table.
    lang().LoadLanguage(0);  // at start: back to English, still without a table
    EXPECT_EQ(lang().CurrentLanguage(), "English");
    EXPECT_EQ(lang().TranslationTable(), nullptr);

    lang().LoadLanguage(de);
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Abbrechen");
    // The same language again, or another file of the same title: nothing is read.
    writeLanguage("de.txt", "Deutsch\r\nCancel||Geändert\r\n");
    lang().LoadLanguage(de);
    lang().LoadLanguage(de2);
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Abbrechen");

    // Out of range: logged, the loaded language stays.
    lang().LoadLanguage(9);
    EXPECT_EQ(lang().CurrentLanguage(), "Deutsch");
    EXPECT_EQ(lang().GetTranslation("Save"), "Sichern");
    EXPECT_EQ(loggedActions(), QStringList({"Subscript out of range (9) in LoadLanguage of module mLang"}));

    // Back to English: the table maps translations to their English texts.
    lang().LoadLanguage(-1);
    EXPECT_EQ(lang().CurrentLanguage(), "English");
    EXPECT_EQ(entries(lang().TranslationTable()),
              QStringList({"Abbrechen||Cancel", "Sichern||Save", QString::fromUtf8("Öffnen||Open")}));
    EXPECT_EQ(lang().GetTranslation("Sichern"), "Save");
    // English is already loaded, so RevertToEnglish leaves the turned-around table as it is.
    lang().RevertToEnglish();  // English already: nothing swaps back
    EXPECT_EQ(lang().GetTranslation("Sichern"), "Save");

    // A fresh load after English reads the file as it is now.
    lang().LoadLanguage(de);
    EXPECT_EQ(lang().GetTranslation("Cancel"), QString::fromUtf8("Geändert"));
}

TEST_F(LangTest, AFileGoneAfterTheListingIsLoggedAndLeavesAnEmptyTable) {
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    writeLanguage("fr.txt", "Français\r\nCancel||Annuler\r\n");
    lang().LoadAllLanguages();
    lang().LoadLanguage(listedAt("de.txt"));
    QFile::remove(path("Languages/fr.txt"));
    // fr.txt is gone after the listing, so error 53 is logged. The current language stays
    // "Deutsch", but its table is now empty, and every lookup returns its input.
    lang().LoadLanguage(listedAt("fr.txt"));
    EXPECT_EQ(lang().CurrentLanguage(), "Deutsch");
    EXPECT_EQ(lang().TranslationTable()->Count(), 0);
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Cancel");
    EXPECT_EQ(loggedActions(), QStringList({"File not found (53) in LoadLanguage of module mLang"}));
}

// Editors may write a byte-order mark first: the first line is the title all the same,
// and a comment there stays a comment.
TEST_F(LangTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
    // The byte-order mark sits before the title in de.txt and before a comment in fr.txt. In both
    // files it must not change the title, nor stop the comment from being skipped.
    writeLanguage("de.txt", "\xEF\xBB\xBF" "Deutsch\r\nCancel||Abbrechen\r\n");
    writeLanguage("fr.txt", "\xEF\xBB\xBF" "# comment\r\nFran\xC3\xA7" "ais\r\nCancel||Annuler\r\n");
    ListForm form;
    // FillLanguageList also lists the languages, so listedAt works afterwards. Row 0 holds
    // English, so a language's row equals its number.
    lang().FillLanguageList(form.lstLanguages);
    const int de = listedAt("de.txt"), fr = listedAt("fr.txt");
    ASSERT_TRUE(de && fr);
    EXPECT_EQ(lang().LanguageTitle(de), "Deutsch");
    EXPECT_EQ(lang().LanguageTitle(fr), QString::fromUtf8("Français"));
    lang().SetListToSelected("Deutsch", form.lstLanguages);
    EXPECT_EQ(form.lstLanguages.ListIndex(), de);
    lang().LoadLanguage(fr);
    EXPECT_EQ(lang().CurrentLanguage(), QString::fromUtf8("Français"));
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Annuler");
    lang().LoadLanguage(de);
    EXPECT_EQ(lang().CurrentLanguage(), "Deutsch");
    // After the reload, the table holds only the one entry, with no byte-order mark in it.
    EXPECT_EQ(entries(lang().TranslationTable()), QStringList({"Cancel||Abbrechen"}));
    form.Unload();
}

// A named pipe among the language files is listed like any file, but opening it would
// wait for a writer: it gets the title of a file without one, and loads nothing.
TEST_F(LangTest, APipeAmongTheLanguagesIsNeverWaitedOn) {
    writeLanguage("de.txt", "Deutsch\r\nCancel||Abbrechen\r\n");
    const QString pipe = path("Languages/x.txt");
    ASSERT_TRUE(testing_support::MakePipe(pipe));
    // Listing must return without a writer on the pipe's other end. It logs error 75, and the pipe
    // gets the "Language n" title of a file without one.
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { lang().LoadAllLanguages(); }));
    ASSERT_EQ(lang().LanguageCount(), 2);
    const int de = listedAt("de.txt"), x = listedAt("x.txt");
    ASSERT_TRUE(de && x);
    EXPECT_EQ(lang().LanguageTitle(de), "Deutsch");
    EXPECT_EQ(lang().LanguageTitle(x), QStringLiteral("Language %1").arg(x));
    lang().LoadLanguage(de);
    // Loading the pipe also returns without a writer and logs error 75. The current language stays
    // "Deutsch", but the table is emptied.
    EXPECT_TRUE(testing_support::ReturnsWithoutThePipesOtherEnd(pipe, [&] { lang().LoadLanguage(x); }));
    EXPECT_EQ(lang().CurrentLanguage(), "Deutsch");
    EXPECT_EQ(lang().TranslationTable()->Count(), 0);
    EXPECT_EQ(loggedActions(), QStringList({"Path/File access error (75) in LoadAllLanguages of module mLang",
                                            "Path/File access error (75) in LoadLanguage of module mLang"}));
}

TEST_F(LangTest, OverrideLanguagePathTakesOnlyAnExistingFolder) {
    QDir().mkpath(path("other/Languages"));
    writeBytes(path("other/Languages/it.txt"), "Italiano\r\nCancel||Annulla\r\n");
    // A folder that does not exist is ignored, and the path stays the program folder.
    lang().OverrideLanguagePath(path("missing"));
    EXPECT_EQ(lang().LanguagePath(), programFolder());
    // The trailing slash is dropped from the stored path. Languages are then read from that
    // folder's Languages subfolder.
    lang().OverrideLanguagePath(path("other") + "/");
    EXPECT_EQ(lang().LanguagePath(), path("other"));
    lang().LoadAllLanguages();
    ASSERT_EQ(lang().LanguageCount(), 1);
    lang().LoadLanguage(1);
    EXPECT_EQ(lang().GetTranslation("Cancel"), "Annulla");
}

TEST_F(LangTest, FillLanguageListAndSetListToSelected) {
    writeLanguage("de.txt", "Deutsch\r\n");
    ListForm form;
    form.lstLanguages.AddItem("left over");
    // Rows left in the list are cleared. English is added as row 0, followed by the listed titles.
    lang().FillLanguageList(form.lstLanguages);
    ASSERT_EQ(form.lstLanguages.ListCount(), 2);
    EXPECT_EQ(form.lstLanguages.List(0), "English");
    EXPECT_EQ(form.lstLanguages.List(1), "Deutsch");

    lang().SetListToSelected("Deutsch", form.lstLanguages);
    EXPECT_EQ(form.lstLanguages.ListIndex(), 1);
    // Only an exact title selects a row. A lowercase title finds none and keeps the selection.
    lang().SetListToSelected("deutsch", form.lstLanguages);  // exact only: the selection stays
    EXPECT_EQ(form.lstLanguages.ListIndex(), 1);
    form.lstLanguages.SetListIndex(-1);
    // With no matching row and nothing selected, row 0, English, gets selected.
    lang().SetListToSelected("Deutsch ", form.lstLanguages);  // no such row and none selected
    EXPECT_EQ(form.lstLanguages.ListIndex(), 0);

    form.lstLanguages.AddItem("Deutsch");
    form.lstLanguages.SetListIndex(-1);
    // Two rows read "Deutsch", and the last one, row 2, is selected.
    lang().SetListToSelected("Deutsch", form.lstLanguages);  // the last equal row
    EXPECT_EQ(form.lstLanguages.ListIndex(), 2);
    form.Unload();
}

}  // namespace
