/*
 * Checks the runtime's string functions and its conversion between bytes and text against fixed
 * expectations. Each rt function is called directly, and where a call must raise, the lambda goes
 * to ErrorOf and the number it gives is compared with the expected error. The Ansi tests treat
 * FromAnsi and ToAnsi as a pair: any byte sequence must come back unchanged, with each undecodable
 * byte kept as the single code unit 0xDC00 + byte. FromAnsi is also held against
 * FromAnsiByteByByte as a reference, and SplitLines must agree line for line with LineReader.
 */
#include "platform/runtime/ansi.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using testing_support::ErrorOf;

// Val reads the longest leading number it can and stops at the first character it cannot use:
// "1.2.3" gives 1.2, "2,29" stops at the comma and gives 2, and blanks inside are skipped, so "1 2
// 3" is 123 and "- 2" is -2. An exponent without digits is dropped ("1e" is 1), D works like E
// ("2d2" is 200), and only the &H and &O prefixes read other bases, so "&o8" and "0x10" each give
// 0.
TEST(RuntimeStrings, ValReadsTheLeadingNumberWhateverTheLocale) {
    struct Case {
        const char* text;
        double expected;
    };
    const std::vector<Case> cases = {
        {"42", 42},       {"  42abc", 42},  {"1 2 3", 123},  {"\t-1.5\n", -1.5}, {"- 2", -2},
        {"2.29", 2.29},   {"2,29", 2},      {".5", 0.5},     {"5.", 5},          {"1e3", 1000},
        {"1.5E-2x", 0.015}, {"1e", 1},      {"1e+", 1},      {"2d2", 200},       {"&HFF", 255},
        {"&hff", 255},    {"&HFFFF", 65535}, {"&O17", 15},   {"&o8", 0},         {"&H", 0},
        {"&HG1", 0},      {"&X1", 0},       {"", 0},         {"abc", 0},         {"+7", 7},
        {"--1", 0},       {"1.2.3", 1.2},   {"0x10", 0},     {"&H1F;", 31},      {"65;", 65},
    };
    // The text is streamed after a failure so the message names the case that broke.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(rt::Val(QString::fromUtf8(c.text)), c.expected) << c.text;
    // An exponent too large for a double raises 6 instead of giving infinity.
    EXPECT_EQ(ErrorOf([] { rt::Val("1e999"); }), 6);
}

// Codes 128 to 159 go through the Windows-1252 table, so 128 becomes U+20AC. The codes the table
// leaves undefined (129, 141, 143, 144, 157) pass through as the same code unit, which lets every
// code from 0 to 255 round trip, as the loop below checks.
TEST(RuntimeStrings, ChrAndAscFollowWindows1252) {
    struct Case {
        int code;
        char16_t ch;
    };
    const std::vector<Case> cases = {
        {0, 0x0000},   {65, 'A'},     {127, 0x007F}, {128, 0x20AC}, {129, 0x0081}, {130, 0x201A},
        {141, 0x008D}, {143, 0x008F}, {144, 0x0090}, {150, 0x2013}, {153, 0x2122}, {157, 0x009D},
        {159, 0x0178}, {160, 0x00A0}, {233, 0x00E9}, {255, 0x00FF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::Chr(c.code), QString(QChar(c.ch))) << c.code;
        EXPECT_EQ(rt::Asc(QString(QChar(c.ch))), c.code) << c.code;
    }
    for (int code = 0; code <= 255; ++code) EXPECT_EQ(rt::Asc(rt::Chr(code)), code);
    // 0xDC00 + b is the escape FromAnsi makes for an undecodable byte b, so Asc reads it back as
    // the byte itself, here 0xE9.
    EXPECT_EQ(rt::Asc(QString(QChar(0xDC00 + 0xE9))), 0xE9);  // a byte kept from an undecodable file
    // A character that has no Windows-1252 code reads as '?'.
    EXPECT_EQ(rt::Asc(QString(QChar(0x4E00))), '?');
    // Asc looks only at the first character.
    EXPECT_EQ(rt::Asc("Abc"), 65);
    // Chr takes only 0 to 255, and Asc of an empty string raises 5 as well.
    EXPECT_EQ(ErrorOf([] { rt::Chr(256); }), 5);
    EXPECT_EQ(ErrorOf([] { rt::Chr(-1); }), 5);
    EXPECT_EQ(ErrorOf([] { rt::Asc(""); }), 5);
    EXPECT_EQ(rt::ChrW(0x20AC), QString(QChar(0x20AC)));
    // ChrW takes the code as 16 bits, so -1 gives U+FFFF, while 65536 is out of range and raises
    // 5.
    EXPECT_EQ(rt::ChrW(-1), QString(QChar(0xFFFF)));
    EXPECT_EQ(rt::AscW(QString(QChar(0x20AC))), 0x20AC);
    EXPECT_EQ(ErrorOf([] { rt::ChrW(65536); }), 5);
}

