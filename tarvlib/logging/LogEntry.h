#pragma once

#include "tarvlib/logging/LogLevel.h"

#include <cstdint>
#include <ctime>

namespace tarvlib::logging
{
    // What the logger hands to its sinks besides the message text.
    struct LogEntry
    {
        LogLevel level = LogLevel::Debug;
        // An entry without a level passes every sink's level test.
        bool hasLevel = false;
        // Wall-clock time in UTC.
        std::tm time{};
        // Millisecond within that second, 0 to 999.
        std::int64_t milliseconds = 0;
        int pid = 0;
        std::uint64_t thread = 0;
    };
} // namespace tarvlib::logging
