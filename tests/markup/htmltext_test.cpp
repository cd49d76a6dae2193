// The HTML text helpers, with the helper library in the program folder and without it.
#include "tests/markup/htmltestsupport.h"

#include <vector>

using namespace html_test;

namespace {

// One row of a table-driven check: the input and the text the call must leave behind.
struct Case {
    QString input;
    QString expected;
};

using HtmlTextTest = HtmlFolderTest;
using HtmlTextNoLibraryTest = HtmlNoLibraryTest;

// Copies the bytes into the vector that ByteArrayToString takes. A QByteArray built from a plain
// literal stops at the first NUL, so the rows with an inner NUL pass an explicit length.
std::vector<uint8_t> Bytes(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

}  // namespace

// With the library, the head, the style block and the tags go. <br> and <BR/> become CR LF,
// references including &hellip; decode to single characters, and &nbsp; becomes a space. A doubled
// CR or LF folds into one CR LF. A text of blanks stays unchanged.
TEST_F(HtmlTextTest, HtmlToPlainTextDropsHeadTagsAndStyles) {
    QString page = QStringLiteral(
        "<html><head><title>T</title></HEAD><body><style>p{x}</style>a&gt;b<br>"
        "c&nbsp;&amp;&#8211;d<BR/>e&hellip;</body></html>");
    html().HtmlToPlainText(page);
    // The library decodes the references before the tags go, so a decoded "<" would
    // start a tag.
    EXPECT_EQ(page, QStringLiteral("a>b\r\nc &\u2013de\u2026"));
    QString breaks = QStringLiteral("a\r\rb\n\nc");
    html().HtmlToPlainText(breaks);
    EXPECT_EQ(breaks, QStringLiteral("a\r\nb\r\nc"));
    QString blank = QStringLiteral("  ");
    html().HtmlToPlainText(blank);
    EXPECT_EQ(blank, QStringLiteral("  "));
    EXPECT_EQ(queued(), 0);
}

// &#65; still becomes A without the library, as HTMLConstToChar also does, while &lt; and the tags
// stay in place.
TEST_F(HtmlTextNoLibraryTest, HtmlToPlainTextWithoutTheLibraryKeepsTheText) {
    QString page = QStringLiteral("<p>a&lt;b &#65;</p>");
    html().HtmlToPlainText(page);
    // Only what needs no library happened; the failed calls are logged.
    EXPECT_EQ(page, QStringLiteral("<p>a&lt;b A</p>"));
    EXPECT_EQ(queued(), 2);
}

// Bold and italic tags of either case become lower-case bracket tags, and [PB] becomes CR LF
// followed by [pb]. Tags it does not know, such as span, are dropped along with their markup.
TEST_F(HtmlTextTest, HtmlToTORVIKTextConvertsKnownFormatting) {
    QString page = QStringLiteral("<b>bold</b> [PB]<I>it</i><span>x</span>");
    html().HtmlToTORVIKText(page);
    EXPECT_EQ(page, QStringLiteral("[b]bold[/b] \r\n[pb][i]it[/i]x"));
}

// A style block goes only when its opening tag is exactly <style> in any case. A comment is
// removed whole even with a '>' inside it. Any other '<' removes text up to the next '>', and a
// '<' with no later '>' is kept. The text is first cut at its first NUL.
TEST_F(HtmlTextTest, StripHtmlRemovesStyleBlocksAndTags) {
    const std::vector<Case> cases = {
        {"a<style>x</style>b<style>y</style>c", "abc"},
        {"a<STYLE>x</Style>b", "ab"},
        {"a<style type=\"t\">x</style>b", "axb"},  // a start tag with attributes is not one
        {"a<b>c</b>d<!-- x > y -->e", "acde"},
        {"a < b", "a < b"},
        {"a < b <i>", "a "},
        {QStringLiteral("a<i>b") + QChar(0) + QStringLiteral("c"), "ab"},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "a"},  // no tags: only the cut
        {"   ", "   "},
    };
    for (const Case& c : cases) {
        QString s = c.input;
        html().StripHtml(s);
        EXPECT_EQ(s, c.expected) << c.input.toStdString();
    }
    // A start of a style block without its end stays for the library, which keeps the
    // text after it.
    QString open = QStringLiteral("a<style>x<b>y");
    html().StripHtml(open);
    EXPECT_EQ(open, QStringLiteral("axy"));
    EXPECT_EQ(queued(), 0);
}

