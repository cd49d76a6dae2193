/*
 * Checks how the runtime writes and reads dates, times, names and numbers under a locale switched
 * by name. Each case selects its locale through use, and TearDown clears injected faults and
 * returns to the environment's locale, so no case leaks into the next. Failures are checked by
 * runtime error number through ErrorOf: 5 for bad arguments or a failed locale call, 6 for
 * overflow and 13 for text that is not a number.
 */
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/variant.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

class LocaleTest : public ::testing::Test {
protected:
    // An empty name goes back to the locale the environment chooses, as
    // EnvironmentChoosesTheLocale shows.
    void TearDown() override {
        rt::ClearLocaleFaultsForTests();
        rt::SetLocaleForTests(QString());
    }
    // use asserts that the locale was set, since an unknown name would otherwise quietly fall back
    // to C.
    static void use(const char* name) { ASSERT_TRUE(rt::SetLocaleForTests(QString::fromLatin1(name))) << name; }
    // Every field of this date differs, so each token's output can be told apart, for example hour
    // 14, minute 05 and second 09.
    static rt::Date christmas() { return rt::DateTimeOf(2001, 12, 25, 14, 5, 9); }
};

using testing_support::ErrorOf;

// What each locale gives the facility: the raw facts the date probe is fed with.
struct LocaleFacts {
    const char* locale;
    const char* shortDate;
    const char* dateSeparator;
    const char* timeSeparator;
    const char* decimal;
    // Currency is stored times 10000, so 2.29 is 22900. In de_DE "." groups digits, so "2.29"
    // reads as 229 and gives 2290000.
    std::optional<int64_t> read229;  // "2.29" as currency, scaled; nullopt: does not read
    const char* decemberShort;
};

class LocaleFactsTest : public LocaleTest, public ::testing::WithParamInterface<LocaleFacts> {};

// Where "2.29" is no number under the locale (fr_FR, sv_SE, fi_FI), reading it as currency raises
// 13. BooleanText stays True and False in every locale.
TEST_P(LocaleFactsTest, WritesAndReadsAsTheLocaleDoes) {
    const LocaleFacts& f = GetParam();
    use(f.locale);
    EXPECT_EQ(rt::ShortDateText(rt::DateSerial(2001, 12, 25)), QString::fromUtf8(f.shortDate));
    EXPECT_EQ(rt::LocaleDateSeparator(), QString::fromUtf8(f.dateSeparator));
    EXPECT_EQ(rt::LocaleTimeSeparator(), QString::fromUtf8(f.timeSeparator));
    EXPECT_EQ(rt::LocaleDecimalSeparator(), QString::fromUtf8(f.decimal));
    EXPECT_EQ(rt::MonthNameInLocale(12, true), QString::fromUtf8(f.decemberShort));
    if (f.read229) {
        EXPECT_EQ(rt::TextToCurrencyInLocale(QStringLiteral("2.29")).scaled, *f.read229);
    } else {
        EXPECT_EQ(ErrorOf([] { rt::TextToCurrencyInLocale(QStringLiteral("2.29")); }), 13);
    }
    EXPECT_EQ(rt::BooleanText(true), QStringLiteral("True"));
    EXPECT_EQ(rt::BooleanText(false), QStringLiteral("False"));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleFactsTest,
    ::testing::Values(LocaleFacts{"en_US.UTF-8", "12/25/2001", "/", ":", ".", 22900, "Dec"},
                      LocaleFacts{"en_GB.UTF-8", "25/12/01", "/", ":", ".", 22900, "Dec"},
                      LocaleFacts{"de_DE.UTF-8", "25.12.2001", ".", ":", ",", 2290000, "Dez"},
                      LocaleFacts{"fr_FR.UTF-8", "25/12/2001", "/", ":", ",", std::nullopt, "déc."},
                      LocaleFacts{"sv_SE.UTF-8", "2001-12-25", "-", ":", ",", std::nullopt, "dec"},
                      LocaleFacts{"ja_JP.UTF-8", "2001年12月25日", "/", ":", ".", 22900, "12月"},
                      LocaleFacts{"fi_FI.UTF-8", "25.12.2001", ".", ".", ",", std::nullopt, "joulu"},
                      LocaleFacts{"C", "12/25/01", "/", ":", ".", 22900, "Dec"}),
    [](const auto& info) {
        // The test name keeps only the part before the first dot, so "en_US.UTF-8" becomes "en_US"
        // and "C" stays "C".
        QString name = QString::fromLatin1(info.param.locale).section(QLatin1Char('.'), 0, 0);
        return name.toStdString();
    });

