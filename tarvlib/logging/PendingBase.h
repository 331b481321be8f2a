/*
 * Inline helpers for the logging code: a white-space test, the error category and message text for
 * errno values, and conversions between system_clock time points, UTC std::tm, timespec and
 * timeval.
 */
#pragma once
// TEMPORARY stand-ins until tarvlib/base lands; removed on merge.
#include <chrono>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <sys/time.h>
namespace tarvlib::string
{
    // Space and the bytes 9 to 13: TAB, LF, VT, FF and CR.
    inline bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
    inline const std::error_category& TarvlibErrorCategory() { return std::generic_category(); }
    inline std::string FormatSystemError(int e) { return std::strerror(e); }
}
namespace tarvlib::time
{
    struct TimeConvert
    {
        static std::tm ToStdTm(std::chrono::system_clock::time_point tp)
        {
            // Floors to whole seconds, so a time before the epoch lands in the earlier second. The
            // fraction is dropped.
            auto s = std::chrono::floor<std::chrono::seconds>(tp).time_since_epoch().count();
            std::time_t t = s;
            std::tm tm{};
            gmtime_r(&t, &tm);
            return tm;
        }
        static std::chrono::system_clock::time_point ToTimePoint(const timespec& ts)
        {
            return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
        }
        static timeval ToStructTimeval(std::chrono::system_clock::time_point tp)
        {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(tp.time_since_epoch()).count();
            timeval tv{};
            tv.tv_sec = us / 1000000; tv.tv_usec = us % 1000000;
            // Division truncates toward zero, so -1500000 us gives tv_sec 0 and tv_usec -500000,
            // which is moved here to tv_sec -1 and tv_usec 500000.
            if (tv.tv_usec < 0) { tv.tv_usec += 1000000; tv.tv_sec -= 1; }
            return tv;
        }
    };
}
