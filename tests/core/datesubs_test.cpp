/*
 * Tests the locale probe of the shared date-substitution object that modFW::DateSubs() returns.
 * Each test picks a locale with rt::SetLocaleForTests and then reads what the probe derived: date
 * patterns, separator, field places, the comma flag and month names, along with the entries it
 * queued to the log. The probe runs once per instance, so a test that changes locale calls
 * modFW::ReleaseAll() before reading again. rt::FailLocaleCallForTests makes single locale calls
 * fail, to show which steps log their own failure and what they fall back to. ConvertMyDateVar is
 * checked against formatting of the same clock reading.
 */
#include "core/datesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cctype>
#include <langinfo.h>
#include <locale.h>
#include <optional>

namespace {

class DateSubsTest : public testing_support::ProgramFolderTest {
protected:
    // Locale faults and the locale itself are reset after the base teardown, so the next test
    // starts with the default locale and no injected failures.
    void TearDown() override {
        testing_support::ProgramFolderTest::TearDown();
        rt::ClearLocaleFaultsForTests();
        rt::SetLocaleForTests(QString());
    }
    // A failed switch reports the locale name it could not set.
    static void use(const char* name) { ASSERT_TRUE(rt::SetLocaleForTests(QString::fromLatin1(name))) << name; }
    // The probe runs on the first call after the locale is set, so use() has to come before the
    // first call.
    static cSharedDateSubs& subs() { return modFW::DateSubs(); }

