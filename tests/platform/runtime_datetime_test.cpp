/*
 * Tests the date and time runtime. A serial counts days from 30 December 1899, and its fraction
 * gives the time of day. The tests check splitting serials into parts and building them back,
 * reading fields and weekdays, formatting times, converting to and from local time_t, the clocks,
 * and checking that a written calendar date exists. For a negative serial, the whole part picks
 * the day and the fraction's magnitude counts forward from that day's midnight; the cases below
 * depend on that rule.
 */
#include "platform/runtime/datetime.h"
#include "platform/runtime/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Serial 60 is 28 February 1900 and serial 61 is 1 March, so 1900 has no leap day here. Under the
// negative rule, -1.25 and -1.75 fall on the same day, 29 December, at 06:00 and 18:00. A fraction
// worth under half a second rounds away. A serial a hair short of a whole day rounds up to the
// next midnight, on either side of the epoch.
TEST(RuntimeDateTime, SerialsCountDaysFromTheEpochBothWays) {
    struct Case {
        double serial;
        rt::DateParts parts;
    };
    const std::vector<Case> cases = {
        {0.0, {1899, 12, 30, 0, 0, 0}},
        {1.0, {1899, 12, 31, 0, 0, 0}},
        {2.0, {1900, 1, 1, 0, 0, 0}},
        {60.0, {1900, 2, 28, 0, 0, 0}},
        {61.0, {1900, 3, 1, 0, 0, 0}},  // no 29 February 1900
        {37250.5, {2001, 12, 25, 12, 0, 0}},
        {-1.0, {1899, 12, 29, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},  // the fraction counts forward from the day's magnitude
        {-1.75, {1899, 12, 29, 18, 0, 0}},
        {-0.5, {1899, 12, 30, 12, 0, 0}},
        {-657434.0, {100, 1, 1, 0, 0, 0}},
        {2958465.0, {9999, 12, 31, 0, 0, 0}},
        {1.0 / 86400 * 0.4, {1899, 12, 30, 0, 0, 0}},
        {0.99999999, {1899, 12, 31, 0, 0, 0}},   // rounds to the next midnight
        {-1.99999999, {1899, 12, 30, 0, 0, 0}},  // likewise before the epoch
    };
    // Each field is compared on its own, tagged with the serial, so a failure shows which field
    // and which case went wrong.
    for (const auto& c : cases) {
        const rt::DateParts p = rt::SplitDate(rt::Date{c.serial});
        EXPECT_EQ(p.year, c.parts.year) << c.serial;
        EXPECT_EQ(p.month, c.parts.month) << c.serial;
        EXPECT_EQ(p.day, c.parts.day) << c.serial;
        EXPECT_EQ(p.hour, c.parts.hour) << c.serial;
        EXPECT_EQ(p.minute, c.parts.minute) << c.serial;
        EXPECT_EQ(p.second, c.parts.second) << c.serial;
    }
}

TEST(RuntimeDateTime, BuildingDatesMatchesSplittingThem) {
    // DateTimeOf writes a time before the epoch the way SplitDate reads it. 28 December 18:00 is
    // -2.75: day -2 plus 0.75 of magnitude, not -2 + 0.75 = -1.25.
    EXPECT_DOUBLE_EQ(rt::DateTimeOf(1899, 12, 29, 6, 0, 0).serial, -1.25);
    EXPECT_DOUBLE_EQ(rt::DateTimeOf(1899, 12, 28, 18, 0, 0).serial, -2.75);
    EXPECT_DOUBLE_EQ(rt::DateTimeOf(2001, 12, 25, 12, 0, 0).serial, 37250.5);
    EXPECT_DOUBLE_EQ(rt::DateSerial(2001, 12, 25).serial, 37250.0);
    // DateSerial carries out-of-range parts. Month 13 becomes January of the next year, and month
    // 0 becomes December of the year before. Day 0 becomes the last day of the month before. Day
    // -27 of March 2001 steps back 28 days from 1 March, landing on 1 February.
    EXPECT_DOUBLE_EQ(rt::DateSerial(2001, 13, 1).serial, rt::DateSerial(2002, 1, 1).serial);
    EXPECT_DOUBLE_EQ(rt::DateSerial(2002, 1, 0).serial, rt::DateSerial(2001, 12, 31).serial);
    EXPECT_DOUBLE_EQ(rt::DateSerial(2001, 0, 1).serial, rt::DateSerial(2000, 12, 1).serial);
    EXPECT_DOUBLE_EQ(rt::DateSerial(2001, 3, -27).serial, rt::DateSerial(2001, 2, 1).serial);
    // Years 1 and 99 are taken as 2001 and 1999. IsCalendarDate, at the end of this file, refuses
    // year 99 instead.
    EXPECT_DOUBLE_EQ(rt::DateSerial(1, 1, 1).serial, rt::DateSerial(2001, 1, 1).serial);    // two-digit years
    EXPECT_DOUBLE_EQ(rt::DateSerial(99, 1, 1).serial, rt::DateSerial(1999, 1, 1).serial);
    // TimeSerial counts from midnight and carries past 24 hours into whole days. For example,
    // 25:00 is 1 + 1/24.
    EXPECT_DOUBLE_EQ(rt::TimeSerial(18, 0, 0).serial, 0.75);
    EXPECT_DOUBLE_EQ(rt::TimeSerial(0, 90, 0).serial, 1.5 / 24);
    EXPECT_DOUBLE_EQ(rt::TimeSerial(25, 0, 0).serial, 1.0 + 1.0 / 24);
    // A plain -1/24 would split as 30 December 01:00 under the rule above. This check shows that
    // TimeSerial encodes a negative hour in the split's own convention, as the last hour of 29
    // December.
    const rt::DateParts before = rt::SplitDate(rt::TimeSerial(-1, 0, 0));  // an hour before the epoch
    EXPECT_EQ(before.day, 29);
    EXPECT_EQ(before.hour, 23);
    EXPECT_THROW(rt::DateSerial(10000, 1, 1), rt::Error);

    // Building from split parts must come back within one second. This holds before the epoch and
    // for a serial just short of a whole day, where the seconds round.
    for (double serial : {-700.25, -1.5, 0.0, 0.125, 36525.75, 45000.999988426}) {
        const rt::DateParts p = rt::SplitDate(rt::Date{serial});
        EXPECT_NEAR(rt::DateTimeOf(p.year, p.month, p.day, p.hour, p.minute, p.second).serial, serial, 1.0 / 86400);
    }
}

TEST(RuntimeDateTime, PartsAndWeekday) {
    const rt::Date d = rt::DateTimeOf(2001, 12, 25, 14, 5, 9);
    EXPECT_EQ(rt::Year(d), 2001);
    EXPECT_EQ(rt::Month(d), 12);
    EXPECT_EQ(rt::Day(d), 25);
    EXPECT_EQ(rt::Hour(d), 14);
    EXPECT_EQ(rt::Minute(d), 5);
    EXPECT_EQ(rt::Second(d), 9);
    // Weekday numbers Sunday as 1 through Saturday as 7. Serial 0 is a Saturday. Serial -1.5 falls
    // on 29 December, and its time of day does not move it to another day.
    EXPECT_EQ(rt::Weekday(d), 3);                    // a Tuesday
    EXPECT_EQ(rt::Weekday(rt::Date{0}), 7);          // Saturday
    EXPECT_EQ(rt::Weekday(rt::Date{1}), 1);          // Sunday
    EXPECT_EQ(rt::Weekday(rt::Date{-1.5}), 6);       // Friday 29 December 1899
    // TimeText writes hh:mm:ss, with a colon unless another separator is given. For a negative
    // serial, it uses the fraction's magnitude, so -1.25 shows 06:00:00.
    EXPECT_EQ(rt::TimeText(d), "14:05:09");
    EXPECT_EQ(rt::TimeText(d, "."), "14.05.09");
    EXPECT_EQ(rt::TimeText(rt::Date{-1.25}), "06:00:00");
}

// FromTimeT reads a time_t as local wall-clock time, checked field by field against localtime_r.
// ToTimeT must give back the same second, including in a summer month.
TEST(RuntimeDateTime, LocalTimeConversionsRoundTrip) {
    const time_t t = 1009289109;  // some moment in December 2001
    const rt::Date d = rt::FromTimeT(t);
    struct tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(rt::Year(d), local.tm_year + 1900);
    EXPECT_EQ(rt::Hour(d), local.tm_hour);
    EXPECT_EQ(rt::Second(d), local.tm_sec);
    EXPECT_EQ(rt::ToTimeT(d), t);
    const time_t summer = 1180000000;  // June 2007: daylight saving where the zone has it
    EXPECT_EQ(rt::ToTimeT(rt::FromTimeT(summer)), summer);
}

TEST(RuntimeDateTime, ClocksAgree) {
    const float timer = rt::Timer();
    EXPECT_GE(timer, 0.0f);
    EXPECT_LT(timer, 86401.0f);
    const rt::Date now = rt::Now();
    // The time of day taken from Now is compared with Timer. The 2-second allowance widens by a
    // whole day when Timer is within two seconds of midnight, where the two readings may straddle
    // the day change.
    const double nowSeconds = (std::fabs(now.serial) - std::floor(std::fabs(now.serial))) * 86400.0;
    EXPECT_NEAR(nowSeconds, timer, 2.0 + (timer > 86398 || timer < 2 ? 86400 : 0));
    EXPECT_DOUBLE_EQ(rt::Today().serial, std::floor(now.serial));
    const double a = rt::MonotonicSeconds();
    const double b = rt::MonotonicSeconds();
    EXPECT_GE(b, a);
}

}  // namespace

// IsCalendarDate takes the date as written, with no carrying. Month 13, month 0, day 0 and 31
// April are all refused. Only years 100 through 9999 count. 2000 and 2004 have a 29 February, but
// 1900 does not.
TEST(RuntimeDateTime, CalendarDatesExistAsWrittenWithoutRollingOver) {
    struct Case { int y, m, d; bool exists; };
    for (const Case& c : {Case{2001, 4, 30, true}, Case{2001, 4, 31, false}, Case{2000, 2, 29, true},
                          Case{1900, 2, 29, false}, Case{2004, 2, 29, true}, Case{2001, 13, 1, false},
                          Case{2001, 0, 1, false}, Case{2001, 1, 0, false}, Case{99, 1, 1, false},
                          Case{100, 1, 1, true}, Case{9999, 12, 31, true}, Case{10000, 1, 1, false}}) {
        SCOPED_TRACE(QString("%1-%2-%3").arg(c.y).arg(c.m).arg(c.d).toStdString());
        EXPECT_EQ(rt::IsCalendarDate(c.y, c.m, c.d), c.exists);
    }
}
