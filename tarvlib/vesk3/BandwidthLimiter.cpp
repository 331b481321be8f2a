/*
 * Measures one download's throughput after the fact: the constructor records the counter's value
 * and the start time, and the destructor compares the bytes gained since then with the time
 * passed. It asks PauseMs for the remaining wait and sleeps it off. The counter is held by
 * reference, so it must outlive the limiter, and it is read only at destruction.
 */
#include "tarvlib/vesk3/BandwidthLimiter.h"

#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/Pause.h"

namespace tarvlib::vesk3
{
    namespace
    {
        // Keeps limitKbps * 1024 below 2^64, so the rate computation cannot overflow.
        constexpr std::uint64_t kLimitCeiling = std::uint64_t{1} << 54;
        constexpr std::int64_t kLongestPauseMs = 600000;
    } // namespace

    BandwidthLimiter::BandwidthLimiter(std::uint64_t limitKbps, const std::uint64_t& counter)
        : limit_(limitKbps), counter_(counter), startBytes_(counter), start_(std::chrono::steady_clock::now())
    {
    }

    BandwidthLimiter::~BandwidthLimiter()
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        // The elapsed count is signed, and PauseMs returns 0 for a negative one.
        const std::int64_t pause = PauseMs(limit_, startBytes_, counter_, elapsed.count());
        if (pause != 0)
        {
            TARVLIB_LOG(tarvlib::logging::LogLevel::Debug) << "BandwidthLimiter: pausing for " << pause << "ms";
            PauseFor(pause);
        }
    }

    std::int64_t BandwidthLimiter::PauseMs(std::uint64_t limitKbps, std::uint64_t startBytes, std::uint64_t endBytes,
                                           std::int64_t elapsedMs)
    {
        if (endBytes <= startBytes || limitKbps == 0 || limitKbps >= kLimitCeiling || elapsedMs < 0)
        {
            return 0;
        }
        // Bytes per millisecond: limit * 1024 bits / 8 / 1000 ms.
        const std::uint64_t rate = ((limitKbps * 1024) / 64) / 125;
        if (rate == 0)
        {
            return 0; // below 8 kbit/s: counted as no limit
        }
        // Example: 1000 kbit/s gives a rate of 1024000 / 64 / 125 = 128 bytes per ms, so 1280000
        // bytes should take 10000 ms; after 4000 ms the pause is 6000 ms.
        const std::uint64_t expectedMs = (endBytes - startBytes) / rate;
        const auto elapsed = static_cast<std::uint64_t>(elapsedMs);
        if (elapsed >= expectedMs)
        {
            return 0;
        }
        // Capped at kLongestPauseMs, so one huge transfer cannot hold the destructor for more than
        // ten minutes.
        return static_cast<std::int64_t>(std::min<std::uint64_t>(expectedMs - elapsed, kLongestPauseMs));
    }
} // namespace tarvlib::vesk3