    // The action queue as written to the log, without each line's number and time.
    QStringList loggedActions() { return testing_support::LoggedActions(path(QStringLiteral("log.txt"))); }
};

// What the probe learns in each locale.
struct ProbeFacts {
    const char* locale;
    const char* dateFormat;
    const char* fullDateFormat;
    const char* separator;
    // Places as the probe numbers them: 1 for a leading year, otherwise 3, with month and day
    // taking the remaining places.
    int yearField, monthField, dayField;
    // Compared with CommaThousandSeparator, which is true where the locale writes a decimal comma.
    bool commaDecimal;
    bool translateMonths;
    // Expected result of ShortMonthNames(12), upper-cased in the locale's own script.
    const char* shortDecember;
};

class DateSubsProbeTest : public DateSubsTest, public ::testing::WithParamInterface<ProbeFacts> {};

TEST_P(DateSubsProbeTest, LearnsTheLocale) {
    const ProbeFacts& f = GetParam();
    use(f.locale);
    EXPECT_EQ(subs().DateFormatString(), QString::fromLatin1(f.dateFormat));
    EXPECT_EQ(subs().LocalDateFormat(), QString::fromLatin1(f.dateFormat));
    EXPECT_EQ(subs().FullDateFormatString(), QString::fromLatin1(f.fullDateFormat));
    // In every locale the time part is the full pattern plus " HH:MM".
    EXPECT_EQ(subs().FullDateFormatPlusTimeString(), QString::fromLatin1(f.fullDateFormat) + QStringLiteral(" HH:MM"));
    EXPECT_EQ(subs().DateSeparator(), QString::fromLatin1(f.separator));
    EXPECT_EQ(subs().SysDateYearField(), f.yearField);
    EXPECT_EQ(subs().SysDateMonthField(), f.monthField);
    EXPECT_EQ(subs().SysDateDayField(), f.dayField);
    EXPECT_EQ(subs().CommaThousandSeparator(), f.commaDecimal);
    EXPECT_EQ(subs().TranslateMonthNames(), f.translateMonths);
    EXPECT_EQ(subs().ShortMonthNames(12), QString::fromUtf8(f.shortDecember));
    // The boolean strings stay TRUE and FALSE even in the translated locales.
    EXPECT_EQ(subs().TrueStr(), QStringLiteral("TRUE"));
    EXPECT_EQ(subs().FalseStr(), QStringLiteral("FALSE"));
}

// For example, sv_SE writes 2001-12-25, so its year leads and the fields are 1, 2, 3. en_GB keeps
// its two-digit year as YY in the short pattern but YYYY in the full one.
INSTANTIATE_TEST_SUITE_P(
    Locales, DateSubsProbeTest,
    ::testing::Values(
        ProbeFacts{"en_US.UTF-8", "MM/DD/YYYY", "DD/MMM/YYYY", "/", 3, 1, 2, false, false, "DEC"},
        ProbeFacts{"en_GB.UTF-8", "DD/MM/YY", "DD/MMM/YYYY", "/", 3, 2, 1, false, false, "DEC"},
        ProbeFacts{"de_DE.UTF-8", "DD.MM.YYYY", "DD.MMM.YYYY", ".", 3, 2, 1, true, true, "DEZ"},
        ProbeFacts{"fr_FR.UTF-8", "DD/MM/YYYY", "DD/MMM/YYYY", "/", 3, 2, 1, true, true, "DÉC."},
        ProbeFacts{"sv_SE.UTF-8", "YYYY-MM-DD", "DD-MMM-YYYY", "-", 1, 2, 3, true, true, "DEC"},
        ProbeFacts{"ja_JP.UTF-8", "YYYY/MM/DD", "DD/MMM/YYYY", "/", 1, 2, 3, false, true, "12月"},
        ProbeFacts{"nl_NL.UTF-8", "DD-MM-YY", "DD-MMM-YYYY", "-", 3, 2, 1, true, true, "DEC"},
        ProbeFacts{"lv_LV.UTF-8", "YYYY.MM.DD", "DD.MMM.YYYY", ".", 1, 2, 3, true, true, "DEC"},
        // "25/12-2001": the separator is the first mark, the patterns take the other.
        ProbeFacts{"fo_FO.UTF-8", "DD-MM-YYYY", "DD-MMM-YYYY", "/", 3, 2, 1, true, true, "DES"},
        ProbeFacts{"C", "MM/DD/YY", "DD/MMM/YYYY", "/", 3, 1, 2, false, false, "DEC"},
        // The month as a word: "25. des. 2001", "25 ديس, 2001", "þri 25.des 2001".
        ProbeFacts{"nb_NO.UTF-8", "DD.MM.YYYY", "DD.MMM.YYYY", ".", 3, 2, 1, true, true, "DES."},
        ProbeFacts{"ar_EG.UTF-8", "DD/MM/YYYY", "DD/MMM/YYYY", "/", 3, 2, 1, false, true, "ديس"},
        ProbeFacts{"is_IS.UTF-8", "DD.MM.YYYY", "DD.MMM.YYYY", ".", 3, 2, 1, true, true, "DES"},
        ProbeFacts{"en_HK.UTF-8", "MM/DD/YYYY", "DD/MMM/YYYY", "/", 3, 1, 2, false, false, "DEC"},
        // A weekday before a year that leads: "ar., 2001.eko aberen 25a".
        ProbeFacts{"eu_ES.UTF-8", "YYYY.MM.DD", "DD.MMM.YYYY", ".", 1, 2, 3, true, true, "ABE"}),
    [](const auto& info) {
        // The test name is the locale up to its first dot: "en_US.UTF-8" becomes "en_US", and "C"
        // stays "C".
        return QString::fromLatin1(info.param.locale).section(QLatin1Char('.'), 0, 0).toStdString();
    });

// The places of year, month and day that a locale's own short date format gives, as the
// probe numbers them (the year 1 when it leads, else 3); nullopt when the format has no day
// or no month.
struct Places {
    int year, month, day;
    bool operator==(const Places&) const = default;
};
// Walks the strftime conversions of a D_FMT string and records the order in which year, month and
// day first appear.
std::optional<Places> placesOfFormat(const QByteArray& format) {
    QString order;  // 'y', 'm' and 'd' in the order the format writes them
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        while (i < format.size() && (QByteArrayView("EO_-0^#").contains(format[i]) || std::isdigit(format[i]))) ++i;
        // A trailing '%' with no conversion ends the scan.
        if (i >= format.size()) break;
        const char c = format[i];
        QString parts;
        // %D stands for %m/%d/%y and %F for %Y-%m-%d. Other conversions, such as the weekday %a,
        // add nothing.
        if (QByteArrayView("de").contains(c)) parts = "d";
        else if (QByteArrayView("mbBh").contains(c)) parts = "m";
        else if (QByteArrayView("yYC").contains(c)) parts = "y";
        else if (c == 'D') parts = "mdy";
        else if (c == 'F') parts = "ymd";
        // Only the first appearance counts, so "%F %d" keeps the order y, m, d.
        for (const QChar p : parts)
            if (!order.contains(p)) order += p;
    }
    const qsizetype d = order.indexOf('d'), m = order.indexOf('m'), y = order.indexOf('y');
    // Without a day or a month the locale is skipped. A missing year is allowed and counts as not
    // leading.
    if (d < 0 || m < 0) return std::nullopt;
    // "%Y.%m.%d" gives the order "ymd" and so {1,2,3}; "%Y/%d/%m" gives {1,3,2}.
    if (y >= 0 && y < d && y < m) return m < d ? Places{1, 2, 3} : Places{1, 3, 2};
    // "%d/%m/%y" gives "dmy", hence {3,2,1}; "%m/%d/%y" gives "mdy", hence {3,1,2}.
    return d < m ? Places{3, 2, 1} : Places{3, 1, 2};
}

