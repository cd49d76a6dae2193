// The spelling checker on word lists written by each test into the Dict folder of a
// private program folder, and on a real rich-text box.
#include "core/logging.h"
#include "core/modfw.h"
#include "dialogs/spell.h"
#include "platform/forms/toolkit.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include "platform/runtime/app.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTextEdit>

namespace {

// These colours are given to every check as its normal and marked colour, and marks() turns them
// back into '.' and '#'.
const int32_t kNormal = forms::vbBlack;
const int32_t kMarked = forms::vbRed;

// The rich-text box is the box under test. The plain text box has no text colours, and the button
// gives the focus somewhere else to be. Each control joins the form through *this.
class SpellForm : public forms::Form {
public:
    SpellForm() : Form("frmSpell") {}
    forms::RichTextBox txtMain{*this, "txtMain"};
    forms::TextBox txtPlain{*this, "txtPlain"};
    forms::CommandButton cmdOK{*this, "cmdOK"};

protected:
    void Design() override {
        SetClientSize(6000, 5000);
        txtMain.Move(120, 120, 5000, 3000);
        txtPlain.Move(120, 3200, 5000, 400);
        cmdOK.Move(120, 3800, 1200, 400);
    }
};

// Every test runs in a private program folder, and path() names files inside it.
class SpellTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The widgets need an application object, so it must exist before any form or control is
        // built.
        forms::EnsureApplication();
        // Message boxes are recorded in boxes and answered with answer instead of being shown,
        // which lets the instructions test read what was asked.
        testing_support::RecordMessageBoxes(boxes, &answer);
    }
    void TearDown() override {
        forms::SetMsgBoxSeam({});
        // Every form still loaded is unloaded, so no window from one test lives on into the next.
        for (forms::Form* form : forms::Forms()) form->Unload();
        ProgramFolderTest::TearDown();
    }

    // Dict/<name> with one word a line, CR LF after each.
    void writeList(const QString& name, const QStringList& words) {
        // mkpath also succeeds when Dict already exists, so writeList can be called again for
        // further lists.
        QDir().mkpath(path("Dict"));
        QByteArray bytes;
        // For {"a", "b"} the file holds "a\r\nb\r\n". The test of added words compares Custom.txt
        // against exactly these bytes.
        for (const QString& w : words) bytes += w.toUtf8() + "\r\n";
        writeBytes(path("Dict/" + name), bytes);
    }
    // The usual fixture: the user's list and two of the public ones.
    void writeLists() {
        // Only three of the lists the checker looks for are written. The other four are missing,
        // and the loading test expects a "Could not find" line for each of them.
        writeList("Custom.txt", {"Opalrun"});
        writeList("2of12inf.txt", {"the", "known", "word", "well", "John", "a", "is"});
        writeList("3esl.txt", {"last"});
    }
    QString logText() { return testing_support::LogFileText(path("log.txt")); }
    QStringList logged() { return testing_support::LoggedActions(path("log.txt")); }

    // Each character of the box's text: "." normal, "#" marked, "?" anything else.
    static QString marks(forms::RichTextBox& box) {
        // The selection is saved because reading each character's colour moves it. Putting it back
        // afterwards keeps the caret checks of the callers true.
        const int saveStart = box.SelStart();
        const int saveLength = box.SelLength();
        QString out;
        const int n = static_cast<int>(box.Text().size());
        for (int i = 0; i < n; ++i) {
            // Every CR and every LF gives its own '|', so "a\r\nb" yields four marks with two bars
            // in the middle.
            if (box.Text()[i] == QLatin1Char('\r') || box.Text()[i] == QLatin1Char('\n')) {
                out += QLatin1Char('|');
                continue;
            }
            // A selection of one character makes SelColor report that character's colour alone. A
            // Null answer becomes '?'.
            box.SetSelStart(i);
            box.SetSelLength(1);
            const rt::Variant c = box.SelColor();
            out += c.IsNull() ? QLatin1Char('?')
                   : c.CLng() == kNormal ? QLatin1Char('.')
                   : c.CLng() == kMarked ? QLatin1Char('#')
                                         : QLatin1Char('?');
        }
        box.SetSelStart(saveStart);
        box.SetSelLength(saveLength);
        return out;
    }
    // The box's text is replaced before the check, so each case starts from fresh text. The result
    // is the box's marks afterwards.
    static QString check(SpellForm& form, cSharedSpell& spell, const QString& text) {
        form.txtMain.SetText(text);
        spell.SpellCheckRichText(form.txtMain, false, kNormal, kMarked);
        return marks(form.txtMain);
    }

    // boxes holds every message box asked for, in order, and answer is what each one returns (vbOK
    // unless a test changes it).
    std::vector<forms::MsgBoxRequest> boxes;
    int answer = forms::vbOK;
};

