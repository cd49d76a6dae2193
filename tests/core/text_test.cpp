/*
 * Checks the text helpers of cSharedText through tables of cases: quoting, cutting at NULs and
 * trimming, comparing and searching without regard to case, changing case within a byte count,
 * copying into a byte buffer, rewriting cleanup members and selecting a control's text. Each loop
 * names its input through SCOPED_TRACE, so a failure shows the case that failed. ErrorOf runs a
 * call and yields the error number it raises, and several tests then check that nothing was
 * logged. The last test checks that modFW::Text() hands out one shared instance.
 */
#include "core/text.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "platform/forms/application.h"
#include "platform/runtime/error.h"
#include "tests/support/testsupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Decodes the bytes explicitly as UTF-8, for the non-ASCII cases.
QString S(const char* utf8) { return QString::fromUtf8(utf8); }
const QString Nul(QChar(0));

class TextTest : public testing_support::ProgramFolderTest {
protected:
    cSharedText t;
};

using testing_support::ErrorOf;

// All three Add forms wrap in one more pair of quotes, whatever the text holds. RemoveQuotes
// removes every double quote, so a"b gives ab. StripDblQuotes removes at most one leading and one
// trailing quote, so three quotes leave one and a"b is kept.
TEST_F(TextTest, QuotingAddsOnePairAlwaysAndRemovesAsDocumented) {
    struct Case { QString in, quoted, single, unquoted, stripped; };
    const std::vector<Case> cases = {
        {"", "\"\"", "''", "", ""},
        {"abc", "\"abc\"", "'abc'", "abc", "abc"},
        {"\"abc\"", "\"\"abc\"\"", "'\"abc\"'", "abc", "abc"},
        {"\"", "\"\"\"", "'\"'", "", ""},
        {"abc\"", "\"abc\"\"", "'abc\"'", "abc", "abc"},
        {"\"\"\"", "\"\"\"\"\"", "'\"\"\"'", "", "\""},
        {"a\"b", "\"a\"b\"", "'a\"b'", "ab", "a\"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(t.AddQuotes(c.in), c.quoted);
        EXPECT_EQ(t.AddDblQuotes(c.in), c.quoted);
        EXPECT_EQ(t.AddDoubleQuotes(c.in), c.quoted);
        EXPECT_EQ(t.AddSingleQuotes(c.in), c.single);
        EXPECT_EQ(t.RemoveQuotes(c.in), c.unquoted);
        EXPECT_EQ(t.StripDblQuotes(c.in), c.stripped);
    }
}

// TrimNull and cTrim cut at the first NUL, then drop trailing spaces only: "  abc  " gives "
// abc". TrimcTrim also drops leading spaces. Tabs, CR and LF are never trimmed.
TEST_F(TextTest, NulTrimmingCutsAtFirstNulAndTrimsBlanksOnly) {
    struct Case { QString in, trimNull, trimBoth; };
    const std::vector<Case> cases = {
        {"abc" + Nul + "def", "abc", "abc"},
        {"  abc  ", "  abc", "abc"},
        {Nul + "abc", "", ""},
        {"  abc " + Nul + " x ", "  abc", "abc"},
        {"abc" + Nul + Nul + Nul, "abc", "abc"},
        {"\tabc\t", "\tabc\t", "\tabc\t"},
        {"a\r\n", "a\r\n", "a\r\n"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(t.TrimNull(c.in), c.trimNull);
        EXPECT_EQ(t.cTrim(c.in), c.trimNull);
        EXPECT_EQ(t.TrimcTrim(c.in), c.trimBoth);
    }
}

// Both sides are cut at the NUL, trimmed of spaces and compared without case, including non-ASCII
// letters. A tab or an inner blank still makes them differ. Each pair is checked in both orders,
// so the result must not depend on order.
TEST_F(TextTest, StringsEqualTrimsCutsAndFoldsCase) {
    struct Case { QString a, b; bool equal; };
    const std::vector<Case> cases = {
        {" Readme.TXT" + Nul + "more", "readme.txt ", true},
        {"", "", true},
        {Nul + "x", "  ", true},
        {"abc", "abd", false},
        {S("ÄÖÜ straße"), S("äöü STRAßE"), true},
        {"abc\t", "abc", false},
        {"ab c", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + "|" + c.b).toStdString());
        EXPECT_EQ(t.StringsEqual(c.a, c.b), c.equal);
        EXPECT_EQ(t.StringsEqual(c.b, c.a), c.equal);
    }
}

// After trimming, both texts are lower-cased and compared by character code, and a prefix sorts
// first, as "abc" before "abcd".
TEST_F(TextTest, StringLowerAndHigherCompareLowerCasedTrimmedByCode) {
    struct Case { QString a, b; bool lower, higher; };
    const std::vector<Case> cases = {
        {"  apple", "Banana", true, false},
        {"b", "A", false, true},
        {"a", " A ", false, false},
        {"Z", "[", false, true},  // "z" (122) is after "[" (91) once lower-cased
        {"abc", "abcd", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + "|" + c.b).toStdString());
        EXPECT_EQ(t.StringLower(c.a, c.b), c.lower);
        EXPECT_EQ(t.StringHigher(c.a, c.b), c.higher);
    }
}

