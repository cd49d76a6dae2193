// Tagged values and percent coding.
#include "tests/markup/htmltestsupport.h"

#include "platform/runtime/datetime.h"
#include "platform/runtime/locale.h"

#include <vector>

using namespace html_test;

namespace {

// A fixture without the library that can switch the process locale for one test. TearDown runs the
// base teardown first and then calls SetLocaleForTests with no name.
class TaggedTest : public HtmlNoLibraryTest {
protected:
    void TearDown() override {
        HtmlNoLibraryTest::TearDown();
        rt::SetLocaleForTests(QString());
    }
    // A locale of its own; the program-wide locale facts are learned anew from it.
    static void use(const char* name) {
        // An ASSERT inside a helper returns only from use(), and the test goes on. A locale the
        // system lacks therefore shows as a failure, not a skip.
        ASSERT_TRUE(rt::SetLocaleForTests(QString::fromLatin1(name))) << name;
        modFW::ReleaseAll();
    }
};

// Short bracket tags shared by most checks; any strings can serve as tags.
const QString L = QStringLiteral("[");
const QString R = QStringLiteral("]");

}  // namespace

// Booleans are written as -1 and 0. A date that carries a time keeps only its day, in yyyy-mm-dd
// form. 1/3 is cut to 15 significant digits, and 1e20 is written in E notation. EncloseString
// percent-codes its value the way HtmlEncode does.
TEST_F(TaggedTest, WritersJoinTagsAndValueText) {
    EXPECT_EQ(html().EncloseInt(-42, L, R), QStringLiteral("[-42]"));
    EXPECT_EQ(html().EncloseInt(1234567, L, R), QStringLiteral("[1234567]"));
    EXPECT_EQ(html().EncloseBool(true, L, R), QStringLiteral("[-1]"));
    EXPECT_EQ(html().EncloseBool(false, L, R), QStringLiteral("[0]"));
    EXPECT_EQ(html().EncloseDate(rt::DateSerial(2024, 3, 5), L, R), QStringLiteral("[2024-03-05]"));
    EXPECT_EQ(html().EncloseDate(rt::DateTimeOf(2024, 3, 5, 23, 59, 0), L, R), QStringLiteral("[2024-03-05]"));
    EXPECT_EQ(html().EncloseFloat(3.5, L, R), QStringLiteral("[3.5]"));
    EXPECT_EQ(html().EncloseFloat(-0.25, L, R), QStringLiteral("[-0.25]"));
    EXPECT_EQ(html().EncloseFloat(1e20, L, R), QStringLiteral("[1E+20]"));
    EXPECT_EQ(html().EncloseFloat(1.0 / 3.0, L, R), QStringLiteral("[0.333333333333333]"));
    EXPECT_EQ(html().EncloseFloat(2.5, QStringLiteral("<a,b>"), QStringLiteral("</a,b>")),
              QStringLiteral("<a,b>2.5</a,b>"));
    EXPECT_EQ(html().EncloseString(QStringLiteral("a b%"), L, R), QStringLiteral("[a%20b%25]"));
}

// Under a decimal-comma locale the writer still puts a point, and it turns the commas in the tags
// into points as well. The reader there accepts both 2,5 and 2.5. Under en_US a comma ends the
// number, so [2,5] reads as 2.
TEST_F(TaggedTest, DecimalCommaLocaleWritesAndReadsWithAPoint) {
    use("de_DE.UTF-8");
    EXPECT_EQ(html().EncloseFloat(3.5, L, R), QStringLiteral("[3.5]"));
    // The tags' own commas go too.
    EXPECT_EQ(html().EncloseFloat(2.5, QStringLiteral("<a,b>"), QStringLiteral("</a,b>")),
              QStringLiteral("<a.b>2.5</a.b>"));
    EXPECT_DOUBLE_EQ(html().ExtractFloat(QStringLiteral("[2,5]"), L, R), 2.5);
    EXPECT_DOUBLE_EQ(html().ExtractFloat(QStringLiteral("[2.5]"), L, R), 2.5);
    use("en_US.UTF-8");
    EXPECT_DOUBLE_EQ(html().ExtractFloat(QStringLiteral("[2.5]"), L, R), 2.5);
    EXPECT_DOUBLE_EQ(html().ExtractFloat(QStringLiteral("[2,5]"), L, R), 2.0);
}

