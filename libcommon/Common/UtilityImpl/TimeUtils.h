#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace Common::UtilityImpl
{
    enum class Granularity : int
    {
        milliseconds = 0,
        seconds = 1,
    };

    class TimeUtils
    {
    public:
        // Seconds since the epoch, from the replaceable clock (ITime.h).
        static std::time_t getCurrTime();

        // "YYYYMMDD HHMMSS" in UTC, for example "20261214 124722"; "" for -1, the unset time.
        static std::string fromTime(std::time_t time);

        // ISO 8601 in UTC: "2026-12-14T12:47:22.123Z", or "2026-12-14T12:47:22Z" with the
        // granularity seconds. Parts below the granularity are dropped, never rounded up.
        static std::string MessageTimeStamp(
            std::chrono::system_clock::time_point time,
            Granularity granularity = Granularity::milliseconds);
    };
} // namespace Common::UtilityImpl