// Positions count from 1, and 0 means not found. SubstringLocation searches from start, where 0
// acts as 1; start 3 finds the second b at 5, and start 10 gives 0. SubstringLocationRev finds the
// last match lying wholly within the first start characters: start 3 gives 2. With 0, 10 or -1 it
// searches the whole text, giving 5.
TEST_F(TextTest, SearchesIgnoreCaseAndCountFromOne) {
    struct Case { QString parent, child; int32_t start, first, fromStart, last; };
    const std::vector<Case> cases = {
        {"abcabc", "B", 0, 2, 2, 5},
        {"abcabc", "b", 3, 2, 5, 2},
        {"abcabc", "bc", 5, 2, 5, 2},  // the one at 5 does not lie within the first 5
        {"abcabc", "C", 6, 3, 6, 6},
        {"abcabc", "x", 0, 0, 0, 0},
        {"abcabc", "b", 10, 2, 0, 5},
        {"abcabc", "b", -1, 2, -5, 5},  // fromStart -5: a negative start raises 5
        {S("ÄBC"), S("bä"), 0, 0, 0, 0},
        {S("xäBC"), S("Äb"), 0, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.parent + "|" + c.child + "|" + QString::number(c.start)).toStdString());
        EXPECT_EQ(t.MyInstr(c.parent, c.child), c.first);
        EXPECT_EQ(t.TextInstr(c.parent, c.child), c.first);
        EXPECT_EQ(t.StringContains(c.parent, c.child), c.first > 0);
        EXPECT_EQ(t.Contains(c.parent, c.child), c.first > 0);
        if (c.fromStart >= 0) {
            EXPECT_EQ(t.SubstringLocation(c.parent, c.child, c.start), c.fromStart);
        } else {
            EXPECT_EQ(ErrorOf([&] { t.SubstringLocation(c.parent, c.child, c.start); }), -c.fromStart);
        }
        EXPECT_EQ(t.SubstringLocationRev(c.parent, c.child, c.start), c.last);
    }
}

// Matches may overlap: "aaaa" holds "aa" at 1, 2 and 3, so the count is 3. An empty text or an
// empty search gives 0.
TEST_F(TextTest, CountStringInStringCountsOverlapsIgnoringCase) {
    struct Case { QString big, find; int32_t count; };
    const std::vector<Case> cases = {
        {"aaaa", "aa", 3}, {"abcABC", "b", 2}, {"abc", "x", 0}, {"", "a", 0},
        {"abc", "", 0},    {"abcabc", "ABCABC", 1}, {"a", "a", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.big + "|" + c.find).toStdString());
        EXPECT_EQ(t.CountStringInString(c.big, c.find), c.count);
    }
}

