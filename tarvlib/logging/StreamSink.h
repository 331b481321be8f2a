#pragma once

#include "tarvlib/logging/LogSink.h"

namespace tarvlib::logging
{
    // Writes each passing entry as one short line (time pattern "%H:%M:%S") to a descriptor it
    // does not own, such as standard error.
    class StreamSink : public LogSink
    {
    public:
        // fd stays open when the sink goes; -1 means no descriptor (entries are dropped).
        StreamSink(LogLevel level, int fd);

        void Log(const LogEntry& entry, const std::string& message) override;

    private:
        int fd_;
    };
} // namespace tarvlib::logging