// "/" and ":" in a pattern become the locale's date and time marks. MM right after an hour token,
// with only a mark or blank between, is the minute; otherwise it is the month. In ru_RU MMMM alone
// gives the standalone month name, and beside a day it gives the form used in a date. Letters that
// form no token are copied unchanged.
TEST_F(LocaleTest, TokensWriteTheDateInTheLocale) {
    struct Case {
        const char* locale;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "DD/MM/YYYY", "25/12/2001"},
        {"de_DE.UTF-8", "DD/MM/YYYY", "25.12.2001"},   // "/" is the locale's mark
        {"en_US.UTF-8", "yyyy-mm-dd", "2001-12-25"},   // tokens in any case
        {"en_US.UTF-8", "YYYYMMDD", "20011225"},
        {"en_US.UTF-8", "YY", "01"},
        {"en_US.UTF-8", "DD/MMM/YYYY HH:MM", "25/Dec/2001 14:05"},
        {"de_DE.UTF-8", "DD.MMM.YYYY", "25.Dez.2001"},
        {"en_US.UTF-8", "HH.MM.SS", "14.05.09"},       // MM after an hour is the minute
        {"en_US.UTF-8", "HH:MM", "14:05"},
        {"fi_FI.UTF-8", "HH:MM", "14.05"},             // ":" is the locale's time mark
        {"en_US.UTF-8", "MM HH MM", "12 14 05"},
        {"en_US.UTF-8", "HHxMM", "14x12"},             // a letter between: the month again
        {"en_US.UTF-8", "MMMM", "December"},
        {"ru_RU.UTF-8", "MMMM", "Декабрь"},            // a month named alone
        {"ru_RU.UTF-8", "DD MMMM YYYY", "25 декабря 2001"},  // beside a day
        {"en_US.UTF-8", "Y-D-M", "Y-D-M"},             // not tokens: copied
    };
    for (const Case& c : cases) {
        use(c.locale);
        EXPECT_EQ(rt::FormatDateTokens(christmas(), QString::fromLatin1(c.pattern)), QString::fromUtf8(c.expected))
            << c.locale << " " << c.pattern;
    }
}

// The separator is read from the locale's date format as the mark between two numeric fields;
// commas and spaces are not taken. Where no two numbers stand side by side, it falls back to "/".
TEST_F(LocaleTest, DateSeparatorStandsBetweenNumbers) {
    struct Case {
        const char* locale;
        const char* separator;
    };
    const Case cases[] = {
        {"en_HK.UTF-8", "/"},  // "%A, %B %d, %Y": the comma sets off the year
        {"fo_FO.UTF-8", "/"},  // "%d/%m-%Y"
        {"fr_CH.UTF-8", "."},  // "%d. %m. %y"
        {"nb_NO.UTF-8", "/"},  // "%d. %b %Y": no two numbers side by side
        {"fa_IR.UTF-8", "/"},  // "%Oy/%Om/%Od"
    };
    for (const Case& c : cases) {
        use(c.locale);
        EXPECT_EQ(rt::LocaleDateSeparator(), QString::fromLatin1(c.separator)) << c.locale;
    }
}

// The first two serials lie one day past each end of the range from year 100 to 9999, and both
// ends still format, as the last two checks show. FormatDateTokens and ShortDateText both raise 6
// outside that range, and so does 1e300.
TEST_F(LocaleTest, DatesOutsideTheCalendarOverflow) {
    use("en_US.UTF-8");
    for (double serial : {-657435.0, 2958466.0, 1e300}) {
        EXPECT_EQ(ErrorOf([&] { rt::FormatDateTokens(rt::Date{serial}, QStringLiteral("DD")); }), 6) << serial;
        EXPECT_EQ(ErrorOf([&] { rt::ShortDateText(rt::Date{serial}); }), 6) << serial;
    }
    EXPECT_EQ(rt::FormatDateTokens(rt::DateSerial(100, 1, 1), QStringLiteral("YYYY-MM-DD")), QStringLiteral("0100-01-01"));
    EXPECT_EQ(rt::FormatDateTokens(rt::DateSerial(9999, 12, 31), QStringLiteral("YYYY")), QStringLiteral("9999"));
}