// Only spaces are trimmed. The 10-byte input holds tabs, a NUL and CR LF, and these stay, which
// leaves the 8 inner bytes.
TEST(RuntimeStrings, TrimRemovesBlanksOnly) {
    const QString s = QString::fromUtf8(" \t a \0 \r\n ", 10);
    EXPECT_EQ(rt::Trim(s), QString::fromUtf8("\t a \0 \r\n", 8));
    EXPECT_EQ(rt::LTrim("  x  "), "x  ");
    EXPECT_EQ(rt::RTrim("  x  "), "  x");
    EXPECT_EQ(rt::Trim("   "), "");
}

// Positions count from 1 and 0 means not found. A start of 4 skips the first "c" and finds the one
// at 6. An empty needle gives the start itself, a start past the end gives 0, and a start of 0
// raises 5. vbTextCompare folds case, and it does so for Ä and ä as well.
TEST(RuntimeStrings, SearchesCountFromOne) {
    EXPECT_EQ(rt::InStr("abcabc", "c"), 3);
    EXPECT_EQ(rt::InStr(4, "abcabc", "c"), 6);
    EXPECT_EQ(rt::InStr("abc", "C"), 0);
    EXPECT_EQ(rt::InStr("abc", "C", rt::vbTextCompare), 3);
    EXPECT_EQ(rt::InStr(QString::fromUtf8("xÄy"), QString::fromUtf8("ä"), rt::vbTextCompare), 2);
    EXPECT_EQ(rt::InStr(2, "abc", ""), 2);
    EXPECT_EQ(rt::InStr(5, "abc", "a"), 0);
    EXPECT_EQ(rt::InStr("", "a"), 0);
    // InStrRev searches backwards from its start, which by default (-1) is the end. With start 3
    // only "a\b" is searched, so the backslash at 2 is found. With start 2, "abc" cannot fit and
    // the result is 0.
    EXPECT_EQ(rt::InStrRev("a\\b\\c", "\\"), 4);
    EXPECT_EQ(rt::InStrRev("a\\b\\c", "\\", 3), 2);
    EXPECT_EQ(rt::InStrRev("abcabc", "BC", -1, rt::vbTextCompare), 5);
    EXPECT_EQ(rt::InStrRev("abc", "abc", 2), 0);
    EXPECT_EQ(rt::InStrRev("abc", "x"), 0);
    EXPECT_EQ(ErrorOf([] { rt::InStr(0, "abc", "a"); }), 5);
    EXPECT_EQ(ErrorOf([] { rt::InStrRev("abc", "a", 0); }), 5);
}

// Left and Right cap a length that is too long, and Mid with a start past the end gives an empty
// string. Replace matches case unless vbTextCompare is passed, and an empty search text leaves the
// string as it was. Hex shows negatives as 32-bit two's complement, so -1 gives eight F's.
TEST(RuntimeStrings, PiecesAndTheirArgumentErrors) {
    EXPECT_EQ(rt::Left("abc", 2), "ab");
    EXPECT_EQ(rt::Left("abc", 9), "abc");
    EXPECT_EQ(rt::Right("abc", 2), "bc");
    EXPECT_EQ(rt::Mid("abcdef", 2, 3), "bcd");
    EXPECT_EQ(rt::Mid("abcdef", 4), "def");
    EXPECT_EQ(rt::Mid("abc", 9), "");
    EXPECT_EQ(rt::Space(3), "   ");
    EXPECT_EQ(rt::String(3, QLatin1Char('x')), "xxx");
    EXPECT_EQ(rt::Replace("aXbxc", "x", "-"), "aXb-c");
    EXPECT_EQ(rt::Replace("aXbxc", "x", "-", rt::vbTextCompare), "a-b-c");
    EXPECT_EQ(rt::Replace("abc", "", "-"), "abc");
    EXPECT_EQ(rt::Hex(255), "FF");
    EXPECT_EQ(rt::Hex(-1), "FFFFFFFF");
    EXPECT_EQ(rt::Hex(0), "0");
    // Each of these gets a negative length or a start of 0, and each must raise 5.
    for (const auto& f : std::vector<std::function<void()>>{
             [] { rt::Left("a", -1); }, [] { rt::Right("a", -1); }, [] { rt::Mid("a", 0); },
             [] { rt::Mid("a", 1, -2); }, [] { rt::Space(-1); }, [] { rt::String(-1, QLatin1Char('x')); }}) {
        EXPECT_EQ(ErrorOf(f), 5);
    }
}

