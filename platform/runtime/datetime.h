#pragma once
// Date values and the clock: days from 30 December 1899 plus the day fraction, in local time.
#include "platform/runtime/variant.h"

#include <QString>
#include <ctime>

namespace rt {

Date Now();
Date Today();
// Seconds since midnight in single precision, as the run time's Timer gives it.
float Timer();
// A steady clock in seconds for schedules and throttles (never the time of day).
double MonotonicSeconds();

Date DateSerial(int year, int month, int day);  // month and day may run over, as the run time allows
// A day that exists as written, in the run time's years 100 to 9999 (nothing rolls over).
bool IsCalendarDate(int year, int month, int day);
Date TimeSerial(int hour, int minute, int second);
Date DateTimeOf(int year, int month, int day, int hour, int minute, int second);
int Year(Date d);
int Month(Date d);
int Day(Date d);
int Hour(Date d);
int Minute(Date d);
int Second(Date d);
int Weekday(Date d);  // 1 Sunday .. 7 Saturday

// Local time conversions (mktime with tm_isdst -1).
Date FromTimeT(time_t t);
time_t ToTimeT(Date d);
struct DateParts {
    int year, month, day, hour, minute, second;
};
DateParts SplitDate(Date d);  // seconds rounded as the run time does
// The date's calendar fields and time of day as the C library takes them, tm_isdst -1
// (the zone decides); the weekday, day of the year and zone fields are left 0.
struct tm ToTm(Date d);

// Proleptic Gregorian calendar arithmetic: days from 1970-01-01 of a date (month
// 1..12), and the date of such a day.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);

// "HH:mm:ss" with a given time separator (the log's line format).
QString TimeText(Date d, const QString& separator = QStringLiteral(":"));

}  // namespace rt
