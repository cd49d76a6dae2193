/*
 * Converts between the run time's Date serials (days from 30 December 1899 plus a day fraction)
 * and calendar fields, time_t and the local clock. Calendar arithmetic works on days from
 * 1970-01-01 through CivilDays and CivilFromDays, shifted by kEpochDays. Encode and Decode turn a
 * day number and seconds of day into a serial and back. DayNumber and FromDaySeconds first carry
 * overflowing months and seconds into years and days. The time_t conversions go through struct tm
 * in local time.
 */
#include "platform/runtime/datetime.h"

#include "platform/runtime/error.h"

#include <chrono>
#include <cmath>
#include <time.h>

namespace rt {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity: FloorDiv(-1, 12) is -1 where -1 / 12 is 0, so negative months
// and seconds borrow from the year or day before.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days of a proleptic Gregorian date from 1970-01-01; constexpr, so that the constants
// made from it are ready before any other file's static initialisation asks for a date.
constexpr int64_t CivilDays(int64_t y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end; the next line makes March month 0 and January month 10.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The shift makes CivilDays(1970, 1, 1) zero.
    return era * 146097 + doe - 719468;
}

}  // namespace

int64_t DaysFromCivil(int64_t y, int m, int d) { return CivilDays(y, m, d); }

bool IsCalendarDate(int year, int month, int day) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

// The inverse of CivilDays: days from 1970-01-01 back to year, month 1..12 and day.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February (m <= 2) go back to the calendar year after the March-based year.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

namespace {

// 30 December 1899 counted from 1970-01-01.
constexpr int64_t kEpochDays = CivilDays(1899, 12, 30);
static_assert(kEpochDays == -25569);

// A calendar day (days from 30 December 1899) and a time of day as a serial: before
// the epoch the fraction counts forward from the whole day's magnitude (-1.25 is
// 29 December 1899, 06:00).
double Encode(int64_t day, int64_t secondsOfDay) {
    const double frac = static_cast<double>(secondsOfDay) / kSecondsPerDay;
    return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

// Calendar day and seconds of day of a serial, seconds rounded to the nearest.
void Decode(double serial, int64_t& day, int64_t& seconds) {
    // Truncating toward zero and taking the fraction's magnitude undoes Encode: -1.25 gives day -1
    // and 21600 seconds.
    const double whole = std::trunc(serial);
    const double frac = std::fabs(serial - whole);
    day = static_cast<int64_t>(whole);
    seconds = static_cast<int64_t>(std::llround(frac * kSecondsPerDay));
    // A fraction that rounds to 86400 seconds becomes 0 seconds and moves the day number up by
    // one.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
}

int64_t DayNumber(int year, int month, int day) {
    // Two-digit years as the run time reads them.
    if (year >= 0 && year <= 29) year += 2000;
    else if (year >= 30 && year <= 99) year += 1900;
    int64_t y = year;
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // Months run over into years: month 13 is January of the next year, month 0 December of the
    // year before.
    y += FloorDiv(m0, 12);
    m0 -= FloorDiv(m0, 12) * 12;
    // The range check comes after the months are carried, so DateSerial(9999, 13, 1) raises 5.
    if (y < 100 || y > 9999) Raise(5);
    // Days run over by counting from the first of the month: day 32 of January is 1 February, day
    // 0 the last day of the month before.
    return DaysFromCivil(y, static_cast<int>(m0) + 1, 1) - kEpochDays + (static_cast<int64_t>(day) - 1);
}

Date FromDaySeconds(int64_t day, int64_t seconds) {
    // Seconds outside one day carry into the day: -3600 seconds on day 0 gives day -1 and 82800
    // seconds.
    day += FloorDiv(seconds, kSecondsPerDay);
    seconds -= FloorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
    return Date{Encode(day, seconds)};
}

Date FromTm(const struct tm& t) {
    // tm_year counts from 1900 and tm_mon from 0.
    const int64_t day = DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) - kEpochDays;
    return FromDaySeconds(day, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
}

}  // namespace

Date DateSerial(int year, int month, int day) {
    return Date{Encode(DayNumber(year, month, day), 0)};
}

Date TimeSerial(int hour, int minute, int second) {
    // A time alone lands on day 0, so TimeSerial(25, 0, 0) is 1 January 1900, 01:00.
    return FromDaySeconds(0, int64_t(hour) * 3600 + int64_t(minute) * 60 + second);
}

Date DateTimeOf(int year, int month, int day, int hour, int minute, int second) {
    return FromDaySeconds(DayNumber(year, month, day), int64_t(hour) * 3600 + int64_t(minute) * 60 + second);
}

DateParts SplitDate(Date d) {
    int64_t day = 0, seconds = 0;
    Decode(d.serial, day, seconds);
    DateParts p{};
    CivilFromDays(day + kEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

int Year(Date d) { return SplitDate(d).year; }
int Month(Date d) { return SplitDate(d).month; }
int Day(Date d) { return SplitDate(d).day; }
int Hour(Date d) { return SplitDate(d).hour; }
int Minute(Date d) { return SplitDate(d).minute; }
int Second(Date d) { return SplitDate(d).second; }

int Weekday(Date d) {
    int64_t day = 0, seconds = 0;
    Decode(d.serial, day, seconds);
    // Day 0 (30 December 1899) was a Saturday.
    return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

Date FromTimeT(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return FromTm(local);
}

struct tm ToTm(Date d) {
    const DateParts p = SplitDate(d);
    struct tm t {};
    t.tm_year = p.year - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    t.tm_isdst = -1;
    return t;
}

time_t ToTimeT(Date d) {
    struct tm t = ToTm(d);
    return mktime(&t);
}

Date Now() { return FromTimeT(time(nullptr)); }

Date Today() {
    const DateParts p = SplitDate(Now());
    // Building the date again from its fields drops the time of day.
    return DateSerial(p.year, p.month, p.day);
}

float Timer() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local {};
    localtime_r(&ts.tv_sec, &local);
    // At about 86400 seconds a float steps in 1/128 of a second, so the nanoseconds are kept only
    // that finely.
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
    return static_cast<float>(seconds);
}

double MonotonicSeconds() {
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so only differences between two readings mean
    // anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString TimeText(Date d, const QString& separator) {
    const DateParts p = SplitDate(d);
    // Each field is zero-padded to two digits: 7 becomes "07".
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(p.hour) + separator + two(p.minute) + separator + two(p.second);
}

}  // namespace rt