// Split keeps empty fields between delimiters, gives an empty list for empty text, splits on a
// space by default, and with an empty delimiter returns the whole text as one item. A binary
// StrComp compares code units, so "B" (66) sorts before "a" (97). With text compare, b follows a,
// and É and é are equal, but a trailing blank still counts.
TEST(RuntimeStrings, SplitJoinAndCompare) {
    EXPECT_EQ(rt::Split("a,,b", ","), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(rt::Split("", ",").isEmpty());
    EXPECT_EQ(rt::Split("a b"), (QStringList{"a", "b"}));
    EXPECT_EQ(rt::Split("abc", ""), QStringList{"abc"});
    EXPECT_EQ(rt::Join({"a", "b"}, "\r\n"), "a\r\nb");
    EXPECT_EQ(rt::StrComp("B", "a"), -1);
    EXPECT_EQ(rt::StrComp("B", "a", rt::vbTextCompare), 1);
    EXPECT_EQ(rt::StrComp("abc", "ABC", rt::vbTextCompare), 0);
    EXPECT_TRUE(rt::TextEqual(QString::fromUtf8("ÉCOLE"), QString::fromUtf8("école")));
    EXPECT_FALSE(rt::TextEqual("a", "a "));
}

// Each case holds the expected result for a binary and for a text compare. ? matches one
// character, # one digit, [a-c] a range and [!a-c] anything outside it. The pattern must cover the
// whole string, so "a.txt.bak" fails "*.txt" and "abc" fails "ab".
TEST(RuntimeStrings, LikePatterns) {
    struct Case {
        const char* s;
        const char* pattern;
        bool binary;
        bool text;
    };
    const std::vector<Case> cases = {
        {"readme.txt", "*.txt", true, true},   {"README.TXT", "*.txt", false, true},
        {"a.txt.bak", "*.txt", false, false},  {"abc", "a?c", true, true},
        {"ac", "a?c", false, false},           {"", "*", true, true},
        {"abc", "*b*", true, true},            {"a1", "a#", true, true},
        {"ab", "a#", false, false},            {"b", "[a-c]", true, true},
        {"d", "[!a-c]", true, true},           {"aXbXc", "*X*X*", true, true},
        {"mississippi", "*sip*", true, true},  {"abc", "ab", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::Like(c.s, c.pattern), c.binary) << c.s << " Like " << c.pattern;
        EXPECT_EQ(rt::Like(c.s, c.pattern, rt::vbTextCompare), c.text) << c.s << " Like " << c.pattern;
    }
    // A bracket that is never closed raises 93.
    EXPECT_EQ(ErrorOf([] { rt::Like("a", "[a"); }), 93);
}

TEST(RuntimeAnsi, EveryByteValueRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    // Bytes below 0x80 decode as themselves. Every byte from 0x80 on has no valid sequence after
    // it here, so it becomes 0xDC00 + byte, and ToAnsi turns it back.
    const QString text = rt::FromAnsi(all);
    EXPECT_EQ(rt::ToAnsi(text), all);
    EXPECT_EQ(text.size(), 256);  // every byte from 0x80 on stands alone here, so each is kept as one escape
    EXPECT_EQ(text[0], QChar(0));
    EXPECT_EQ(text[0x41], QChar('A'));
    for (int b = 0x80; b < 256; ++b) EXPECT_EQ(text[b].unicode(), 0xDC00 + b);
}

// Valid UTF-8 decodes as usual. Overlong forms, encoded surrogates, values above U+10FFFF, lone
// continuation bytes and sequences cut short turn each of their bytes into its own escape, which
// is why the round trip gives back the exact bytes.
TEST(RuntimeAnsi, InvalidSequencesBecomeEscapesAndValidTextDecodes) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // esc builds the one code unit FromAnsi uses for the undecodable byte b.
    auto esc = [](int b) { return QString(QChar(char16_t(0xDC00 + b))); };
    const std::vector<Case> cases = {
        {QByteArray("caf\xC3\xA9"), QString::fromUtf8("café")},
        {QByteArray("\xE2\x82\xAC"), QString(QChar(0x20AC))},
        {QByteArray("\xF0\x9F\x98\x80"), QString::fromUcs4(U"\U0001F600")},
        {QByteArray("\xC0\xAF"), esc(0xC0) + esc(0xAF)},                         // overlong "/"
        {QByteArray("\xE0\x80\xAF"), esc(0xE0) + esc(0x80) + esc(0xAF)},         // overlong, 3 bytes
        {QByteArray("\xED\xA0\x80"), esc(0xED) + esc(0xA0) + esc(0x80)},         // encoded surrogate
        {QByteArray("\xF4\x90\x80\x80"), esc(0xF4) + esc(0x90) + esc(0x80) + esc(0x80)},  // above U+10FFFF
        {QByteArray("\x80x"), esc(0x80) + "x"},                                  // lone continuation
        {QByteArray("\xC3"), esc(0xC3)},                                         // cut short at the end
        {QByteArray("\xE2\x82x"), esc(0xE2) + esc(0x82) + "x"},
        {QByteArray("a\0b", 3), QString::fromUtf8("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::FromAnsi(c.bytes), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(rt::ToAnsi(rt::FromAnsi(c.bytes)), c.bytes) << c.bytes.toHex().toStdString();
    }
    EXPECT_EQ(rt::ToAnsi(QString(QChar(0xD800))), QByteArray("?"));  // a lone surrogate cannot be written
}

TEST(RuntimeAnsi, RandomBytesRoundTrip) {
    // The fixed seed keeps the 2000 rounds the same on every run, with lengths from 0 to 64.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 64);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            // Favour bytes that start or continue multi-byte sequences.
            const int b = byte(rng);
            // A byte below 128 becomes 0x80 | its low six bits (0x41 becomes 0x81), so every byte
            // is 0x80 or above and each one either starts or continues a sequence.
            bytes.append(char(b < 128 ? 0x80 | (b & 0x3F) : b));
        }
        // ASSERT stops at the first round that fails and shows its bytes in hex.
        ASSERT_EQ(rt::ToAnsi(rt::FromAnsi(bytes)), bytes) << bytes.toHex().toStdString();
    }
}

