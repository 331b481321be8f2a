#pragma once

#include "tarvlib/logging/LogEntry.h"
#include "tarvlib/logging/LogLevel.h"

#include <string>

namespace tarvlib::logging
{
    // A destination of the logger. The logger calls Log with its own mutex held, so a sink must
    // never log itself (that mutex is not recursive).
    class LogSink
    {
    public:
        explicit LogSink(LogLevel level) : level_(level) {}
        virtual ~LogSink() = default;
        LogSink(const LogSink&) = delete;
        LogSink& operator=(const LogSink&) = delete;

        LogLevel GetLevel() const { return level_; }
        void SetLevel(LogLevel level) { level_ = level; }

        // An entry passes when it has no level or its level is at least the sink's.
        bool Passes(const LogEntry& entry) const { return !entry.hasLevel || entry.level >= level_; }

        // Takes one entry; may throw (the logger discards the exception).
        virtual void Log(const LogEntry& entry, const std::string& message) = 0;

    private:
        LogLevel level_;
    };
} // namespace tarvlib::logging
