// The number helpers: min and max with null as no value, percentages, and decimal
// numbers read and written under a locale with a decimal point and one with a comma.
#include "core/logging.h"
#include "core/modfw.h"
#include "core/numbers.h"
#include "platform/runtime/format.h"
#include "platform/runtime/locale.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <cmath>

namespace {

using rt::Variant;

// Each test gets its own fixture, and so a new cSharedMath in math, while the locale stays at its
// default until use() is called.
class NumbersTest : public testing_support::ProgramFolderTest {
protected:
    void TearDown() override {
        testing_support::ProgramFolderTest::TearDown();
        // An empty name returns the locale to its default, so a later test does not inherit en_US
        // or de_DE.
        rt::SetLocaleForTests(QString());
    }
    // The locale facts are learned once per run: a new locale needs new instances.
    static void use(const char* name) {
        // A locale that the system lacks fails the test here instead of skipping it.
        ASSERT_TRUE(rt::SetLocaleForTests(QString::fromLatin1(name))) << name;
        modFW::ReleaseAll();
    }
    // Gives the entry texts read from log.txt in the program folder. The tests filter them by
    // "cMath", so entries from other modules do not matter.
    QStringList logged() { return testing_support::LoggedActions(path(QStringLiteral("log.txt"))); }

    cSharedMath math;
};

// "3" for a number 3, "null", "empty" or the text in quotes.
QString show(const Variant& v) {
    // The order of the checks matters. Null is tested before empty and strings before other
    // values, and any other value shows as its own text.
    if (v.IsNull()) return QStringLiteral("null");
    if (v.IsEmpty()) return QStringLiteral("empty");
    if (v.IsString()) return u'"' + v.CStr() + u'"';
    return v.CStr();
}

// Null counts as no value here. Max and min of null and 5 give 5, two nulls give 0, and
// LowestNonZero gives empty whenever either side is null. A zero is passed over only by
// LowestNonZero: for 5 and 0 the min is 0 but the lowest non-zero is 5. Max of 2.5 and "10" gives
// back the string itself, compared as the number 10.
TEST_F(NumbersTest, MaxMinAndLowestNonZero) {
    const Variant null{rt::Null{}};
    struct Case {
        Variant a, b;
        const char *max, *min, *lowest;
    } cases[] = {
        {Variant(3), Variant(7), "7", "3", "3"},
        {Variant(7), Variant(3), "7", "3", "3"},
        {null, Variant(5), "5", "5", "empty"},
        {Variant(-2), null, "-2", "-2", "empty"},
        {null, null, "0", "0", "empty"},
        {Variant(0), Variant(5), "5", "5", "5"},
        {Variant(5), Variant(0), "5", "0", "5"},
        {Variant(-3), Variant(2), "2", "-3", "-3"},
        {Variant(4), Variant(4), "4", "4", "4"},
        {Variant(0), Variant(0), "0", "0", "0"},
        {Variant(2.5), Variant("10"), "\"10\"", "2.5", "2.5"},
        {Variant(), Variant(3), "3", "3", "3"},
    };
    for (const Case& c : cases) {
        const QString label = show(c.a) + " " + show(c.b);
        EXPECT_EQ(show(math.SetToMax(c.a, c.b)), QString::fromLatin1(c.max)) << label.toStdString();
        EXPECT_EQ(show(math.SetToMin(c.a, c.b)), QString::fromLatin1(c.min)) << label.toStdString();
        EXPECT_EQ(show(math.LowestNonZero(c.a, c.b)), QString::fromLatin1(c.lowest)) << label.toStdString();
    }
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
}

// LowestNonZero does not log the type mismatch. It passes error 13 to the caller, while the two
// logged entries come in the order of the calls.
TEST_F(NumbersTest, ValuesThatCannotBeComparedAreLoggedOrReachTheCaller) {
    // A failing test counts as held: max and min take the first value.
    EXPECT_EQ(show(math.SetToMax(Variant("abc"), Variant(1))), QStringLiteral("\"abc\""));
    EXPECT_EQ(show(math.SetToMin(Variant(1), Variant("abc"))), QStringLiteral("1"));
    EXPECT_EQ(testing_support::ErrorOf([&] { math.LowestNonZero(Variant("abc"), Variant(1)); }), 13);
    EXPECT_EQ(logged().filter("cMath"), QStringList({"Type mismatch (13) in SetToMax of module cMath",
                                     "Type mismatch (13) in SetToMin of module cMath"}));
}

// The cases fit (first - second) / second for Percentage and second / first * 100 for RealPercent.
// For example, 150 and 100 give 50 / 100 = 0.5 and 100 / 150 * 100 = 66.67. A zero divisor gives
// -1 from Percentage and 0 from RealPercent.
TEST_F(NumbersTest, Percentages) {
    struct Case {
        double first, second;
        float percentage, realPercent;
    } cases[] = {
        {150, 100, 0.5f, 66.666664f}, {50, 100, -0.5f, 200.0f}, {0, 5, -1.0f, 0.0f},
        {5, 0, -1.0f, 0.0f},          {200, 50, 3.0f, 25.0f},   {-30, 60, -1.5f, -200.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(math.Percentage(c.first, c.second), c.percentage) << c.first << " " << c.second;
        EXPECT_FLOAT_EQ(math.RealPercent(c.first, c.second), c.realPercent) << c.first << " " << c.second;
    }
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);
    // Beyond single precision: logged, and the member goes on with what it holds.
    EXPECT_FLOAT_EQ(math.Percentage(1e300, 1), -1.0f);
    // 1 / 1e-300 * 100 is 1e302, which is far past float range.
    EXPECT_FLOAT_EQ(math.RealPercent(1e-300, 1), 0.0f);
    EXPECT_EQ(logged().filter("cMath"), QStringList({"Overflow (6) in Percentage of module cMath",
                                     "Overflow (6) in RealPercent of module cMath"}));
}

// The table expects a point to read as the decimal separator under both locales and a comma only
// under de_DE. Spaces are skipped, reading ends at a character that is not taken, and the value is
// rounded to four decimals. Under en_US, "12,5" gives 12, and under both locales "1.234,5" gives
// 1.234.
TEST_F(NumbersTest, CurrencyAndFormatsUnderAPointAndACommaLocale) {
    struct Case {
        const char* text;
        double point, comma;  // fCur under en_US and de_DE
    } currencies[] = {
        {"12.5", 12.5, 12.5},          {"12,5", 12, 12.5},
        {"abc", 0, 0},                 {" 1 2.3 4", 12.34, 12.34},
        {"1.234,5", 1.234, 1.234},     {"-0.00005", 0, 0},
        {"3.14159265", 3.1416, 3.1416},
    };
    struct Formatted {
        double value;
        int16_t decimals;
        // The format rows show at most four decimals, since 6 gives "2.0000". With 0 decimals the
        // separator stays at the end, halves round away from zero (-0.5 gives "-1."), and -1
        // decimals falls back to the general form.
        const char *point, *comma;
    } formats[] = {
        {3.14159, 2, "3.14", "3,14"}, {2, 6, "2.0000", "2,0000"}, {2, 0, "2.", "2,"},
        {2.675, 2, "2.68", "2,68"},   {-0.5, 0, "-1.", "-1,"},    {1234567.891, 1, "1234567.9", "1234567,9"},
        {0.125, 3, "0.125", "0,125"}, {2.5, -1, "2.5", "2,5"},
    };
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        use(locale);
        // This selects the expected column: the comma column under de_DE and the point column
        // otherwise.
        const bool comma = std::string(locale) == "de_DE.UTF-8";
        for (const Case& c : currencies)
            EXPECT_DOUBLE_EQ(math.fCur(QString::fromLatin1(c.text)).ToDouble(), comma ? c.comma : c.point)
                << locale << " " << c.text;
        for (const Formatted& f : formats)
            EXPECT_EQ(math.fFormat(Variant(f.value), f.decimals), QString::fromLatin1(comma ? f.comma : f.point))
                << locale << " " << f.value << " " << f.decimals;
    }
    // A negative count of decimals: logged, then the general number form.
    EXPECT_TRUE(logged().contains("Invalid procedure call or argument (5) in fFormat of module cMath"));
}

