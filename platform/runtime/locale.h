#pragma once
// The user's locale conventions for dates, numbers and Booleans.
//
// One facility only: a C library locale object built with newlocale for LC_TIME and
// LC_NUMERIC from the environment. Qt sets the global locale at start-up, so nothing
// here reads the global locale; texts whose form the system fixes are written through
// the "C" object instead.
#include "platform/runtime/variant.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace rt {

// Rebuilds the locale object from a locale name ("de_DE.UTF-8"); "" takes it from the
// environment (LC_ALL, LC_TIME, LC_NUMERIC, LANG). A name the system does not have
// falls back to "C" and gives false. Meant for tests that run several locales.
bool SetLocaleForTests(const QString& name);
// The name of the locale the object's dates come from ("C" after a fallback).
QString LocaleName();

// Installs the locale-aware conversions into the variant's hooks (CStr of a date, CCur
// of text). Runs by itself when the facility is first used; the program may call it at
// start-up so that the first CStr of a date already writes the user's format.
void InstallLocaleConversions();

// Date to text in the user's short date format (strftime "%x").
QString ShortDateText(Date d);
// The time of day in the user's time format (strftime "%X").
QString LongTimeText(Date d);
// The general form of a date as CStr writes it: the short date, the time, or both
// (the time alone on day 0, the date alone at midnight).
QString GeneralDateText(Date d);

// Text read as a number under the locale: blanks around it, an optional sign, digits
// with the locale's digit-group marks dropped, and one decimal mark. nullopt when the
// text does not read so.
std::optional<double> ReadLocaleNumber(const QString& text);
// Text to currency under the locale (exact to the fourth decimal, halves to even);
// raises 13 when the text does not read as a number and 6 when it is out of range.
Currency TextToCurrencyInLocale(const QString& text);

// The Boolean as the general formatting writes it. This platform's formatting has no
// words of its own for Booleans, so these are "True" and "False" in every locale.
QString BooleanText(bool value);

// Month names, 1 to 12; anything else raises 5. The full name is the one that stands
// alone (nominative where the locale tells the forms apart).
QString MonthNameInLocale(int month, bool abbreviate);
// The texts other than the digits 0 to 9 by which the locale's dates may show a part of
// the date d: the month by its names (full and abbreviated, each in the form a date uses
// and in the form that names the month alone), and each part in the locale's own digits
// where it has them (the year in full, or its last two digits). Empty texts are left out.
enum class DatePart { Year, ShortYear, Month, Day };
QStringList DatePartTextsInLocale(Date d, DatePart part);
// Weekday names, 1 Sunday to 7 Saturday; anything else raises 5.
QString WeekdayNameInLocale(int weekday, bool abbreviate);

// The marks the locale writes between the parts of a date and of a time ("/" and ":"
// when its formats show no mark of their own), and its decimal and digit-group marks.
QString LocaleDateSeparator();
QString LocaleTimeSeparator();
QString LocaleDecimalSeparator();
QString LocaleThousandsSeparator();

// Formats a date with the tokens DD, MM, MMM, MMMM, YYYY, YY, HH and SS (any case);
// "MM" right after an hour token, with only marks between, is the minute. "/" becomes
// the locale's date separator and ":" its time separator; everything else is copied.
// A date outside the years 100 to 9999 raises 6.
QString FormatDateTokens(Date d, const QString& pattern);

// For tests: makes the named facility raise error 5 while set, to show how callers
// cope with a failing conversion.
enum class LocaleCall { ShortDate, ReadCurrency, MonthName, WeekdayName, BooleanText, FormatTokens };
void FailLocaleCallForTests(LocaleCall call, bool fail);
void ClearLocaleFaultsForTests();

}  // namespace rt
