#pragma once

#include <chrono>
#include <cstdint>

namespace pxr::OndraConfigImpl
{
    // How the data-forwarding component batches, queues and compresses events, read from
    // "base/etc/jvx.conf" below the installation root. This system never writes that file.
    struct JVXConfig
    {
        static constexpr std::chrono::seconds defaultBatchSeconds{ 15 };
        static constexpr std::uint64_t defaultBatchMaxSize = 2900000;
        static constexpr std::uint64_t defaultBatchMaxItemSize = 2900000;
        static constexpr std::uint64_t defaultQueueMaxSize = 1000000000;
        static constexpr std::uint64_t defaultQueueMemLimit = 50000000;
        static constexpr std::chrono::seconds defaultBatchSendPeriodSeconds{ 10 };
        static constexpr std::chrono::seconds defaultBatchTimeToLiveSeconds{ 1209600 };
        static constexpr bool defaultCompressBatch = true;

        std::chrono::seconds batchSeconds = defaultBatchSeconds;
        std::uint64_t batchMaxSize = defaultBatchMaxSize;
        std::uint64_t batchMaxItemSize = defaultBatchMaxItemSize;
        std::uint64_t queueMaxSize = defaultQueueMaxSize;
        std::uint64_t queueMemLimit = defaultQueueMemLimit;
        std::chrono::seconds batchSendPeriodSeconds = defaultBatchSendPeriodSeconds;
        std::chrono::seconds batchTimeToLiveSeconds = defaultBatchTimeToLiveSeconds;
        bool compressBatch = defaultCompressBatch;

        // Reads the eight keys (an absent or unparsable key gives its default; the seconds are
        // unsigned 32-bit numbers, the sizes unsigned 64-bit), then corrects the sizes and the
        // time to live until they satisfy: item size <= batch size <= queue size, queue memory
        // limit <= queue size, time to live > 0. Each correction resets the values involved to
        // their defaults with a WARN. A missing file changes nothing; a file-system failure is
        // logged (ERROR), keeps what was read before it and skips the corrections.
        void load();

    private:
        // One pass over the four rules in order; true when a value was corrected.
        bool correctInconsistentValues();
    };
} // namespace pxr::OndraConfigImpl