// Every UTF-8 locale of the machine: the probe finds the order of its own short date,
// whether it writes the month as digits, as a word or in digits of its own.
TEST_F(DateSubsTest, EveryInstalledLocaleGivesTheOrderOfItsShortDate) {
    QProcess list;
    list.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    // The test is skipped if the locale listing does not finish within 20 seconds or exits with an
    // error.
    if (!list.waitForFinished(20000) || list.exitCode() != 0) GTEST_SKIP() << "locale -a does not run";
    const QList<QByteArray> names = list.readAllStandardOutput().split('\n');
    int checked = 0;
    QStringList wrong;
    for (const QByteArray& name : names) {
        if (name.isEmpty()) continue;
        locale_t ctype = newlocale(LC_CTYPE_MASK, name.constData(), static_cast<locale_t>(nullptr));
        if (!ctype) continue;
        // The codeset is compared before freelocale, because the string nl_langinfo_l returns
        // belongs to the locale object.
        const bool utf8 = qstrcmp(nl_langinfo_l(CODESET, ctype), "UTF-8") == 0;
        freelocale(ctype);
        if (!utf8) continue;
        locale_t time = newlocale(LC_TIME_MASK, name.constData(), static_cast<locale_t>(nullptr));
        if (!time) continue;
        // Copied into a QByteArray before the locale object is freed.
        const QByteArray format(nl_langinfo_l(D_FMT, time));
        freelocale(time);
        const std::optional<Places> expected = placesOfFormat(format);
        if (!expected) continue;
        // Locales the runtime cannot switch to are left out of the count.
        if (!rt::SetLocaleForTests(QString::fromUtf8(name))) continue;
        // A fresh instance is used instead of the shared one, so each locale is probed anew
        // without ReleaseAll.
        cSharedDateSubs probe;
        const Places found{probe.SysDateYearField(), probe.SysDateMonthField(), probe.SysDateDayField()};
        ++checked;
        if (!(found == *expected))
            wrong << QStringLiteral("%1 (%2, \"%3\"): %4 %5 %6 for %7 %8 %9")
                         .arg(QString::fromUtf8(name), QString::fromUtf8(format), rt::ShortDateText(rt::DateSerial(2001, 12, 25)))
                         .arg(found.year).arg(found.month).arg(found.day)
                         .arg(expected->year).arg(expected->month).arg(expected->day);
    }
    // With fewer than two locales checked, the comparison proves too little, so the test is
    // skipped.
    if (checked < 2) GTEST_SKIP() << "fewer than two UTF-8 locales are installed";
    EXPECT_TRUE(wrong.isEmpty()) << checked << " locales, wrong in:\n" << wrong.join('\n').toStdString();
}

