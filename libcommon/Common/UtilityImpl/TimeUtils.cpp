/*
 * A process-wide slot holds the clock, which is the real one by default. Replacing and restoring
 * it happen under a mutex. getCurrTime reads the clock under the same lock, so a test's swap
 * cannot destroy the clock during a call. Formatting converts to UTC with gmtime_r and writes
 * through strftime into a 64-byte buffer.
 */
#include "Common/UtilityImpl/TimeUtils.h"

#include "Common/UtilityImpl/ITime.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace Common::UtilityImpl
{
    namespace
    {
        class RealTime : public ITime
        {
        public:
            std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
        };

        struct TimeSlot
        {
            std::mutex mutex;
            // The default member initialiser means the real clock is in place before any
            // replacement is made.
            std::unique_ptr<ITime> current = std::make_unique<RealTime>();
        };

        TimeSlot& slot()
        {
            static TimeSlot instance;
            return instance;
        }

        std::tm toUtc(std::time_t time)
        {
            std::tm broken{};
            // gmtime_r returns null when the year does not fit in std::tm; that case becomes
            // std::out_of_range.
            if (::gmtime_r(&time, &broken) == nullptr)
            {
                throw std::out_of_range("time out of range: " + std::to_string(time));
            }
            return broken;
        }

        std::string format(const char* pattern, const std::tm& broken)
        {
            char buffer[64];
            // strftime returns 0 when the output would not fit, which yields an empty string. The
            // patterns used here are far shorter than 64 bytes.
            const auto length = std::strftime(buffer, sizeof(buffer), pattern, &broken);
            return std::string(buffer, length);
        }
    } // namespace

    void replaceTimeSource(std::unique_ptr<ITime> replacement)
    {
        std::lock_guard lock(slot().mutex);
        // The previous clock is destroyed here, while the lock is held.
        slot().current = std::move(replacement);
    }

    void restoreTimeSource()
    {
        std::lock_guard lock(slot().mutex);
        // A fresh RealTime is stored rather than null, so the slot again holds a usable clock.
        slot().current = std::make_unique<RealTime>();
    }

    std::time_t TimeUtils::getCurrTime()
    {
        std::lock_guard lock(slot().mutex);
        return std::chrono::system_clock::to_time_t(slot().current->now());
    }

    std::string TimeUtils::fromTime(std::time_t time)
    {
        // The unset time -1 returns "" before any conversion is tried.
        if (time == -1)
        {
            return "";
        }
        return format("%Y%m%d %H%M%S", toUtc(time));
    }

    std::string TimeUtils::MessageTimeStamp(std::chrono::system_clock::time_point time, Granularity granularity)
    {
        using namespace std::chrono;
        // floor rounds toward negative infinity, so times before the epoch still give a fraction
        // of 0–999. For example, −500 ms floors to −1 s and gives ".500", that is 23:59:59.500.
        const auto wholeMilliseconds = floor<milliseconds>(time);
        const auto wholeSeconds = floor<seconds>(wholeMilliseconds);
        const std::string dateAndTime = format("%Y-%m-%dT%H:%M:%S", toUtc(system_clock::to_time_t(wholeSeconds)));
        if (granularity == Granularity::seconds)
        {
            return dateAndTime + "Z";
        }
        char fraction[8];
        // The eight-byte buffer holds ".999" and its terminator. %03d pads 7 ms to ".007".
        std::snprintf(fraction, sizeof(fraction), ".%03d", static_cast<int>((wholeMilliseconds - wholeSeconds).count()));
        return dateAndTime + fraction + "Z";
    }
} // namespace Common::UtilityImpl
