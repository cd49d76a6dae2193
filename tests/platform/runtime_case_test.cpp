// Case changes, the one case fold, and the fast ANSI conversion against the reference
// that converts one sequence at a time.
#include "platform/runtime/ansi.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/strings.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using testing_support::ErrorOf;

// A byte the ANSI conversion kept: U+DC00 + b.
QString kept(unsigned char b) { return QString(QChar(char16_t(0xDC00 + b))); }

std::string units(const QString& s) {
    std::string out;
    for (QChar c : s) out += QString::asprintf("%04X ", c.unicode()).toStdString();
    return out;
}

TEST(RuntimeCase, ChangesMapOneCharacterToOneAndLeaveKeptBytes) {
    const QString deseretUpper = QString::fromUcs4(U"\U00010400");  // a letter outside the BMP
    const QString deseretLower = QString::fromUcs4(U"\U00010428");
    struct Case {
        QString in, upper, lower, folded;
    } cases[] = {
        {"Maße", "MAßE", "maße", "maße"},
        {"ǅ", "Ǆ", "ǆ", "ǆ"},
        {"İ", "İ", "İ", "İ"},  // its lower case is two characters: it stays
        {"abc XYZ 123", "ABC XYZ 123", "abc xyz 123", "abc xyz 123"},
        {"a" + kept(0xE9) + "B", "A" + kept(0xE9) + "B", "a" + kept(0xE9) + "b", "a" + kept(0xE9) + "b"},
        {"É" + kept(0xC9), "É" + kept(0xC9), "é" + kept(0xC9), "é" + kept(0xC9)},
        {deseretUpper + "x", deseretUpper + "X", deseretLower + "x", deseretLower + "x"},
        {QString(QChar(0xD801)) + "a", QString(QChar(0xD801)) + "A", QString(QChar(0xD801)) + "a",
         QString(QChar(0xD801)) + "a"},  // a lone high surrogate stays too
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(units(c.in));
        EXPECT_EQ(units(rt::UCase(c.in)), units(c.upper));
        EXPECT_EQ(units(rt::LCase(c.in)), units(c.lower));
        EXPECT_EQ(units(rt::FoldCase(c.in)), units(c.folded));
    }
    EXPECT_EQ(rt::FoldedCodePoints(deseretUpper + kept(0xE9) + "A"), (std::u32string{0x10428, 0xDCE9, U'a'}));
}

TEST(RuntimeCase, ComparisonsWithoutRegardToCaseTellKeptBytesApart) {
    // Two Latin-1 names that differ in one byte, after a letter that folds.
    const QString e9 = "CAF" + kept(0xE9), e8 = "caf" + kept(0xE8);
    EXPECT_FALSE(rt::TextEqual(e9, e8));
    EXPECT_TRUE(rt::TextEqual(e9, "caf" + kept(0xE9)));
    EXPECT_NE(rt::StrComp(e9, e8, rt::vbTextCompare), 0);
    EXPECT_EQ(rt::StrComp(e9, "Caf" + kept(0xE9), rt::vbTextCompare), 0);
    EXPECT_EQ(rt::InStr("xxCAF" + kept(0xE8), e9, rt::vbTextCompare), 0);
    EXPECT_EQ(rt::InStr("xxCAF" + kept(0xE9), e8.left(3), rt::vbTextCompare), 3);
    EXPECT_EQ(rt::InStrRev("Ab" + kept(0xE9) + "ab" + kept(0xE8), "AB" + kept(0xE9), -1, rt::vbTextCompare), 1);
    EXPECT_EQ(rt::Replace("Aa" + kept(0xE9) + "A" + kept(0xE8), "a" + kept(0xE9), "-", rt::vbTextCompare),
              "A-A" + kept(0xE8));
    EXPECT_FALSE(rt::Like("CAF" + kept(0xE9), "caf" + kept(0xE8), rt::vbTextCompare));
    // Full case folding would make these equal; one character for one keeps them apart,
    // as the comparisons always did.
    EXPECT_FALSE(rt::TextEqual("Maße", "MASSE"));
    EXPECT_TRUE(rt::TextEqual("Maße", "MAßE"));
    EXPECT_EQ(rt::Replace("xMASSEx", "masse", "y", rt::vbTextCompare), "xyx");
}

TEST(RuntimeCase, SearchesWithoutRegardToCaseAgreeWithTheFold) {
    // The searches use Qt's case-insensitive search; it must find exactly what a search
    // of the folded texts finds, kept bytes, pairs and letters without a simple fold included.
    std::mt19937 rng(99);
    const std::vector<QString> alphabet = {"a", "A", "ß", "ẞ", "S", "s", "É", "é", "İ", "i", "ǅ", "ǆ",
                                           QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428"),
                                           kept(0xE9), kept(0xC9), kept(0xE8), "K", "\u212A", "k"};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1), length(0, 12), small(0, 3);
    for (int round = 0; round < 4000; ++round) {
        QString hay, needle;
        for (int i = length(rng); i > 0; --i) hay += alphabet[size_t(pick(rng))];
        for (int i = small(rng) + 1; i > 0; --i) needle += alphabet[size_t(pick(rng))];
        const int expected = static_cast<int>(rt::FoldCase(hay).indexOf(rt::FoldCase(needle)) + 1);
        ASSERT_EQ(rt::InStr(hay, needle, rt::vbTextCompare), expected) << units(hay) << "/ " << units(needle);
        const int last = static_cast<int>(rt::FoldCase(hay).lastIndexOf(rt::FoldCase(needle)) + 1);
        ASSERT_EQ(rt::InStrRev(hay, needle, -1, rt::vbTextCompare), last) << units(hay) << "/ " << units(needle);
        ASSERT_EQ(rt::TextEqual(hay, needle), rt::FoldCase(hay) == rt::FoldCase(needle));
        ASSERT_EQ(QString::compare(hay, needle, Qt::CaseInsensitive) == 0, rt::TextEqual(hay, needle));
    }
}