TEST_F(DateSubsTest, WritesDatesWithTheLearnedPatterns) {
    struct Case {
        const char* locale;
        const char* full;
        const char* shortForm;
    };
    // The full form uses the locale's abbreviation in its own case ("Dec", "Dez", "dec"), unlike
    // the upper-cased ShortMonthNames. The short form follows the locale's own pattern.
    const Case cases[] = {
        {"en_US.UTF-8", "25/Dec/2001", "12/25/2001"},
        {"en_GB.UTF-8", "25/Dec/2001", "25/12/01"},
        {"de_DE.UTF-8", "25.Dez.2001", "25.12.2001"},
        {"sv_SE.UTF-8", "25-dec-2001", "2001-12-25"},
    };
    const rt::Date when = rt::DateTimeOf(2001, 12, 25, 14, 5, 0);
    for (const Case& c : cases) {
        // Released for each case so that the probe runs again in the new locale.
        modFW::ReleaseAll();
        use(c.locale);
        EXPECT_EQ(subs().FormatDate(when), QString::fromUtf8(c.full)) << c.locale;
        // The time is only in the pattern handed out, never written.
        EXPECT_EQ(subs().FormatDatePlusTime(when), QString::fromUtf8(c.full)) << c.locale;
        EXPECT_EQ(subs().ShortFormatDate(when), QString::fromUtf8(c.shortForm)) << c.locale;
    }
}

TEST_F(DateSubsTest, ProbeQueuesItsFindingsInOrder) {
    use("en_US.UTF-8");
    EXPECT_FALSE(subs().TranslateMonthNames());
    // Five entries in a fixed order. The month-name decision adds no entry.
    EXPECT_EQ(loggedActions(), (QStringList{
                                   QStringLiteral("Date format: MM/DD/YYYY"),
                                   QStringLiteral("Full date format: DD/MMM/YYYY"),
                                   QStringLiteral("Full date format plus time: DD/MMM/YYYY HH:MM"),
                                   QStringLiteral("Date separator: /"),
                                   QStringLiteral("True string: TRUE False string: FALSE"),
                               }));
}

TEST_F(DateSubsTest, ProbeRunsOncePerInstance) {
    use("en_US.UTF-8");
    EXPECT_EQ(subs().DateFormatString(), QStringLiteral("MM/DD/YYYY"));
    use("de_DE.UTF-8");
    EXPECT_EQ(subs().DateFormatString(), QStringLiteral("MM/DD/YYYY"));  // a later change goes unnoticed
    // Still five entries, which shows the second call did not probe again.
    EXPECT_EQ(loggedActions().size(), 5);
    modFW::ReleaseAll();
    // ReleaseAll drops the instance, so the next subs() probes de_DE.
    EXPECT_EQ(subs().DateFormatString(), QStringLiteral("DD.MM.YYYY"));
}

TEST_F(DateSubsTest, MonthNameSlots) {
    use("de_DE.UTF-8");
    // Slots 1 to 12 hold names. Slots 0 and 13 give empty text, while 14 and -1 raise rt::Error
    // number 9.
    EXPECT_EQ(subs().ShortMonthNames(3), QStringLiteral("MÄR"));
    EXPECT_EQ(subs().EnglishMonthNames(3), QStringLiteral("MAR"));
    EXPECT_EQ(subs().FullEnglishMonthNames(9), QStringLiteral("September"));
    for (int16_t i : {int16_t(0), int16_t(13)}) {
        EXPECT_EQ(subs().ShortMonthNames(i), QString());
        EXPECT_EQ(subs().EnglishMonthNames(i), QString());
        EXPECT_EQ(subs().FullEnglishMonthNames(i), QString());
    }
    for (int16_t i : {int16_t(14), int16_t(-1)}) {
        try {
            subs().ShortMonthNames(i);
            ADD_FAILURE() << "no error for " << i;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.Number, 9);
        }
    }
}

