#pragma once

#include <chrono>
#include <ctime>
#include <sys/time.h>

namespace tarvlib::time
{
    // Conversions between system-clock time points and the C time structures, always in UTC;
    // the local time zone never takes part.
    struct TimeConvert
    {
        using TimePoint = std::chrono::system_clock::time_point;

        // Broken-down UTC time (tm_zone "GMT"); seconds below one are dropped.
        static std::tm ToStdTm(TimePoint time);

        // Reads year, month, day, hour, minute and second of a UTC date; other fields are
        // ignored. Fields out of their range are carried over (31 April is 1 May). A moment the
        // clock cannot hold (before 1678 or after 2261) throws std::overflow_error.
        static TimePoint ToTimePoint(const std::tm& utc);

        // A file time such as stat's st_mtim, at nanosecond resolution.
        static TimePoint ToTimePoint(const timespec& time);

        // Microseconds are the finest step; finer parts are dropped towards the past.
        static timeval ToStructTimeval(TimePoint time);
    };
} // namespace tarvlib::time