// Scaled holds the value times 10000. For example, 900000000000000 * 10000 = 9e18, which still
// fits in 64 bits, while 1e20 does not, so it gives 0 and one Overflow entry.
TEST_F(NumbersTest, CurrencyOutOfRangeIsAnOverflow) {
    use("en_US.UTF-8");
    EXPECT_EQ(math.fCur(QStringLiteral("1e20")).scaled, 0);
    EXPECT_EQ(math.fCur(QStringLiteral("900000000000000")).scaled, 9000000000000000000LL);
    EXPECT_EQ(logged().filter("cMath"), QStringList({"Overflow (6) in fCur of module cMath"}));
}

// Under de_DE, grouping uses a point and decimals a comma. "0%" multiplies by 100 and rounds, so
// 0.005 gives "1%". "#" drops a leading zero (",5"), "0.0#" drops a trailing zero, and an empty
// pattern gives the general form.
TEST_F(NumbersTest, FormatPatterns) {
    use("de_DE.UTF-8");
    struct Case {
        double value;
        const char *pattern, *expected;
    } cases[] = {
        {1.0 / 3, "0%", "33%"}, {2.0 / 3, "0%", "67%"}, {1.5, "0%", "150%"}, {0, "0%", "0%"},
        {0.005, "0%", "1%"},    {1234.5, "#,##0.00", "1.234,50"},          {0.5, "#.##", ",5"},
        {12.30, "0.0#", "12,3"}, {1.5, "", "1,5"},       {-2.25, "0.0", "-2,3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::FormatNumber(c.value, QString::fromLatin1(c.pattern)), QString::fromUtf8(c.expected))
            << c.value << " " << c.pattern;
    // Text that is not a number comes back unchanged, while a null raises error 94 to the caller.
    EXPECT_EQ(rt::Format(Variant("abc"), QStringLiteral("0.00")), QStringLiteral("abc"));
    EXPECT_EQ(testing_support::ErrorOf([] { rt::Format(Variant(rt::Null{}), QStringLiteral("0")); }), 94);
}

}  // namespace