TEST(RuntimeAnsi, SequencesAtEveryPlaceOfTheSixteenByteRunsDecodeAsAlone) {
    // ASCII is taken sixteen bytes at a time: a sequence, a bad byte or one cut short at
    // the end, at every place in and across those runs, still equals the conversion one
    // sequence at a time.
    for (const QByteArray& piece : {QByteArray("\xC3\xA9"), QByteArray("\xF0\x9F\x98\x80"), QByteArray("\xE9"),
                                    QByteArray("\xEF\xBB\xBF"), QByteArray("\xE2\x82")}) {
        // Up to 34 leading ASCII bytes put the piece at every offset inside and across the first
        // two sixteen-byte runs. Trailing counts of 0, 1, 15, 16 and 17 put the ASCII after it on
        // either side of a run edge.
        for (int before = 0; before <= 34; ++before) {
            for (int after : {0, 1, 15, 16, 17}) {
                const QByteArray bytes = QByteArray(before, 'a') + piece + QByteArray(after, 'b');
                const QString reference = rt::FromAnsiByteByByte(bytes.constData(), bytes.size());
                ASSERT_TRUE(rt::FromAnsi(bytes) == reference) << bytes.toHex().toStdString();
            }
        }
    }
}

// Backslashes become slashes and the text is written as UTF-8 (é becomes C3 A9). On the way back,
// the undecodable byte 0xFF is kept as U+DCFF.
TEST(RuntimeAnsi, NativePathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(rt::NativePath(QString::fromUtf8("Tasks\\Caf\u00e9/x.txt")), std::string("Tasks/Caf\xC3\xA9/x.txt"));
    EXPECT_EQ(rt::FromNativePath(std::string("a\xFF")), QString("a") + QChar(0xDCFF));
}

TEST(RuntimeStrings, SplitLinesOfEditedFiles) {
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},              // a lone LF ends a line too
        {"a\r\n", {"a", ""}},              // an ending line end gives an empty last line
        {"a\rb", {"a\rb"}},                // a lone CR stays inside its line
        {"a\r\r\nb", {"a\r", "b"}},        // CR LF counts once
        {"\r\n\n", {"", "", ""}},
        {"  x \r\n   ", {"  x ", "   "}},  // blanks stay
        // A byte-order mark that an editor put first is no part of the first line.
        {"\xEF\xBB\xBFone\r\ntwo", {"one", "two"}},
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\r\nx", {"", "x"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", {QString(QChar(0xFEFF)) + "x"}},  // only the first
        {"a\r\n\xEF\xBB\xBF", {"a", QString(QChar(0xFEFF))}},         // only at the start
    };
    for (const auto& c : cases) {
        // The bytes go through FromAnsi first, so a byte-order mark reaches SplitLines as U+FEFF.
        const QString text = rt::FromAnsi(QByteArray(c.text));
        EXPECT_EQ(rt::SplitLines(text), c.items) << c.text;
        // Line by line, the same lines.
        rt::LineReader reader(text);
        QStringList read;
        QString line;
        while (reader.Next(line)) read << line;
        EXPECT_EQ(read, c.items) << c.text;
    }
}

}  // namespace