// SentenceCase lower-cases all but the first letter of each word and of each part after a hyphen.
// FirstLetterUpperCase upper-cases only the very first character: for " ab" that is the blank, so
// nothing changes. Runs of blanks are kept as they are.
TEST_F(TextTest, SentenceCaseCapitalisesEveryWordAndHyphenatedPart) {
    struct Case { QString in, sentence, firstLetter; };
    const std::vector<Case> cases = {
        {"hello wORLD", "Hello World", "Hello world"},
        {"ab-cd ef", "Ab-Cd Ef", "Ab-cd ef"},
        {"x", "X", "X"},
        {"", "", ""},
        {"ab ", "Ab ", "Ab "},
        {"a-", "A-", "A-"},
        {"a  b", "A  B", "A  b"},
        {" ab", " Ab", " ab"},
        {S("élan ñu"), S("Élan Ñu"), S("Élan ñu")},
        {"hELLO wORLD", "Hello World", "Hello world"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(t.SentenceCase(c.in), c.sentence);
        EXPECT_EQ(t.FirstLetterUpperCase(c.in), c.firstLetter);
    }
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
}

TEST_F(TextTest, SentenceCaseReachesBlanksBeyondTheFirst32767Characters) {
    // 40000 characters put the last blank beyond 32767, so a search limited to that range would
    // leave " b-c" unchanged.
    const QString text = QString(40000, QChar('a')) + " b-c";
    const QString result = t.SentenceCase(text);
    EXPECT_EQ(result.right(4), " B-C");
    EXPECT_EQ(result.left(2), "Aa");
}

// nchar counts UTF-8 bytes, and only characters lying wholly within them change. "é" takes two
// bytes, so 1 leaves it alone and 2 changes it. With 0 the change stops at the first NUL. The kept
// undecodable byte counts as one, so 2 reaches the "a". Both the result and the argument change.
TEST_F(TextTest, CaseWrappersChangeWholeCharactersWithinTheByteCount) {
    struct Case { QString in; int32_t nchar; QString upper, lower; };
    const QString keptByte(QChar(0xDCE9));  // an undecodable byte kept as one byte
    const std::vector<Case> cases = {
        {"abc", 2, "ABc", "abc"},
        {"ABC", 2, "ABC", "abC"},
        {"abc", 0, "ABC", "abc"},
        {"abc" + Nul + "def", 0, "ABC" + Nul + "def", "abc" + Nul + "def"},
        {S("éa"), 1, S("éa"), S("éa")},  // "é" is two bytes: not split
        {S("éa"), 2, S("Éa"), S("éa")},
        {S("ÉA"), 3, S("ÉA"), S("éa")},
        {keptByte + "a", 2, keptByte + "A", keptByte + "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.in + "|" + QString::number(c.nchar)).toStdString());
        QString up = c.in;
        EXPECT_EQ(t.ToUpper(up, c.nchar), c.upper);
        EXPECT_EQ(up, c.upper);
        QString low = c.in;
        EXPECT_EQ(t.ToLower(low, c.nchar), c.lower);
        EXPECT_EQ(low, c.lower);
    }
    QString s = "abc";
    // -1 and a count past the 3 bytes of "abc" both raise 5 and leave the argument untouched.
    EXPECT_EQ(ErrorOf([&] { t.ToUpper(s, -1); }), 5);
    EXPECT_EQ(ErrorOf([&] { t.ToLower(s, 4); }), 5);
    EXPECT_EQ(s, "abc");
}

// A positive nchar makes dest exactly nchar characters. At most nchar-1 bytes of text go in, and
// NULs fill the rest. With 3 for "héllo", only "h" fits, because the two-byte "é" would be split,
// so two NULs follow. With 0, the text up to its first NUL is copied.
TEST_F(TextTest, CopyStringFillsAnNCharByteBufferWithoutSplittingCharacters) {
    struct Case { QString src; int32_t nchar; QString dest; };
    const std::vector<Case> cases = {
        {"hello", 3, "he" + Nul},
        {"hello", 0, "hello"},
        {"hel" + Nul + "lo", 0, "hel"},
        {"hi", 5, "hi" + Nul + Nul + Nul},
        {"hello", 1, Nul},
        {S("héllo"), 3, "h" + Nul + Nul},
        {S("héllo"), 4, S("hé") + Nul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.src + "|" + QString::number(c.nchar)).toStdString());
        QString dest = "old";
        EXPECT_TRUE(t.CopyString(c.src, dest, c.nchar).IsEmpty());
        EXPECT_EQ(dest, c.dest);
    }
    QString dest = "old";
    EXPECT_EQ(ErrorOf([&] { t.CopyString("x", dest, -1); }), 5);
    EXPECT_EQ(dest, "old");
}

// Each text is cut at its first NUL before joining.
TEST_F(TextTest, JoinStringsJoinsTheTextsUpToTheirFirstNul) {
    EXPECT_EQ(t.JoinStrings("ab", "cd"), "abcd");
    EXPECT_EQ(t.JoinStrings("a" + Nul + "x", "cd"), "acd");
    EXPECT_EQ(t.JoinStrings("ab", "c" + Nul + "d"), "abc");
    EXPECT_EQ(t.JoinStrings("", ""), "");
    EXPECT_EQ(t.JoinStrings(S("ä"), S("ö")), S("äö"));
}

TEST_F(TextTest, CleanUpMembersRewriteTheirArgument) {
    using Member = void (cSharedText::*)(QString&) const;
    struct Case { const char* name; Member member; QString in, out; };
    // EatCrap members strip blanks, hyphens, CR and LF, but not tabs. RemoveCRLFFromEnd strips
    // only whole trailing CRLF pairs. CleanCRLF turns a CRLF pair into one space and a lone CR or
    // LF into one space each. RemovePunctuation keeps semicolons and tabs and trims outer spaces.
    // RemoveNonAlphaNumeric keeps only ASCII letters, digits and spaces, then trims.
    const std::vector<Case> cases = {
        {"EatCrapFromEnd", &cSharedText::EatCrapFromEnd, "abc -\r\n", "abc"},
        {"EatCrapFromEnd", &cSharedText::EatCrapFromEnd, "- \r\n", ""},
        {"EatCrapFromEnd", &cSharedText::EatCrapFromEnd, "a-b\t", "a-b\t"},
        {"EatCrapFromStart", &cSharedText::EatCrapFromStart, " - abc", "abc"},
        {"EatCrapFromStart", &cSharedText::EatCrapFromStart, "\r\n-a-", "a-"},
        {"EatCrapFromStart", &cSharedText::EatCrapFromStart, "\tabc", "\tabc"},
        {"RemoveCRLFFromEnd", &cSharedText::RemoveCRLFFromEnd, "abc\r\n\r\n", "abc"},
        {"RemoveCRLFFromEnd", &cSharedText::RemoveCRLFFromEnd, "\r\n", ""},
        {"RemoveCRLFFromEnd", &cSharedText::RemoveCRLFFromEnd, "abc\n", "abc\n"},
        {"RemoveCRLFFromEnd", &cSharedText::RemoveCRLFFromEnd, "abc\r\nx", "abc\r\nx"},
        {"RemoveCRLFFromEnd", &cSharedText::RemoveCRLFFromEnd, "\n\r\n", "\n"},
        {"RemoveDoubleSpaces", &cSharedText::RemoveDoubleSpaces, "a     b", "a b"},
        {"RemoveDoubleSpaces", &cSharedText::RemoveDoubleSpaces, "  a  b  ", " a b "},
        {"CRLFToSpaces", &cSharedText::CRLFToSpaces, "a\r\nb", "a  b"},
        {"CRLFToSpaces", &cSharedText::CRLFToSpaces, "a\rb\nc", "a b c"},
        {"CleanCRLF", &cSharedText::CleanCRLF, "a\r\nb", "a b"},
        {"CleanCRLF", &cSharedText::CleanCRLF, "a\n\rb\rc", "a  b c"},
        {"RemovePunctuation", &cSharedText::RemovePunctuation, "It's -- done, ok?!", "Its  done ok"},
        {"RemovePunctuation", &cSharedText::RemovePunctuation, " \"x\"; ", "x;"},
        {"RemovePunctuation", &cSharedText::RemovePunctuation, ":a.\t", "a\t"},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, "Hello, World! 123", "Hello World 123"},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, "!!!", ""},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, S("café au lait"), "caf au lait"},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, "a\tb\r\nc", "abc"},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, " (x) ", "x"},
        {"RemoveNonAlphaNumeric", &cSharedText::RemoveNonAlphaNumeric, "a" + Nul + "b", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.in.toStdString());
        QString s = c.in;
        (t.*c.member)(s);
        EXPECT_EQ(s, c.out);
    }
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
}

