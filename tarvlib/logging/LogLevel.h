#pragma once

#include <cstdint>

namespace tarvlib::logging
{
    // Severity of a log entry, and the threshold of a logger or sink. As a threshold, Off lets
    // nothing pass; as the level of an entry it is valid and tagged "?".
    enum class LogLevel : std::uint8_t
    {
        Debug = 0,
        Info = 1,
        Warning = 2,
        Error = 3,
        Alert = 4,
        Off = 5,
    };

    // Returns the level unchanged when it is a known one; throws std::logic_error
    // "Invalid tarvlib::logging::LogLevel <n>" for values above Off.
    LogLevel CheckLevel(LogLevel level);

    // One-character tag of a level as written in log lines ("D", "I", "W", "E", "A", "?").
    char LevelTag(LogLevel level);
} // namespace tarvlib::logging
