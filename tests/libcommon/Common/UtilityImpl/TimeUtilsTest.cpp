/*
 * Checks TimeUtils formatting and its clock source. fromTime renders seconds since the epoch as
 * UTC "YYYYMMDD HHMMSS", or as empty for -1. MessageTimeStamp renders a time point as ISO 8601 UTC
 * with millisecond or whole-second granularity. getCurrTime reads whatever clock
 * ScopedReplaceITime has installed, and FixedTime is a clock that always returns the time it was
 * built with.
 */
#include "Common/UtilityImpl/ITime.h"
#include "Common/UtilityImpl/TimeUtils.h"

#include <gtest/gtest.h>

using namespace Common::UtilityImpl;
using namespace std::chrono;

namespace
{
    class FixedTime : public ITime
    {
    public:
        explicit FixedTime(system_clock::time_point time) : time_(time) {}
        system_clock::time_point now() const override { return time_; }

    private:
        system_clock::time_point time_;
    };

    // Builds a time point from whole seconds plus milliseconds, and negative seconds give times
    // before the epoch.
    system_clock::time_point at(long long seconds, int milliseconds = 0)
    {
        return system_clock::time_point{ duration_cast<system_clock::duration>(
            std::chrono::seconds{ seconds } + std::chrono::milliseconds{ milliseconds }) };
    }
} // namespace

TEST(TimeUtils, FromTimeIsUtcDateAndTimeOrEmptyWhenUnset)
{
    EXPECT_EQ(TimeUtils::fromTime(1797252442), "20261214 124722");
    EXPECT_EQ(TimeUtils::fromTime(0), "19700101 000000");
    // -1 is the unset value and gives an empty string, while -2 still formats as two seconds
    // before the epoch.
    EXPECT_EQ(TimeUtils::fromTime(-1), "");
    EXPECT_EQ(TimeUtils::fromTime(-2), "19691231 235958");
}

TEST(TimeUtils, MessageTimeStampIsIso8601UtcWithMilliseconds)
{
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(1797252442, 123)), "2026-12-14T12:47:22.123Z");
    // Milliseconds are zero-padded to three digits, so 5 ms prints as ".005".
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(1797252442, 5)), "2026-12-14T12:47:22.005Z");
    // The part below a millisecond is truncated, not rounded: 999 ms plus 999 µs still prints
    // ".999" instead of moving to the next second.
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(1797252442, 999) + microseconds(999)), "2026-12-14T12:47:22.999Z");
    // Seconds granularity drops the fraction entirely, even when 999 ms would round up.
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(1797252442, 999), Granularity::seconds), "2026-12-14T12:47:22Z");
    // Kind 0 is the millisecond granularity, so an exact second prints with ".000".
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(1797252442), static_cast<Granularity>(0)), "2026-12-14T12:47:22.000Z");
    // Minus one second plus 500 ms is half a second before the epoch and prints as the last second
    // before it with ".500". Negative times are floored, not truncated toward zero.
    EXPECT_EQ(TimeUtils::MessageTimeStamp(at(-1, 500)), "1969-12-31T23:59:59.500Z");
}

TEST(TimeUtils, CurrentTimeComesFromTheReplaceableClock)
{
    {
        // The fixed clock applies only inside this block, and getCurrTime drops its .900 to whole
        // seconds.
        ScopedReplaceITime fixed(std::make_unique<FixedTime>(at(1797252442, 900)));
        EXPECT_EQ(TimeUtils::getCurrTime(), 1797252442);
    }
    const auto now = system_clock::to_time_t(system_clock::now());
    // After the block the real clock is back, and the 5-second tolerance covers the gap between
    // the two readings.
    EXPECT_NEAR(static_cast<double>(TimeUtils::getCurrTime()), static_cast<double>(now), 5.0);
}