// TrimHeadTags removes from the first <head> through the first </head>, matched without case, and
// stops there. ConvertBR handles <br> in any case but not <br/>. ConvertToTORVIKFormatting turns
// [PB] into CR LF and [pb] yet leaves <b> here. Exactly one of these calls queued an error.
TEST_F(HtmlTextNoLibraryTest, HeadTagsBreaksAndFormattingWithoutTheLibrary) {
    QString s = QStringLiteral("no head here");
    html().TrimHeadTags(s);
    EXPECT_EQ(s, QStringLiteral("no head here"));
    s = QStringLiteral("<head>x</HEAD>body</head>end");
    html().TrimHeadTags(s);
    EXPECT_EQ(s, QStringLiteral("body</head>end"));

    s = QStringLiteral("a<br>b<BR>c<br/>d");
    html().ConvertBR(s);
    EXPECT_EQ(s, QStringLiteral("a\r\nb\r\nc<br/>d"));

    s = QStringLiteral("x[PB]y<b>z</b>");
    html().ConvertToTORVIKFormatting(s);
    EXPECT_EQ(s, QStringLiteral("x\r\n[pb]y<b>z</b>"));
    EXPECT_EQ(queued(), 1);
}

// RemoveChar deletes every instance of the first character of its second argument and does nothing
// when that argument is empty.
TEST_F(HtmlTextTest, RemoveCharAndCleanWord) {
    QString s = QStringLiteral("a.b.c");
    html().RemoveChar(s, QStringLiteral(".x"));  // only the first character counts
    EXPECT_EQ(s, QStringLiteral("abc"));
    s = QStringLiteral("caf") + Chr(233) + QStringLiteral("s");
    html().RemoveChar(s, Chr(233));
    EXPECT_EQ(s, QStringLiteral("cafs"));
    s = QStringLiteral("abc");
    html().RemoveChar(s, QString());
    EXPECT_EQ(s, QStringLiteral("abc"));
    EXPECT_EQ(queued(), 0);

    // A character without a one-byte code is an overflow; the text stays.
    s = QStringLiteral("a") + QChar(0x4E2D);
    html().RemoveChar(s, QString(QChar(0x4E2D)));
    EXPECT_EQ(s, QStringLiteral("a") + QChar(0x4E2D));
    EXPECT_EQ(lastEntry(), QStringLiteral("Overflow (6) in RemoveChar of module cHtml"));

    // " Hell0, w0rld! " gives "Hello world!": a 0 becomes o, the comma goes and the outer blanks
    // are trimmed.
    EXPECT_EQ(html().CleanWord(QStringLiteral(" Hell0, w0rld! ")), QStringLiteral("Hello world!"));
    EXPECT_EQ(html().CleanWord(QStringLiteral("{e-m@il}_1()")), QStringLiteral("email io"));
    EXPECT_EQ(html().CleanWord(QString()), QString());
}

// Outer blanks are trimmed and inner runs fold to one space. The row with 300 characters of three
// UTF-8 bytes each checks that nothing before the blanks is lost. Tabs and CR LF separate words as
// spaces do.
TEST_F(HtmlTextTest, RemoveExtraSpacesAndWordCount) {
    QString s = QStringLiteral("  a   b c  ");
    html().RemoveExtraSpaces(s);
    EXPECT_EQ(s, QStringLiteral("a b c"));
    s = QString(300, QChar(0x20AC)) + QStringLiteral("   x");
    html().RemoveExtraSpaces(s);
    EXPECT_EQ(s, QString(300, QChar(0x20AC)) + QStringLiteral(" x"));
    s.clear();
    html().RemoveExtraSpaces(s);
    EXPECT_EQ(s, QString());

    EXPECT_EQ(html().CalcWordCount(QStringLiteral("one two\tthree\r\nfour  ")), 4);
    EXPECT_EQ(html().CalcWordCount(QStringLiteral("   ")), 0);
    EXPECT_EQ(queued(), 0);
}