TEST_F(SpellTest, WithoutTheDictFolderNothingIsCheckedAndNothingLogged) {
    cSharedSpell spell;
    EXPECT_FALSE(spell.DictAvailable());
    EXPECT_FALSE(spell.WordOK("anything"));
    // Numbers pass even with no lists at all, so they are accepted before any list lookup.
    EXPECT_TRUE(spell.WordOK("1234"));

    // Adding needs a list: nothing happens, no folder or file is made, no error.
    EXPECT_EQ(testing_support::ErrorOf([&] { spell.AddWordToCustomDict("Opalrun"); }), 0);
    EXPECT_FALSE(spell.WordOK("Opalrun"));
    EXPECT_FALSE(QDir(path("Dict")).exists());
    // A missing list is a miss, not an error of every lookup.
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
    EXPECT_TRUE(logged().isEmpty()) << logText().toStdString();

    SpellForm form;
    // The first four characters are made blue and the caret goes to 2. After the check, the caret
    // is still at 2 and the blue is still there, so without lists the check recolours nothing.
    form.txtMain.SetText("zzxq known");
    form.txtMain.SetSelStart(0);
    form.txtMain.SetSelLength(4);
    form.txtMain.SetSelColor(forms::vbBlue);
    form.txtMain.SetSelStart(2);
    spell.SpellCheckRichText(form.txtMain, true, kNormal, kMarked);
    EXPECT_EQ(form.txtMain.SelStart(), 2);
    form.txtMain.SetSelLength(2);
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbBlue);  // untouched
}

TEST_F(SpellTest, InstructionsTellWhereTheListsGo) {
    cSharedSpell spell;
    spell.ShowInstructions();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Buttons, forms::vbOKOnly);
    EXPECT_EQ(boxes[0].Title, rt::App().Title);  // the default title
    // Exactly four parts, so the prompt has no trailing line end.
    const QStringList lines = boxes[0].Prompt.split("\r\n");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "To enable spell checking, follow these instructions:");
    EXPECT_TRUE(lines[1].startsWith("1) Download the latest 12dicts from ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("/wordlist/")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "2) Extract to " + programFolder() + "/Dict");
    EXPECT_EQ(lines[3], "3) Restart this program");

    // With the lists in place there is nothing to tell.
    writeLists();
    // A fresh checker is needed because each object loads the lists only once, and this one finds
    // the lists written after the first checker was made.
    cSharedSpell ready;
    ready.ShowInstructions();
    EXPECT_EQ(boxes.size(), 1u);
}

// The user's list alone answers lookups, case ignored ("opalrun" finds "Opalrun"). It still does
// not make DictAvailable true, so the rich-text check changes no colour and the instructions are
// still shown.
TEST_F(SpellTest, OnlyTheUsersListIsNotEnoughToCheckButStillAnswers) {
    writeList("Custom.txt", {"Opalrun"});
    cSharedSpell spell;
    EXPECT_FALSE(spell.DictAvailable());
    EXPECT_TRUE(spell.WordOK("opalrun"));
    EXPECT_FALSE(spell.WordOK("zzxq"));
    SpellForm form;
    form.txtMain.SetText("zzxq");
    form.txtMain.SetSelStart(0);
    form.txtMain.SetSelLength(4);
    form.txtMain.SetSelColor(forms::vbBlue);
    spell.SpellCheckRichText(form.txtMain, false, kNormal, kMarked);
    EXPECT_EQ(form.txtMain.SelColor().CLng(), forms::vbBlue);
    spell.ShowInstructions();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(logText().contains("Dictionaries initialised"));
}

