/*
 * Tests conversions between std::tm, timespec, timeval and system_clock time points. Broken-down
 * fields are read as UTC, and out-of-range fields are normalised. Dates outside the clock's range
 * throw std::overflow_error. ToStdTm converts back to GMT fields, and sub-second parts are kept or
 * truncated to each type's resolution.
 */
#include "tarvlib/base/TimeConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

using tarvlib::time::TimeConvert;
using namespace std::chrono;

namespace
{
    // Fills only the date and time fields and leaves the rest zero. tm_year counts from 1900 and
    // tm_mon from January, as C requires.
    std::tm utc(int year, int month, int day, int hour, int minute, int second)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    }

    long long secondsOf(TimeConvert::TimePoint t) { return duration_cast<seconds>(t.time_since_epoch()).count(); }
} // namespace

TEST(TimeConvert, ToTimePointReadsTheFieldsAsUtc)
{
    // The cases include -1 for the second before the epoch and 2^31, one second past the signed
    // 32-bit time_t limit.
    const struct
    {
        std::tm time;
        long long epochSeconds;
    } cases[] = {
        { utc(1970, 1, 1, 0, 0, 0), 0 },
        { utc(2024, 5, 1, 12, 0, 0), 1714564800 },
        { utc(2024, 2, 29, 23, 59, 59), 1709251199 },
        { utc(1969, 12, 31, 23, 59, 59), -1 },
        { utc(2038, 1, 19, 3, 14, 8), 2147483648LL },
        { utc(2024, 4, 31, 0, 0, 0), 1714521600 },  // 31 April carries into 1 May
        { utc(2023, 13, 1, 0, 0, 0), 1704067200 },  // month 13 is January of the next year
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(secondsOf(TimeConvert::ToTimePoint(c.time)), c.epochSeconds) << c.epochSeconds;
    }
}

TEST(TimeConvert, ToTimePointRefusesYearsTheClockCannotHold)
{
    // These bounds match a signed 64-bit nanosecond count, about 292 years either side of 1970
    // (September 1677 to April 2262). The last second of 2261 and the start of 1678 fit, while May
    // 1677 and any date in 2263 or later do not.
    EXPECT_EQ(secondsOf(TimeConvert::ToTimePoint(utc(2261, 12, 31, 23, 59, 59))), 9214646399LL);
    EXPECT_EQ(secondsOf(TimeConvert::ToTimePoint(utc(1678, 1, 1, 0, 0, 0))), -9214560000LL);
    for (const int year : { 1012, 1677, 2263, 9999 })
    {
        EXPECT_THROW(TimeConvert::ToTimePoint(utc(year, 5, 1, 10, 20, 30)), std::overflow_error) << year;
    }
    std::tm farMonth = utc(2024, 1, 1, 0, 0, 0);
    // Two billion months is about 166 million years, far beyond any representable year.
    farMonth.tm_mon = 2000000000; // carried into a year past what the calendar types hold
    EXPECT_THROW(TimeConvert::ToTimePoint(farMonth), std::overflow_error);
}

TEST(TimeConvert, ToStdTmIsTheInverseInGmt)
{
    const auto time = system_clock::time_point{ seconds{ 1714564800 } + milliseconds{ 999 } };
    const std::tm broken = TimeConvert::ToStdTm(time);
    std::ostringstream text;
    text << std::put_time(&broken, "%F %TZ");
    EXPECT_EQ(text.str(), "2024-05-01 12:00:00Z");
    EXPECT_STREQ(broken.tm_zone, "GMT");
    // ToStdTm dropped the 999 ms, so the round trip gives back the time floored to whole seconds.
    EXPECT_EQ(TimeConvert::ToTimePoint(broken), floor<seconds>(time));
}

TEST(TimeConvert, TimespecAndTimevalKeepTheirResolution)
{
    const timespec file{ 1700000000, 123456789 };
    const auto point = TimeConvert::ToTimePoint(file);
    EXPECT_EQ(point.time_since_epoch(), seconds{ 1700000000 } + nanoseconds{ 123456789 });

    const timeval micro = TimeConvert::ToStructTimeval(point);
    EXPECT_EQ(micro.tv_sec, 1700000000);
    // 123456789 ns truncates to 123456 µs, and the remaining 789 ns are lost.
    EXPECT_EQ(micro.tv_usec, 123456);

    // -1.500001 s is floored to -2 s plus 499999 µs, which keeps tv_usec non-negative.
    const timeval beforeEpoch = TimeConvert::ToStructTimeval(system_clock::time_point{ -microseconds{ 1500001 } });
    EXPECT_EQ(beforeEpoch.tv_sec, -2);
    EXPECT_EQ(beforeEpoch.tv_usec, 499999);
}