TEST_F(TextTest, HighlightTextSelectsTheWholeTextOfATextBox) {
    // Qt needs an application object before any widget is created.
    forms::EnsureApplication();
    QLineEdit line("hello world");
    line.setSelection(2, 1);
    t.HighlightText(&line);
    EXPECT_EQ(line.selectionStart(), 0);
    EXPECT_EQ(line.selectedText(), "hello world");

    QPlainTextEdit plain("two\nlines");
    t.HighlightText(&plain);
    EXPECT_EQ(plain.textCursor().selectionStart(), 0);
    // 9 is the length of "two\nlines", so the selection covers all of it.
    EXPECT_EQ(plain.textCursor().selectionEnd(), 9);
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);
}

TEST_F(TextTest, HighlightTextLogsAMissingControlAndGoesOn) {
    forms::EnsureApplication();
    // A null control raises error 91, which is logged under HighlightText and module cText. The
    // call then returns instead of passing the error on.
    t.HighlightText(nullptr);
    EXPECT_EQ(modFW::Logging().QueuedCount(), 1);
    EXPECT_EQ(modFW::Logging().CurrentAction(),
              rt::ErrorDescription(91) + " (91) in HighlightText of module cText");
}

TEST_F(TextTest, ProgramWideInstanceIsCreatedOnce) {
    // Both calls return the same address, so the instance is made once and then shared.
    EXPECT_EQ(&modFW::Text(), &modFW::Text());
    EXPECT_EQ(modFW::Text().cTrim("a " + Nul), "a");
}

}  // namespace