// Between drops the tags and With keeps them. In the row "xx[a[b", which has no end tag, With runs
// to the end of the data, while Between gives "ab". When the end tag comes before any start tag,
// as in "xx a]yy", both return empty.
TEST_F(TaggedTest, SlicesBetweenAndWithTags) {
    struct Slice {
        QString data, start, end, between, with;
    };
    const std::vector<Slice> cases = {
        {"xx[a]yy", "[", "]", "a", "[a]"},
        {"xx[a[b", "[", "]", "ab", "[a[b"},
        {"xx a]yy", "[", "]", "", ""},
        {"<V>1</v><V>2</V>", "<v>", "</V>", "1", "<V>1</v>"},  // tags ignore case
        {"[]", "[", "]", "", "[]"},
        {"|a|", "|", "|", "", "|"},  // the end tag is looked for from the start tag on
    };
    for (const Slice& c : cases) {
        EXPECT_EQ(html().ExtractBetweenTags(c.data, c.start, c.end), c.between) << c.data.toStdString();
        EXPECT_EQ(html().ExtractWithTags(c.data, c.start, c.end), c.with) << c.data.toStdString();
    }
}

TEST_F(TaggedTest, ReadersOfEachType) {
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[12abc]"), L, R), 12);
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[abc]"), L, R), 0);
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[2.5]"), L, R), 2);
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[3.5]"), L, R), 4);
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[-42]"), L, R), -42);
    EXPECT_EQ(html().ExtractInt(QStringLiteral("[&HFF]"), L, R), 255);
    // ErrorOf runs the lambda and returns the number of the error raised inside it.
    EXPECT_EQ(testing_support::ErrorOf([&] { html().ExtractInt(QStringLiteral("[3000000000]"), L, R); }), 6);
    EXPECT_DOUBLE_EQ(html().ExtractFloat(QStringLiteral("[1.5E3x]"), L, R), 1500.0);

    EXPECT_TRUE(html().ExtractBool(QStringLiteral("[-1]"), L, R));
    // Only exactly -1 reads as true. A leading blank, 1, True, an empty value or data without the
    // tags all read as false.
    for (const char* other : {"[0]", "[]", "[True]", "[1]", "[ -1]", ""})
        EXPECT_FALSE(html().ExtractBool(QString::fromLatin1(other), L, R)) << other;

    // A date followed by a time keeps only its day, and text that is not a date gives the zero
    // date.
    EXPECT_EQ(html().ExtractDate(QStringLiteral("[2024-03-05]"), L, R), rt::DateSerial(2024, 3, 5));
    EXPECT_EQ(html().ExtractDate(QStringLiteral("[2024-03-05 13:30]"), L, R), rt::DateSerial(2024, 3, 5));
    EXPECT_EQ(html().ExtractDate(QStringLiteral("[no date]"), L, R), rt::Date{0.0});
    EXPECT_EQ(html().ExtractDate(QStringLiteral("[10101-2-05]"), L, R), rt::Date{0.0});  // no year of five digits
    EXPECT_EQ(html().ExtractString(QStringLiteral("<s>a%20b%25</s>"), QStringLiteral("<s>"), QStringLiteral("</s>")),
              QStringLiteral("a b%"));

    // What the writers write, the readers read back.
    EXPECT_EQ(html().ExtractInt(html().EncloseInt(-7, L, R), L, R), -7);
    // EXPECT_DOUBLE_EQ allows a few ULPs of difference, so this checks that 0.1 written with 15
    // digits reads back as the same double.
    EXPECT_DOUBLE_EQ(html().ExtractFloat(html().EncloseFloat(0.1, L, R), L, R), 0.1);
    EXPECT_TRUE(html().ExtractBool(html().EncloseBool(true, L, R), L, R));
    EXPECT_EQ(html().ExtractDate(html().EncloseDate(rt::DateSerial(1999, 12, 31), L, R), L, R),
              rt::DateSerial(1999, 12, 31));
}