TEST_F(DateSubsTest, OnlyTheDecimalTestDecidesTheCommaFlag) {
    use("en_US.UTF-8");
    rt::FailLocaleCallForTests(rt::LocaleCall::MonthName, true);
    rt::FailLocaleCallForTests(rt::LocaleCall::BooleanText, true);
    // With month names and boolean text failing, the comma flag still comes from en_US, the month
    // flag is false, and both the month name and TrueStr come back empty.
    EXPECT_FALSE(subs().CommaThousandSeparator());
    EXPECT_FALSE(subs().TranslateMonthNames());
    EXPECT_EQ(subs().ShortMonthNames(1), QString());
    EXPECT_EQ(subs().TrueStr(), QString());
    EXPECT_EQ(subs().DateFormatString(), QStringLiteral("MM/DD/YYYY"));  // the later steps still ran

    modFW::ReleaseAll();
    rt::ClearLocaleFaultsForTests();
    rt::FailLocaleCallForTests(rt::LocaleCall::ReadCurrency, true);
    // When the currency read fails, the comma flag turns true.
    EXPECT_TRUE(subs().CommaThousandSeparator());  // a number that cannot be read counts as decimal comma
}

// Each of the three pattern routines logs error 5 under its own name and falls back to a fixed
// pattern. That gives eight entries: the three failures, then the five usual findings.
TEST_F(DateSubsTest, PatternRoutinesLogTheirOwnFailures) {
    use("en_GB.UTF-8");
    rt::FailLocaleCallForTests(rt::LocaleCall::ShortDate, true);
    // Without the probe text the rules meet no digits at all.
    EXPECT_EQ(subs().DateFormatString(), QStringLiteral("MM/DD/YY"));
    EXPECT_EQ(subs().FullDateFormatString(), QStringLiteral("DD/MMM/YYYY"));
    EXPECT_EQ(subs().DateSeparator(), QStringLiteral("/"));
    const QString failure = QStringLiteral("Invalid procedure call or argument (5) in ");
    const QStringList logged = loggedActions();
    ASSERT_EQ(logged.size(), 8);
    EXPECT_EQ(logged[0], failure + QStringLiteral("fLocalDateFormatString of module cDateSubs"));
    EXPECT_EQ(logged[1], failure + QStringLiteral("fLocalFullDateFormat of module cDateSubs"));
    EXPECT_EQ(logged[2], failure + QStringLiteral("fDateSeparator of module cDateSubs"));
    EXPECT_EQ(logged[3], QStringLiteral("Date format: MM/DD/YY"));
}

TEST_F(DateSubsTest, FormattingFailuresGiveEmptyText) {
    use("en_US.UTF-8");
    // Serial 3e6 lies outside the formattable range. Each formatter returns empty text and logs
    // Overflow (6) after the probe's five entries.
    const rt::Date outside{3e6};
    EXPECT_EQ(subs().FormatDate(outside), QString());
    EXPECT_EQ(subs().FormatDatePlusTime(outside), QString());
    EXPECT_EQ(subs().ShortFormatDate(outside), QString());
    const QStringList logged = loggedActions();
    ASSERT_EQ(logged.size(), 8);
    EXPECT_EQ(logged[5], QStringLiteral("Overflow (6) in FormatDate of module cDateSubs"));
    EXPECT_EQ(logged[6], QStringLiteral("Overflow (6) in FormatDatePlusTime of module cDateSubs"));
    EXPECT_EQ(logged[7], QStringLiteral("Overflow (6) in ShortFormatDate of module cDateSubs"));
}

