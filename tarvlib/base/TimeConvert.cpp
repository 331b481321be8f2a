/*
 * Converts between system_clock time points and the C structures tm, timespec and timeval, always
 * in UTC. ToStdTm goes through time_t and gmtime_r; ToTimePoint(tm) normalises year and month,
 * builds the first of the month with chrono calendar types, adds the remaining fields as
 * durations, then range-checks against the clock. The timespec and timeval conversions are plain
 * duration arithmetic.
 */
#include "tarvlib/base/TimeConvert.h"

#include <stdexcept>

namespace tarvlib::time
{
    using namespace std::chrono;

    std::tm TimeConvert::ToStdTm(TimePoint time)
    {
        // floor rounds negative times towards the past: -0.5 s becomes -1 s (23:59:59 on 31
        // December 1969), not 0.
        const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
        std::tm result{};
        // gmtime_r fills the caller's struct instead of shared static storage, and returns null
        // when the year cannot be represented in tm.
        if (::gmtime_r(&seconds, &result) == nullptr)
        {
            throw std::overflow_error("TimeConvert::ToStdTm: time out of range");
        }
        return result;
    }

    TimeConvert::TimePoint TimeConvert::ToTimePoint(const std::tm& utc)
    {
        // Carry whole years out of the month first, so that the calendar types stay valid.
        const long long monthsSince1900 = static_cast<long long>(utc.tm_year) * 12 + utc.tm_mon;
        // Floor division for negative months: tm_year 100, tm_mon -1 gives 1199 months, year 1999,
        // month 11 (December); tm_year 0, tm_mon -1 gives -1, (-12)/12 = -1, year 1899, month 11.
        const long long year = 1900 + (monthsSince1900 >= 0 ? monthsSince1900 / 12 : (monthsSince1900 - 11) / 12);
        const long long month = monthsSince1900 - (year - 1900) * 12;
        // Checked before constructing std::chrono::year, which holds only the range of year::min()
        // to year::max().
        if (year < static_cast<int>(std::chrono::year::min()) || year > static_cast<int>(std::chrono::year::max()))
        {
            throw std::overflow_error("TimeConvert::ToTimePoint: time out of range");
        }
        // Day 1 always exists, so the date is valid; tm_mday and the time are added as durations,
        // which is where out-of-range fields carry over.
        const sys_days firstOfMonth{std::chrono::year{static_cast<int>(year)} / static_cast<unsigned>(month + 1) / 1};
        const auto since = firstOfMonth.time_since_epoch() + days{utc.tm_mday - 1} + hours{utc.tm_hour} +
                           minutes{utc.tm_min} + seconds{utc.tm_sec};
        // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970. One
        // second of room is kept for callers that add the fraction of a second.
        const auto limit = duration_cast<seconds>(system_clock::duration::max()) - seconds{1};
        if (since > limit || since < -limit)
        {
            throw std::overflow_error("TimeConvert::ToTimePoint: time out of range");
        }
        return TimePoint{duration_cast<system_clock::duration>(since)};
    }

    TimeConvert::TimePoint TimeConvert::ToTimePoint(const timespec& time)
    {
        // tv_nsec is added as it stands; a value of one second or more simply carries into the
        // seconds.
        return TimePoint{duration_cast<system_clock::duration>(seconds{time.tv_sec} + nanoseconds{time.tv_nsec})};
    }

    timeval TimeConvert::ToStructTimeval(TimePoint time)
    {
        // floor instead of duration_cast, so that -1.5 µs becomes -2 µs and tv_usec below stays
        // non-negative.
        const auto sinceEpoch = floor<microseconds>(time.time_since_epoch());
        const auto wholeSeconds = floor<seconds>(sinceEpoch);
        timeval result{};
        result.tv_sec = static_cast<time_t>(wholeSeconds.count());
        // For -0.25 s the whole seconds floor to -1, giving tv_sec -1 and tv_usec 750000.
        result.tv_usec = static_cast<suseconds_t>((sinceEpoch - wholeSeconds).count());
        return result;
    }
} // namespace tarvlib::time
