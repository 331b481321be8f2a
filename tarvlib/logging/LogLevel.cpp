/*
 * Validates log levels and maps each one to the one-character tag used in log lines.
 */
#include "tarvlib/logging/LogLevel.h"

#include <stdexcept>
#include <string>

namespace tarvlib::logging
{
    LogLevel CheckLevel(LogLevel level)
    {
        if (level > LogLevel::Off)
        {
            throw std::logic_error(
                "Invalid tarvlib::logging::LogLevel " + std::to_string(static_cast<unsigned>(level)));
        }
        return level;
    }

    char LevelTag(LogLevel level)
    {
        static constexpr char tags[] = {'D', 'I', 'W', 'E', 'A', '?'};
        // CheckLevel throws for values above Off first, so the index stays in 0..5, and Off (5)
        // maps to '?'.
        return tags[static_cast<std::uint8_t>(CheckLevel(level))];
    }
} // namespace tarvlib::logging
