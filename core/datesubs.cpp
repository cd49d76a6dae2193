/*
 * Works out once how the running locale writes dates, numbers and booleans, and hands the results
 * out through the program-wide cSharedDateSubs reached by modFW::DateSubs. Each locale getter
 * calls probe first, which runs InitDateInfo on the first call. InitDateInfo fills the month
 * tables, the decimal flag, the date patterns and the field places, then sets initialised_. The
 * patterns come from writing one fixed probe date in the locale's short format and finding where
 * its year, month and day stand in that text. Formatting and placeholder replacement then reuse
 * the stored patterns.
 */
#include "core/datesubs.h"

#include "core/logging.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/strings.h"

#include <memory>

namespace {

const QString kModule = QStringLiteral("cDateSubs");

// Year, month and day give the distinct texts "2001", "12" and "25", so a search for one cannot
// hit another.
rt::Date probeDate() { return rt::DateSerial(2001, 12, 25); }

// The probe date as the locale writes it in its short date format.
QString probeDateText() { return rt::ShortDateText(probeDate()); }

// The place in s of the first of the locale's other texts for a part of the probe date
// that s holds, 0 when it holds none.
int placeOfPart(const QString& s, rt::DatePart part) {
    // InStr places are 1-based, and 0 means not found, so the first text that occurs anywhere
    // decides the place.
    for (const QString& text : rt::DatePartTextsInLocale(probeDate(), part))
        if (const int p = rt::InStr(s, text)) return p;
    return 0;
}

// Every "/" of a pattern becomes the mark the probe text shows: "." before "-".
QString withProbeMarks(QString pattern, const QString& s) {
    // With both marks present, "." wins: after the first replace no "/" is left for the second. A
    // "/" date leaves the pattern as it is.
    if (s.contains(QLatin1Char('.'))) pattern.replace(QLatin1Char('/'), QLatin1Char('.'));
    if (s.contains(QLatin1Char('-'))) pattern.replace(QLatin1Char('/'), QLatin1Char('-'));
    return pattern;
}

std::unique_ptr<cSharedDateSubs> dateSubsSlot;

}  // namespace

cSharedDateSubs& modFW::DateSubs() { return Instance(dateSubsSlot); }

void cSharedDateSubs::probe() {
    if (!initialised_) InitDateInfo();
}

// Indexes 0 to 13 are accepted, but InitDateInfo fills only 1 to 12, so 0 and 13 return the
// table's unfilled entry. Anything outside raises runtime error 9.
QString cSharedDateSubs::slot(const std::array<QString, 14>& names, int16_t index) {
    if (index < 0 || index > 13) rt::Raise(9);
    return names[static_cast<size_t>(index)];
}

bool cSharedDateSubs::TranslateMonthNames() {
    probe();
    return translateMonthNames_;
}

QString cSharedDateSubs::ShortMonthNames(int16_t Index) {
    probe();
    return slot(shortMonthNames_, Index);
}

QString cSharedDateSubs::EnglishMonthNames(int16_t Index) {
    probe();
    return slot(englishMonthNames_, Index);
}

QString cSharedDateSubs::FullEnglishMonthNames(int16_t Index) {
    probe();
    return slot(fullEnglishMonthNames_, Index);
}

bool cSharedDateSubs::CommaThousandSeparator() {
    probe();
    return commaThousandSeparator_;
}

// Rebuilds the value from its parts with seconds set to 0: 14:35:50 on a day becomes 14:35:00 on
// that day. It needs no locale data, so it does not probe.
rt::Date cSharedDateSubs::RemoveSeconds(rt::Date DateOfTrade) {
    const rt::DateParts p = rt::SplitDate(DateOfTrade);
    const rt::Date day = rt::DateSerial(p.year, p.month, p.day);
    const rt::Date time = rt::TimeSerial(p.hour, p.minute, 0);
    return rt::Date{day.serial + time.serial};
}

int16_t cSharedDateSubs::SysDateYearField() {
    probe();
    return sysDateYearField_;
}

int16_t cSharedDateSubs::SysDateMonthField() {
    probe();
    return sysDateMonthField_;
}

int16_t cSharedDateSubs::SysDateDayField() {
    probe();
    return sysDateDayField_;
}

QString cSharedDateSubs::TrueStr() {
    probe();
    return trueStr_;
}

QString cSharedDateSubs::FalseStr() {
    probe();
    return falseStr_;
}

QString cSharedDateSubs::DateFormatString() {
    probe();
    return dateFormatString_;
}

QString cSharedDateSubs::FullDateFormatString() {
    probe();
    return fullDateFormatString_;
}

QString cSharedDateSubs::FullDateFormatPlusTimeString() {
    probe();
    return fullDateFormatPlusTimeString_;
}

QString cSharedDateSubs::DateSeparator() {
    probe();
    return dateSeparator_;
}