TEST_F(LocaleTest, CurrencyReadsTheLocalesNumbers) {
    struct Case {
        const char* locale;
        const char* text;
        int64_t scaled;  // 0 with error set
        int error;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "1,234.5", 12345000, 0},
        {"en_US.UTF-8", "  -2.5  ", -25000, 0},
        {"en_US.UTF-8", "+7", 70000, 0},
        {"en_US.UTF-8", ".5", 5000, 0},
        {"en_US.UTF-8", "0.00005", 0, 0},           // halves to even at the fourth decimal
        {"en_US.UTF-8", "0.00015", 2, 0},
        {"en_US.UTF-8", "0.000051", 1, 0},
        {"en_US.UTF-8", "922337203685477.5807", INT64_MAX, 0},
        {"en_US.UTF-8", "-922337203685477.5808", INT64_MIN, 0},
        {"en_US.UTF-8", "922337203685477.5808", 0, 6},
        {"en_US.UTF-8", "99999999999999999999999", 0, 6},
        {"de_DE.UTF-8", "2,29", 22900, 0},
        {"de_DE.UTF-8", "1.234,5", 12345000, 0},
        {"en_US.UTF-8", "", 0, 13},
        {"en_US.UTF-8", "   ", 0, 13},
        {"en_US.UTF-8", "abc", 0, 13},
        {"en_US.UTF-8", "1.2.3", 0, 13},
        {"en_US.UTF-8", "2.29x", 0, 13},
        {"en_US.UTF-8", "-", 0, 13},
        {"en_US.UTF-8", "\t2", 0, 13},             // only blanks surround a number
        {"C", "1,000", 0, 13},                      // no digit-group mark in C
    };
    for (const Case& c : cases) {
        use(c.locale);
        const QString text = QString::fromUtf8(c.text);
        if (c.error != 0) {
            EXPECT_EQ(ErrorOf([&] { rt::TextToCurrencyInLocale(text); }), c.error) << c.locale << " [" << c.text << "]";
            // Each text that raises 13 is also refused by ReadLocaleNumber. The overflow cases
            // read as a number and fail only as currency.
            EXPECT_EQ(c.error == 13, !rt::ReadLocaleNumber(text).has_value()) << c.text;
        } else {
            EXPECT_EQ(rt::TextToCurrencyInLocale(text).scaled, c.scaled) << c.locale << " [" << c.text << "]";
        }
    }
}

// In de_DE "." groups digits, so "2.376" is 2376. en_US reads no exponent and no "," decimal, so
// "2,5e3" is refused.
TEST_F(LocaleTest, NumbersReadUnderTheLocale) {
    use("de_DE.UTF-8");
    EXPECT_EQ(rt::ReadLocaleNumber(QStringLiteral(" 0 ")), 0.0);
    EXPECT_EQ(rt::ReadLocaleNumber(QStringLiteral("-2,5")), -2.5);
    EXPECT_EQ(rt::ReadLocaleNumber(QStringLiteral("2.376")), 2376.0);
    use("en_US.UTF-8");
    EXPECT_EQ(rt::ReadLocaleNumber(QStringLiteral(" 2376 ")), 2376.0);
    EXPECT_FALSE(rt::ReadLocaleNumber(QStringLiteral("2,5e3")).has_value());
}

