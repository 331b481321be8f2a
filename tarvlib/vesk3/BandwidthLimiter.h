#pragma once

#include <chrono>
#include <cstdint>

namespace tarvlib::vesk3
{
    // Scope guard around one download: on destruction it pauses long enough for the bytes the
    // counter gained meanwhile to fit the limit. The limit is applied between files, not during
    // a transfer.
    class BandwidthLimiter
    {
    public:
        // limitKbps: kilobits (1024 bits) per second, 0 for none. counter: a byte count that
        // grows during the download (the Session's bytesReceived).
        BandwidthLimiter(std::uint64_t limitKbps, const std::uint64_t& counter);
        ~BandwidthLimiter();
        BandwidthLimiter(const BandwidthLimiter&) = delete;
        BandwidthLimiter& operator=(const BandwidthLimiter&) = delete;

        // The pause in milliseconds that makes endBytes - startBytes bytes in elapsedMs fit the
        // limit: 0 without a limit (0, below 8 kbit/s, which is less than a byte per
        // millisecond, or 2^54 and above), without bytes, for a negative time or when the
        // transfer was slow enough; at most 600000.
        static std::int64_t PauseMs(std::uint64_t limitKbps, std::uint64_t startBytes, std::uint64_t endBytes,
                                    std::int64_t elapsedMs);

    private:
        std::uint64_t limit_;
        const std::uint64_t& counter_;
        std::uint64_t startBytes_;
        std::chrono::steady_clock::time_point start_;
    };
} // namespace tarvlib::vesk3