QString cSharedDateSubs::FormatDatePlusTime(rt::Date DateToFormat) {
    probe();
    // Written without the time, like FormatDate: the pattern with the time is only
    // handed out through FullDateFormatPlusTimeString.
    QString result;
    TrapStep(QStringLiteral("FormatDatePlusTime"), kModule,
             [&] { result = rt::FormatDateTokens(DateToFormat, fullDateFormatString_); });
    return result;
}

QString cSharedDateSubs::FormatDate(rt::Date DateToFormat) {
    probe();
    QString result;
    TrapStep(QStringLiteral("FormatDate"), kModule,
             [&] { result = rt::FormatDateTokens(DateToFormat, fullDateFormatString_); });
    return result;
}

QString cSharedDateSubs::LocalDateFormat() {
    probe();
    return dateFormatString_;
}

QString cSharedDateSubs::ShortFormatDate(rt::Date DateToFormat) {
    probe();
    QString result;
    TrapStep(QStringLiteral("ShortFormatDate"), kModule,
             [&] { result = rt::FormatDateTokens(DateToFormat, dateFormatString_); });
    return result;
}

// Placeholders are matched without regard to case. $WEEKDAY$ and $YYYY$ are folded into $DAY$ and
// $YEAR$ first, so each pair takes a single replacement below.
QString cSharedDateSubs::ConvertMyDateVar(QString ConvString) {
    using rt::vbTextCompare;
    auto replace = [&](const char* placeholder, const QString& with) {
        ConvString = rt::Replace(ConvString, QString::fromLatin1(placeholder), with, vbTextCompare);
    };
    auto nowAs = [](const char* pattern) { return rt::FormatDateTokens(rt::Now(), QString::fromLatin1(pattern)); };

    replace("$WEEKDAY$", QStringLiteral("$DAY$"));
    replace("$YYYY$", QStringLiteral("$YEAR$"));
    if (rt::InStr(ConvString, QStringLiteral("$DAY$"), vbTextCompare) > 0) {
        const QString name = rt::WeekdayNameInLocale(rt::Weekday(rt::Now()), true);
        modFW::Logging().AddAction(QStringLiteral("Dunmere replacing %DAY% with ") + name);
        replace("$DAY$", name);
    }
    // Each placeholder is formatted from a fresh Now with its own token pattern; $DATE$ uses
    // YYYYMMDD.
    replace("$DATE$", nowAs("YYYYMMDD"));
    replace("$MMM$", nowAs("MMM"));
    replace("$DD$", nowAs("DD"));
    replace("$MM$", nowAs("MM"));
    replace("$MONTH$", nowAs("MMMM"));
    replace("$YY$", nowAs("YY"));
    replace("$YEAR$", nowAs("YYYY"));
    // $TODAY$ and $7DAYSAGO$ follow the locale's short pattern, not a fixed one. Subtracting 7.0
    // from the serial goes back seven whole days.
    replace("$TODAY$", ShortFormatDate(rt::Now()));
    replace("$7DAYSAGO$", ShortFormatDate(rt::Date{rt::Now().serial - 7.0}));
    replace("$TIME$", nowAs("HH.MM.SS"));
    return ConvString;
}