// Weekday 1 is Sunday and 7 is Saturday. Under an ISO-8859-1 locale the names come out as the same
// text as under UTF-8. An out-of-range month or weekday raises 5.
TEST_F(LocaleTest, NamesOfMonthsAndWeekdays) {
    use("de_DE.UTF-8");
    EXPECT_EQ(rt::MonthNameInLocale(3, false), QStringLiteral("März"));
    EXPECT_EQ(rt::MonthNameInLocale(3, true), QStringLiteral("Mär"));
    EXPECT_EQ(rt::WeekdayNameInLocale(1, false), QStringLiteral("Sonntag"));
    EXPECT_EQ(rt::WeekdayNameInLocale(7, true), QStringLiteral("Sa"));
    use("de_DE.ISO-8859-1");  // names in the locale's own 8-bit character set
    EXPECT_EQ(rt::MonthNameInLocale(3, false), QStringLiteral("März"));
    EXPECT_EQ(rt::WeekdayNameInLocale(3, false), QStringLiteral("Dienstag"));
    for (int bad : {0, 13, -1})
        EXPECT_EQ(ErrorOf([&] { rt::MonthNameInLocale(bad, true); }), 5) << bad;
    for (int bad : {0, 8})
        EXPECT_EQ(ErrorOf([&] { rt::WeekdayNameInLocale(bad, true); }), 5) << bad;
}

// A name the system cannot set, whether unknown or ending in extra non-ASCII bytes, makes
// SetLocaleForTests return false and leaves the C locale in force.
TEST_F(LocaleTest, UnknownLocaleFallsBackToC) {
    EXPECT_FALSE(rt::SetLocaleForTests(QStringLiteral("xx_YY.UTF-8")));
    EXPECT_EQ(rt::LocaleName(), QStringLiteral("C"));
    EXPECT_EQ(rt::ShortDateText(rt::DateSerial(2001, 12, 25)), QStringLiteral("12/25/01"));
    EXPECT_FALSE(rt::SetLocaleForTests(QString::fromUtf8("de_DE\xE2\x80\x8B")));
    EXPECT_EQ(rt::LocaleDecimalSeparator(), QStringLiteral("."));
}

// With an empty name the locale comes from LC_ALL. The old value is put back, or the variable
// unset, so later tests see the environment they started with.
TEST_F(LocaleTest, EnvironmentChoosesTheLocale) {
    const QByteArray saved = qgetenv("LC_ALL");
    const bool had = qEnvironmentVariableIsSet("LC_ALL");
    qputenv("LC_ALL", "de_DE.UTF-8");
    EXPECT_TRUE(rt::SetLocaleForTests(QString()));
    EXPECT_EQ(rt::ShortDateText(rt::DateSerial(2001, 12, 25)), QStringLiteral("25.12.2001"));
    if (had) qputenv("LC_ALL", saved);
    else qunsetenv("LC_ALL");
}

// A date converts to the locale's short date, with the time added when it is not midnight. A time
// alone gives just the time, and en_US writes it on a 12-hour clock with AM or PM. Text converts
// to currency under the current locale.
TEST_F(LocaleTest, VariantConversionsFollowTheLocale) {
    use("de_DE.UTF-8");
    EXPECT_EQ(rt::Variant(rt::DateSerial(2001, 12, 25)).CStr(), QStringLiteral("25.12.2001"));
    EXPECT_EQ(rt::Variant(christmas()).CStr(), QStringLiteral("25.12.2001 14:05:09"));
    EXPECT_EQ(rt::Variant(rt::TimeSerial(14, 5, 9)).CStr(), QStringLiteral("14:05:09"));
    EXPECT_EQ(rt::Variant(QStringLiteral("2.29")).CCur().scaled, 2290000);
    use("en_US.UTF-8");
    EXPECT_EQ(rt::Variant(QStringLiteral("2.29")).CCur().scaled, 22900);
    EXPECT_EQ(rt::Variant(christmas()).CStr(), QStringLiteral("12/25/2001 02:05:09 PM"));
}

// Failing the month-name call raises 5 both directly and through an MMM token, while tokens that
// need no name still format. Clearing the faults restores the call.
TEST_F(LocaleTest, FaultsCanBeInjected) {
    use("en_US.UTF-8");
    rt::FailLocaleCallForTests(rt::LocaleCall::MonthName, true);
    EXPECT_EQ(ErrorOf([] { rt::MonthNameInLocale(1, true); }), 5);
    EXPECT_EQ(ErrorOf([&] { rt::FormatDateTokens(christmas(), QStringLiteral("MMM")); }), 5);
    EXPECT_EQ(rt::FormatDateTokens(christmas(), QStringLiteral("DD")), QStringLiteral("25"));
    rt::ClearLocaleFaultsForTests();
    EXPECT_EQ(rt::MonthNameInLocale(1, true), QStringLiteral("Jan"));
}

}  // namespace