TEST_F(DateSubsTest, RemoveSecondsKeepsTheMinute) {
    const rt::Date cut = subs().RemoveSeconds(rt::DateTimeOf(2001, 12, 25, 14, 5, 59));
    const rt::DateParts p = rt::SplitDate(cut);
    EXPECT_EQ(p.year, 2001);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 25);
    EXPECT_EQ(p.hour, 14);
    EXPECT_EQ(p.minute, 5);
    EXPECT_EQ(p.second, 0);
    // No locale is set, and nothing is queued, so RemoveSeconds does not start the probe.
    EXPECT_EQ(modFW::Logging().QueuedCount(), 0);  // no probe
}

// Expands the text and the expected form from the same clock reading, retrying when
// the clock turns over a field in between.
template <class Expected>
void expectExpansion(const QString& text, Expected expected) {
    // Up to three attempts. If the expected text differs before and after the expansion, the clock
    // crossed a field boundary, so the attempt is repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = expected();
        const QString got = modFW::DateSubs().ConvertMyDateVar(text);
        if (before == expected()) {
            EXPECT_EQ(got, before) << text.toStdString();
            return;
        }
    }
    ADD_FAILURE() << "the clock kept moving";
}

QString nowAs(const char* pattern) { return rt::FormatDateTokens(rt::Now(), QString::fromLatin1(pattern)); }

// Placeholders match regardless of case ($yyyy$, $Year$, $time$). $DATE$ gives YYYYMMDD, $TODAY$
// gives the locale's short date, and $7DAYSAGO$ subtracts 7 from the serial.
TEST_F(DateSubsTest, ConvertMyDateVarExpandsEveryPlaceholder) {
    use("en_US.UTF-8");
    expectExpansion(QStringLiteral("Backup $yyyy$-$MM$-$DD$"),
                    [] { return QStringLiteral("Backup ") + nowAs("YYYY-MM-DD"); });
    expectExpansion(QStringLiteral("$DATE$|$mmm$|$MONTH$|$YY$|$Year$"), [] {
        return nowAs("YYYYMMDD") + QLatin1Char('|') + nowAs("MMM") + QLatin1Char('|') + nowAs("MMMM") +
               QLatin1Char('|') + nowAs("YY") + QLatin1Char('|') + nowAs("YYYY");
    });
    expectExpansion(QStringLiteral("$TODAY$ $7DAYSAGO$"), [] {
        return nowAs("MM/DD/YYYY") + QLatin1Char(' ') + rt::FormatDateTokens(rt::Date{rt::Now().serial - 7}, QStringLiteral("MM/DD/YYYY"));
    });
    expectExpansion(QStringLiteral("at $TIME$"), [] { return QStringLiteral("at ") + nowAs("HH.MM.SS"); });
    // A "$" with no closing mark is left as written.
    expectExpansion(QStringLiteral("no placeholders, $dd"), [] { return QStringLiteral("no placeholders, $dd"); });
    // $time$ is checked only by its shape, since this call has no retry.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"))
                    .match(subs().ConvertMyDateVar(QStringLiteral("$time$")))
                    .hasMatch());
}

TEST_F(DateSubsTest, ConvertMyDateVarNamesTheWeekdayAndLogsIt) {
    use("de_DE.UTF-8");
    // Called first so that the probe's entries are already logged before they are counted.
    subs().DateFormatString();
    const int probeEntries = static_cast<int>(loggedActions().size());
    const QString day = rt::WeekdayNameInLocale(rt::Weekday(rt::Now()), true);
    // Both weekday placeholders are replaced, yet the call adds only one log entry.
    EXPECT_EQ(subs().ConvertMyDateVar(QStringLiteral("$WeekDay$ and $day$")), day + QStringLiteral(" and ") + day);
    QStringList logged = loggedActions();
    EXPECT_EQ(logged.size(), probeEntries + 1);
    EXPECT_EQ(logged.last(), QStringLiteral("Dunmere replacing %DAY% with ") + day);
    subs().ConvertMyDateVar(QStringLiteral("$DD$"));
    // Text without a weekday placeholder logs nothing.
    EXPECT_EQ(loggedActions().size(), logged.size());  // no weekday, no entry
}

}  // namespace