void cSharedDateSubs::InitDateInfo() {
    // A second call returns at once, and the flag is set only after every step below has run.
    if (initialised_) return;

    // Only the decimal test decides the decimal-comma flag: a failure in a later step
    // says nothing about how the locale writes numbers.
    if (!TrapStepQuietly([&] {
            // Reads "2.29" as currency; scaled holds ten-thousandths. Where "." groups thousands,
            // the text reads as 229, which scales to 2290000, and the flag becomes true. Where "."
            // is the decimal point, the value is 22900 and the flag is false.
            commaThousandSeparator_ = rt::TextToCurrencyInLocale(QStringLiteral("2.29")).scaled == 229 * 10000;
        }))
        commaThousandSeparator_ = true;

    static const char* const english[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    static const char* const fullEnglish[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // Slot 0 of each table stays unfilled, so month m lives at index m.
    for (size_t m = 1; m <= 12; ++m) {
        fullEnglishMonthNames_[m] = QString::fromLatin1(fullEnglish[m - 1]);
        englishMonthNames_[m] = QString::fromLatin1(english[m - 1]);
    }
    for (int m = 1; m <= 12; ++m) {
        TrapStepQuietly([&] {
            const auto i = static_cast<size_t>(m);
            // The flag is only ever raised here: one locale abbreviation that differs from the
            // English one after upper-casing is enough.
            shortMonthNames_[i] = rt::UCase(rt::MonthNameInLocale(m, true));
            if (shortMonthNames_[i] != englishMonthNames_[i]) translateMonthNames_ = true;
        });
    }
    TrapStepQuietly([&] { dateFormatString_ = fLocalDateFormatString(); });
    TrapStepQuietly([&] { fullDateFormatString_ = fLocalFullDateFormat(); });
    // Built from whatever fullDateFormatString_ holds at this point, so it must follow the step
    // above.
    TrapStepQuietly([&] { fullDateFormatPlusTimeString_ = fullDateFormatString_ + QStringLiteral(" HH:MM"); });
    TrapStepQuietly([&] { dateSeparator_ = fDateSeparator(); });
    TrapStepQuietly([&] { trueStr_ = rt::UCase(rt::BooleanText(true)); });
    TrapStepQuietly([&] { falseStr_ = rt::UCase(rt::BooleanText(false)); });
    TrapStepQuietly([&] {
        cSharedLogging& log = modFW::Logging();
        log.AddAction(QStringLiteral("Date format: ") + dateFormatString_);
        log.AddAction(QStringLiteral("Full date format: ") + fullDateFormatString_);
        log.AddAction(QStringLiteral("Full date format plus time: ") + fullDateFormatPlusTimeString_);
        log.AddAction(QStringLiteral("Date separator: ") + dateSeparator_);
        log.AddAction(QStringLiteral("True string: ") + trueStr_ + QStringLiteral(" False string: ") + falseStr_);
    });
    initialised_ = true;
}

// "/" is tested before "." and "-", and "/" is also the result when the text shows none of them.
// For example, "25.12.2001" gives ".".
QString cSharedDateSubs::fDateSeparator() {
    const QString proc = QStringLiteral("fDateSeparator");
    QString s;
    QString result;
    TrapStep(proc, kModule, [&] { s = probeDateText(); });
    TrapStep(proc, kModule, [&] {
        result = QStringLiteral("/");
        for (const QString& mark : {QStringLiteral("/"), QStringLiteral("."), QStringLiteral("-")}) {
            if (s.contains(mark)) {
                result = mark;
                break;
            }
        }
    });
    return result;
}

QString cSharedDateSubs::fLocalDateFormatString() {
    const QString proc = QStringLiteral("fLocalDateFormatString");
    QString s;
    QString pattern;
    TrapStep(proc, kModule, [&] { s = probeDateText(); });
    TrapStep(proc, kModule, [&] {
        bool twoDigitYear = false;
        // A two-digit year is searched only when "2001" is absent. For example, "25/12/01" puts
        // the year at 7 and sets the short-year flag.
        int pY = rt::InStr(s, QStringLiteral("2001"));
        if (pY == 0) {
            pY = rt::InStr(s, QStringLiteral("01"));
            twoDigitYear = true;
        }
        // Locales that write the month as a word ("25. des. 2001", "25 ديس, 2001") or the
        // date in digits of their own have no "12" or "25": the part is found by how the
        // locale writes it, or the day and month would come out swapped.
        if (pY == 0) {
            pY = placeOfPart(s, rt::DatePart::Year);
            // A long year found by its locale text clears the flag. If none is found, the flag
            // stays set for the short-year search below.
            twoDigitYear = pY == 0;
        }
        if (pY == 0) pY = placeOfPart(s, rt::DatePart::ShortYear);
        int pM = rt::InStr(s, QStringLiteral("12"));
        if (pM == 0) pM = placeOfPart(s, rt::DatePart::Month);
        int pD = rt::InStr(s, QStringLiteral("25"));
        if (pD == 0) pD = placeOfPart(s, rt::DatePart::Day);
        // A weekday may stand before a year that leads the date ("ar., 2001.eko aberen 25a").
        const bool yearFirst = pY == 1 || (pY > 0 && pY < pM && pY < pD);
        if (yearFirst) {
            sysDateYearField_ = 1;
            // When the year leads but neither order fits, the pattern stays empty and the month
            // and day fields keep their earlier values.
            if (pM > pY && pD > pM) {
                pattern = QStringLiteral("YYYY/MM/DD");
                sysDateMonthField_ = 2;
                sysDateDayField_ = 3;
            } else if (pD < pM) {
                pattern = QStringLiteral("YYYY/DD/MM");
                sysDateMonthField_ = 3;
                sysDateDayField_ = 2;
            }
        } else {
            sysDateYearField_ = 3;
            // Tracing "12/25/2001": month 1 is not past day 4, so the result is MM/DD/YYYY with
            // month field 1, day field 2 and year field 3.
            if (pM > pD) {
                pattern = QStringLiteral("DD/MM/YYYY");
                sysDateMonthField_ = 2;
                sysDateDayField_ = 1;
            } else {
                pattern = QStringLiteral("MM/DD/YYYY");
                sysDateMonthField_ = 1;
                sysDateDayField_ = 2;
            }
        }
        pattern = withProbeMarks(pattern, s);
        // This runs after the marks are set, so "25.12.01" ends as "DD.MM.YY".
        if (twoDigitYear) pattern.replace(QStringLiteral("YYYY"), QStringLiteral("YY"));
    });
    return pattern;
}

QString cSharedDateSubs::fLocalFullDateFormat() {
    const QString proc = QStringLiteral("fLocalFullDateFormat");
    QString s;
    QString pattern;
    TrapStep(proc, kModule, [&] { s = probeDateText(); });
    // The order is always day, month name, year, whatever order the short format uses. Only the
    // separator comes from the locale, so "2001-12-25" gives "DD-MMM-YYYY".
    TrapStep(proc, kModule, [&] { pattern = withProbeMarks(QStringLiteral("DD/MMM/YYYY"), s); });
    return pattern;
}