TEST(RuntimeCase, CollectionKeysHoldingKeptBytesStayApart) {
    rt::Collection c;
    c.Add(QStringLiteral("first"), "caf" + kept(0xE9));
    EXPECT_EQ(ErrorOf([&] { c.Add(QStringLiteral("second"), "CAF" + kept(0xE8)); }), 0);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item("CAF" + kept(0xE9)).CStr(), QStringLiteral("first"));
    EXPECT_EQ(c.Item("Caf" + kept(0xE8)).CStr(), QStringLiteral("second"));
    EXPECT_EQ(ErrorOf([&] { c.Add(QStringLiteral("third"), "Caf" + kept(0xE9)); }), 457);
    EXPECT_FALSE(c.Contains("CAF" + kept(0xEA)));
    c.Add(QStringLiteral("sharp"), QStringLiteral("Maße"));
    EXPECT_FALSE(c.Contains(QStringLiteral("MASSE")));
    EXPECT_TRUE(c.Contains(QStringLiteral("MAßE")));
}

// --- The fast conversion equals the reference ----------------------------------------

void expectSameAsReference(const QByteArray& bytes) {
    const QString fast = rt::FromAnsi(bytes);
    const QString reference = rt::FromAnsiByteByByte(bytes.constData(), bytes.size());
    if (fast == reference) return;
    ASSERT_EQ(units(fast), units(reference)) << bytes.left(200).toHex(' ').toStdString();
}

TEST(RuntimeAnsiSpeedPath, EqualsTheReferenceForEveryKindOfSequence) {
    // Each piece alone, at the start, after a long valid run (the decoder's path), and
    // cut at the end.
    const std::vector<QByteArray> pieces = {
        "a", QByteArray("\0", 1), "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",  // BOM
        "\xEF\xBF\xBD",                                                                          // U+FFFD itself
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",             // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\x9F\xBF",                                        // surrogates, last below
        "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xFE",            // the top
        "\x80", "\xBF", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\x28", "\xE2\x28\xA1",         // cut or broken
        "\xE9", "caf\xE9", "\xC3\xA9\xE9",
    };
    const QByteArray longRun = QByteArray(200, 'x') + "\xC3\xA9" + QByteArray(100, 'y');
    for (const QByteArray& p : pieces) {
        for (const QByteArray& bytes : {p, p + "z", "z" + p, longRun + p, longRun + p + longRun, p + longRun,
                                        longRun + p.left(p.size() - 1), p + p + p}) {
            expectSameAsReference(bytes);
        }
    }
}

TEST(RuntimeAnsiSpeedPath, EqualsTheReferenceAcrossItsSlices) {
    // The conversion works in slices of 64 KiB: sequences, bad bytes and runs of
    // continuation bytes placed across the first and second slice edge.
    const std::vector<QByteArray> pieces = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9",
                                            "\xE2\x82", "\x80\x80\x80\x80\x80", "\xF0\x80\x80\x80\x80",
                                            "\xEF\xBB\xBF", "\xED\xA0\x80"};
    for (const qsizetype edge : {qsizetype(64 * 1024), qsizetype(128 * 1024)}) {
        for (const QByteArray& p : pieces) {
            for (qsizetype at = edge - 6; at <= edge + 2; ++at) {
                QByteArray bytes(edge + 4096, 'a');
                bytes.replace(at, p.size(), p);
                expectSameAsReference(bytes);
                bytes[10] = char(0xE9);  // a slice converted the slow way before it
                expectSameAsReference(bytes);
            }
        }
    }
    QByteArray noise(200 * 1024, char(0x80));  // nothing but continuation bytes
    expectSameAsReference(noise);
}

TEST(RuntimeAnsiSpeedPath, EqualsTheReferenceForRandomText) {
    std::mt19937 rng(20261215);
    // Mostly valid text with a bad byte here and there, and now and then pure noise.
    const std::vector<QByteArray> alphabet = {"a", "Z", " ", "\r\n", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                              "\xEF\xBB\xBF", "\xE9", "\x80", "\xED\xA0\x80", "\xC0\x80",
                                              "\xF4\x90\x80\x80", "\xE2\x82"};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1), byte(0, 255),
        length(0, 600), mostlyAscii(0, 9);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int n = length(rng);
        const bool noise = round % 5 == 0;
        for (int i = 0; i < n; ++i) {
            if (noise)
                bytes += char(byte(rng));
            else if (mostlyAscii(rng) < 8)
                bytes += char('a' + i % 26);
            else
                bytes += alphabet[static_cast<size_t>(pick(rng))];
        }
        expectSameAsReference(bytes);
        if (HasFailure()) return;
    }
}

}  // namespace