TEST_F(HtmlTextNoLibraryTest, RemoveExtraSpacesWithoutTheLibraryKeepsTheText) {
    QString s = QStringLiteral("a   b");
    html().RemoveExtraSpaces(s);
    EXPECT_EQ(s, QStringLiteral("a   b"));
    EXPECT_EQ(lastEntry(), QStringLiteral("Error in loading DLL (48) in RemoveExtraSpaces of module cHtml"));

    // The empty text needs no library; a word count needs it and passes the error on.
    EXPECT_EQ(html().CalcWordCount(QString()), 0);
    EXPECT_EQ(testing_support::ErrorOf([&] { html().CalcWordCount(QStringLiteral("a b")); }), 48);
}

// Numeric arguments are read as character codes. Replacing 32 with 00 cuts the text at the
// resulting NUL, and trailing blanks are trimmed, as in "ABBA  ". Word arguments match without
// case. The one-letter pair "a"/"b" and code 256 both raise error 13.
TEST_F(HtmlTextTest, ReplaceUsingC) {
    EXPECT_EQ(html().ReplaceUsingC(QString(), "65", "66"), QString());
    EXPECT_EQ(html().ReplaceUsingC("ABBA  ", "65", "66"), QStringLiteral("BBBB"));
    EXPECT_EQ(html().ReplaceUsingC("caf" + Chr(233), "233", "101"), QStringLiteral("cafe"));
    EXPECT_EQ(html().ReplaceUsingC("a b", "32", "00"), QStringLiteral("a"));  // cut at the NUL
    EXPECT_EQ(html().ReplaceUsingC("Hello hello ", "hello", "bye"), QStringLiteral("bye bye"));
    EXPECT_EQ(testing_support::ErrorOf([&] { html().ReplaceUsingC("abc", "a", "b"); }), 13);
    EXPECT_EQ(testing_support::ErrorOf([&] { html().ReplaceUsingC("abc", "256", "257"); }), 13);
}

// The bytes are read as UTF-8, so the two bytes after "caf" become the single character Chr(233).
// Reading stops at the first NUL, and blanks at both ends are trimmed. An empty vector logs error
// 9 and gives empty text.
TEST_F(HtmlTextNoLibraryTest, ByteArrayToStringAndSearch) {
    EXPECT_EQ(html().ByteArrayToString(Bytes(QByteArray(" ab\0cd", 6))), QStringLiteral("ab"));
    EXPECT_EQ(html().ByteArrayToString(Bytes(" all of them ")), QStringLiteral("all of them"));
    EXPECT_EQ(html().ByteArrayToString(Bytes(QByteArray("\0abc", 4))), QString());
    EXPECT_EQ(html().ByteArrayToString(Bytes("caf\xC3\xA9")), QStringLiteral("caf") + Chr(233));
    // Chunks are trimmed one by one, so blanks where they meet are lost.
    EXPECT_EQ(html().ByteArrayToString(Bytes("one ")) + html().ByteArrayToString(Bytes(" two")),
              QStringLiteral("onetwo"));
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(html().ByteArrayToString({}), QString());
    EXPECT_EQ(lastEntry(), QStringLiteral("Subscript out of range (9) in ByteArrayToString of module cHtml"));

    // cInstr gives a 1-based position matched without case, 0 when there is no match and 1 for an
    // empty search.
    EXPECT_EQ(html().cInstr("ABC", "b"), 2);
    EXPECT_EQ(html().cInstr("ABC", "x"), 0);
    EXPECT_EQ(html().cInstr("ABC", ""), 1);
}