// ExtractXMLArray takes the slice that ExtractWithTags would give and splits it at each element
// close tag, matched without case. The close tags themselves are dropped. An empty separator
// yields the whole slice as a single piece, and data without the outer tags yields an empty list.
TEST_F(TaggedTest, ExtractXMLArraySplitsAtTheElementCloseTag) {
    // The list starts non-empty, so the first check also shows that the output is replaced, not
    // appended to.
    QStringList pieces{"stale"};
    const QString data = QStringLiteral("[list][item]1[/item][item]2[/item][/list]");
    html().ExtractXMLArray(data, "[list]", "[/list]", "[/item]", pieces);
    EXPECT_EQ(pieces, (QStringList{"[list][item]1", "[item]2", "[/list]"}));
    html().ExtractXMLArray(data, "[list]", "[/list]", "[/ITEM]", pieces);
    EXPECT_EQ(pieces.size(), 3);
    // The element close tag equal to the outer close tag ends the slice early.
    html().ExtractXMLArray("[list][item]1[/list][item]2[/list]", "[list]", "[/list]", "[/list]", pieces);
    EXPECT_EQ(pieces, (QStringList{"[list][item]1", ""}));
    html().ExtractXMLArray(data, "[list]", "[/list]", "", pieces);
    EXPECT_EQ(pieces, QStringList{data});
    html().ExtractXMLArray("nothing here", "[list]", "[/list]", "[/item]", pieces);
    EXPECT_TRUE(pieces.isEmpty());
}

// Letters, digits and ":.,?" pass through unchanged. Every other one-byte code becomes '%'
// followed by two upper-case hex digits, and HtmlDecode turns each row back into its plain text.
TEST_F(TaggedTest, PercentCoding) {
    struct Coding {
        QString plain, coded;
    };
    const std::vector<Coding> cases = {
        {"", ""},
        {"a b%", "a%20b%25"},
        {"\t", "%09"},
        {"\n", "%0A"},
        {":.,?", ":.,?"},
        {"azAZ09", "azAZ09"},
        {"&=/+-_~", "%26%3D%2F%2B%2D%5F%7E"},
        {QString(QChar(0)), "%00"},
        {Chr(233) + Chr(255), "%E9%FF"},
        {Chr(128) + Chr(150), "%80%96"},  // Windows-1252 codes
    };
    for (const Coding& c : cases) {
        EXPECT_EQ(html().HtmlEncode(c.plain), c.coded) << c.plain.toStdString();
        EXPECT_EQ(html().HtmlDecode(c.coded), c.plain) << c.coded.toStdString();
    }
    // Every one-byte code comes back.
    QString all;
    for (int code = 0; code <= 255; ++code) all += Chr(code);
    // All 256 one-byte codes, NUL included, must survive the round trip in a single text.
    EXPECT_EQ(html().HtmlDecode(html().HtmlEncode(all)), all);
    // A character without a one-byte code takes "%0" and four digits.
    EXPECT_EQ(html().HtmlEncode(QString(QChar(0x4E2D))), QStringLiteral("%04E2D"));
}

// A '%' with fewer than two characters after it stays. Otherwise both characters are consumed and
// read as hex up to the first non-hex one, giving 0 if the first is not a digit. In "%%41", for
// instance, "%4" is read as 0, which leaves "1".
TEST_F(TaggedTest, HtmlDecodeOfSequencesThatAreNotCodes) {
    struct Coding {
        QString coded, plain;
    };
    const std::vector<Coding> cases = {
        {"a%20b", "a b"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"ab%4G", "ab" + Chr(4)},  // the second character is passed over
        {"%ZZ", QString(QChar(0))},
        {"%%41", QString(QChar(0)) + "1"},
        {"%41%", "A%"},
        {"plain", "plain"},
    };
    for (const Coding& c : cases) EXPECT_EQ(html().HtmlDecode(c.coded), c.plain) << c.coded.toStdString();
    EXPECT_EQ(queued(), 0);
}

// Each pair's content is replaced, and the search resumes after the inserted text. Equal open and
// close tags pair up in order, tags match without case, and an empty open or close tag leaves the
// text alone. A last pair without its close, as in "[y", stays unchanged.
TEST_F(TaggedTest, ReplaceBetweenTagsEndsForEveryInput) {
    struct Between {
        QString text, open, close, with, expected;
    };
    const std::vector<Between> cases = {
        {"[x] and [y]", "[", "]", "z", "[z] and [z]"},
        {"[x] and [y", "[", "]", "z", "[z] and [y"},
        {"no tags", "[", "]", "z", "no tags"},
        {"<B>x</b>", "<b>", "</B>", "", "<B></b>"},
        // Inserted text that holds a pair of its own is not worked on again.
        {"[x] [y]", "[", "]", "[a]", "[[a]] [[a]]"},
        // Equal tags: the close tag does not open the next pair.
        {"|x| and |y|", "|", "|", "z", "|z| and |z|"},
        {"abc", "", "]", "z", "abc"},
        {"[abc", "[", "", "z", "[abc"},
    };
    for (const Between& c : cases)
        EXPECT_EQ(html().ReplaceBetweenTags(c.text, c.open, c.close, c.with), c.expected) << c.text.toStdString();
}