// The first lookup loads every list, and the later calls reuse them. The counts are per list, not
// running totals: Custom.txt gives 1, 2of12inf.txt gives 7, and 3esl.txt gives 1 again.
TEST_F(SpellTest, ListsLoadOnceInOrderAndEveryListCounts) {
    writeLists();
    cSharedSpell spell;
    EXPECT_TRUE(spell.WordOK("LAST"));  // the last list
    EXPECT_TRUE(spell.WordOK("opalrun"));  // the user's own
    EXPECT_TRUE(spell.WordOK("known"));
    EXPECT_TRUE(spell.DictAvailable());
    EXPECT_EQ(logText().count("Dictionaries initialised"), 1);
    const QStringList lines = logged();
    const QString dict = programFolder() + "/Dict/";
    const QStringList expected = {
        "Loaded dictionary '" + dict + "Custom.txt' and total words now equal 1.",
        "Loaded dictionary '" + dict + "2of12inf.txt' and total words now equal 7.",
        "Could not find " + dict + "5desk.txt",
        "Could not find " + dict + "2of4brif.txt",
        "Could not find " + dict + "2of12.txt",
        "Could not find " + dict + "6of12.txt",
        "Loaded dictionary '" + dict + "3esl.txt' and total words now equal 1.",
    };
    // contains checks that each line is there, but not the order the lines are in.
    for (const QString& line : expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString();

    // A call of its own builds seven fresh lists, and sees what changed on disk.
    writeList("6of12.txt", {"zebra"});
    // The list written after loading is not seen until InitDict builds the lists again, which logs
    // a second "Dictionaries initialised".
    EXPECT_FALSE(spell.WordOK("zebra"));
    EXPECT_TRUE(spell.InitDict());
    EXPECT_TRUE(spell.WordOK("zebra"));
    EXPECT_EQ(logText().count("Dictionaries initialised"), 2);
}

// A log whose file cannot be made (its name is taken by a folder) does not stop the
// checker: the lists load and answer, and the line waits in the queue.
TEST_F(SpellTest, ALogThatCannotBeWrittenLeavesTheListsReady) {
    writeLists();
    // A folder takes the log file's name, so the log file cannot be created.
    ASSERT_TRUE(QDir().mkpath(path("log.txt")));
    cSharedSpell spell;
    bool ready = false;
    EXPECT_NO_THROW(ready = spell.DictAvailable());
    EXPECT_TRUE(ready);
    EXPECT_TRUE(spell.WordOK("known"));
    EXPECT_EQ(modFW::Logging().CurrentAction(), "Dictionaries initialised");
}

// Accepted: plain and signed decimals, "&H" hex, the locale's short date, and ISO dates that exist
// (not 30 February). Rejected: "nan", "inf" and "12zz". A listed word with 's in any case passes,
// and so does a doubled 's. A plain s ("Johns") or an unlisted name ("Mary's") fails, and the
// empty word fails too.
TEST_F(SpellTest, NumbersDatesAndPossessives) {
    writeLists();
    cSharedSpell spell;
    // The date text is built from the locale's short format, so this case holds under any locale.
    const QString localDate = rt::ShortDateText(rt::DateSerial(2001, 12, 25));
    struct Case {
        QString word;
        bool ok;
    };
    const Case cases[] = {
        {"1234", true},      {"-12.5", true},        {"&HFF", true},       {localDate, true},
        {"2001-12-25", true}, {"2001-02-30", false}, {"12zz", false},      {"nan", false},
        {"inf", false},       {"John's", true},      {"JOHN'S", true},     {"john'S", true},
        {"Johns", false},     {"John's's", true},    {"Mary's", false},    {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(spell.WordOK(c.word), c.ok) << c.word.toStdString();
}

TEST_F(SpellTest, NumbersAndDatesFollowTheUsersLocale) {
    struct Case {
        const char* locale;
        QString word;
        bool ok;
    };
    // Grouping and decimal signs follow the locale, "1.234,5" in German and "1,234.5" in US
    // English, and so does the order of day and month. Dates must also exist: 29 February passes
    // in 2000 and fails in 2001.
    const Case cases[] = {
        {"de_DE.UTF-8", "25.12.2001", true}, {"de_DE.UTF-8", "25.12.01", true},  {"de_DE.UTF-8", "12/25/2001", false},
        {"de_DE.UTF-8", "1.234,5", true},    {"de_DE.UTF-8", "31-02-2001", false}, {"de_DE.UTF-8", "25-12", true},
        {"en_US.UTF-8", "12/25/2001", true}, {"en_US.UTF-8", "25/12/2001", false}, {"en_US.UTF-8", "1,234.5", true},
        {"en_US.UTF-8", "2/29/2000", true},  {"en_US.UTF-8", "2/29/2001", false},  {"sv_SE.UTF-8", "2001-12-25", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rt::SetLocaleForTests(QString::fromLatin1(c.locale))) << c.locale;
        modFW::ReleaseAll();  // the locale's facts are learned afresh
        cSharedSpell spell;
        EXPECT_EQ(spell.WordOK(c.word), c.ok) << c.locale << " " << c.word.toStdString();
    }
    rt::SetLocaleForTests(QString());
}

// The added word is appended to Custom.txt as given, followed by CR LF. "OPALRUN" matches the
// listed "Opalrun" with case ignored, so it is not written a second time.
TEST_F(SpellTest, AddedWordsGoToTheUsersListAndItsFile) {
    writeLists();
    cSharedSpell spell;
    EXPECT_FALSE(spell.WordOK("zzxq"));
    spell.AddWordToCustomDict("zzxq");
    spell.AddWordToCustomDict("OPALRUN");  // held already
    EXPECT_TRUE(spell.WordOK("ZZXQ"));
    EXPECT_EQ(readBytes(path("Dict/Custom.txt")), QByteArray("Opalrun\r\nzzxq\r\n"));
    cSharedSpell later;  // a new checker reads the word from the file
    EXPECT_TRUE(later.WordOK("zzxq"));
}

// CleanUpScene rewrites the text in place, turning each character it does not keep into a blank.
// The length never changes, so positions still line up with the box. Note that "é" and "ñ" stay,
// while "É" and "ü" become blanks, and U+2019 turns into a plain apostrophe while U+2018 becomes a
// blank.
TEST_F(SpellTest, CleaningKeepsLettersDigitsBlanksAndApostrophesInPlace) {
    cSharedSpell spell;
    struct Case {
        QString text, cleaned;
    };
    const Case cases[] = {
        {"well-known, isn't it!", "well known  isn't it "},
        {"one\r\ntwo\tthree", "one  two three"},
        {QString::fromUtf8("café CAFÉ über ñandú"), QString::fromUtf8("café CAF   ber ñandú")},
        {QString::fromUtf8("€5 “x” 1.5"), QString::fromUtf8(" 5  x  1 5")},
        {QString::fromUtf8("doesn\u2019t \u2018x\u2019"), "doesn't  x'"},  // the typographic apostrophe is one
        {QString::fromUtf8("日本"), "  "},
        {"   ", "   "},  // trims to nothing: left as it is
        {"", ""},
        {"\t", " "},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        spell.CleanUpScene(text);
        EXPECT_EQ(text, c.cleaned) << c.text.toStdString();
        EXPECT_EQ(text.size(), c.text.size());
    }
}

// In "''zzxq'' is", only the four letters at positions 2 to 5 are marked. In "well-known zz-top",
// the hyphen splits the words, so "zz" and "top" are marked apart.
TEST_F(SpellTest, OnlyUnrecognisedWordsAreMarkedWithoutTheirApostrophes) {
    writeLists();
    cSharedSpell spell;
    SpellForm form;
    struct Case {
        QString text, marks;
    };
    const Case cases[] = {
        {"known  'zzxq'", "........####."},
        {"zzxq known", "####......"},
        {" zzxq", ".####"},
        {"'zzxq", ".####"},
        {"''zzxq'' is", "..####....."},
        {"well-known zz-top", ".......... ##.###"},
        {"John's word's", "............."},
        {"2001 12 25 the", ".............."},
        {"", ""},
        {"'''", "..."},
    };
    for (const Case& c : cases) {
        QString expected = c.marks;
        // The blanks in the expected strings only space them out for reading, and each stands for
        // a normal '.'.
        expected.replace(QLatin1Char(' '), QLatin1Char('.'));
        EXPECT_EQ(check(form, spell, c.text), expected) << c.text.toStdString();
    }
}

// Text pasted from a word processor holds U+2019 for the apostrophe, and so may a list.
TEST_F(SpellTest, TheTypographicApostropheIsAnApostrophe) {
    // The user's list holds "o’clock" with U+2019, and the plain "o'clock" below still finds it,
    // so apostrophes in lists are read the same way as in text.
    writeList("Custom.txt", {QString::fromUtf8("o\u2019clock")});
    writeList("2of12inf.txt", {"It", "doesn't", "work", "and", "isn't", "done", "John"});
    cSharedSpell spell;
    SpellForm form;
    struct Case {
        QString text, marks;  // no marks: nothing marked
    };
    const Case cases[] = {
        {QString::fromUtf8("It doesn\u2019t work and isn\u2019t done"), ""},
        {"It doesn't work", ""},
        {QString::fromUtf8("\u2019done\u2019 John\u2019s"), ""},
        {"o'clock", ""},
        {QString::fromUtf8("o\u2019clock zzxq\u2019s"), "........######"},
    };
    for (const Case& c : cases) {
        // An empty marks string means nothing is marked: one '.' for each character of the text.
        const QString expected = c.marks.isEmpty() ? QString(c.text.size(), QLatin1Char('.')) : c.marks;
        EXPECT_EQ(check(form, spell, c.text), expected) << c.text.toStdString();
    }
    EXPECT_TRUE(spell.WordOK(QString::fromUtf8("isn\u2019t")));
    // "isn" fails, so "isn’t" is looked up whole and not split at its apostrophe.
    EXPECT_FALSE(spell.WordOK("isn"));
}

TEST_F(SpellTest, MarksOnLaterLinesCountTheLineEnds) {
    writeLists();
    cSharedSpell spell;
    SpellForm form;
    // Before "qqq" come 4 + 4 + 2 + 5 + 2 + 2 = 19 characters, so its marks start at offset 19. A
    // lone "\n" counts as one character and "\r\n" as two.
    EXPECT_EQ(check(form, spell, "the zzxq\r\nknown\r\n\r\nqqq word\nlast xx"),
              "....####||.....||||###.....||.....##");
}

TEST_F(SpellTest, CaretAndFocusComeBackAndASecondCheckStartsAfresh) {
    writeLists();
    cSharedSpell spell;
    SpellForm form;
    form.Show();
    // The focus is put on the button first, so a focused box afterwards must be the check's doing.
    form.cmdOK.SetFocus();
    form.txtMain.SetText("the zzxq word");
    form.txtMain.SetSelStart(6);
    form.txtMain.SetSelLength(3);
    spell.SpellCheckRichText(form.txtMain, false, kNormal, kMarked);
    EXPECT_EQ(form.txtMain.SelStart(), 6);
    // The caret goes back to where it was, but the selection of three characters is not kept.
    EXPECT_EQ(form.txtMain.SelLength(), 0);
    auto* edit = qobject_cast<QTextEdit*>(form.txtMain.Widget());
    EXPECT_TRUE(edit->hasFocus() || QApplication::focusWidget() == edit);
    EXPECT_TRUE(edit->updatesEnabled());  // unlocked again
    EXPECT_EQ(marks(form.txtMain), "....####.....");

    // The word accepted in between loses its mark at the next check.
    spell.AddWordToCustomDict("zzxq");
    spell.SpellCheckRichText(form.txtMain, false, kNormal, kMarked);
    // The second check sets the word it now accepts back to the normal colour.
    EXPECT_EQ(marks(form.txtMain), ".............");
    // The whole check is one step for undo.
    edit->document()->undo();
    EXPECT_EQ(marks(form.txtMain), "....####.....");
}

TEST_F(SpellTest, AControlWithoutColoursIsCheckedAsFarAsItGoes) {
    writeLists();
    cSharedSpell spell;
    SpellForm form;
    form.txtPlain.SetText("the zzxq");
    form.txtPlain.SetSelStart(2);
    // The plain box has no colours, so the check can only read it; its text and caret must come
    // through unchanged.
    spell.SpellCheckRichText(form.txtPlain, false, kNormal, kMarked);
    EXPECT_EQ(form.txtPlain.Text(), "the zzxq");
    EXPECT_EQ(form.txtPlain.SelStart(), 2);
    // The missing SelColor is logged where it was asked for: the whole text and the word.
    const QString entry = "Object doesn't support this property or method (438) in SpellCheck of module cSpell";
    EXPECT_EQ(logged().count(entry), 2) << logText().toStdString();
}

}  // namespace
