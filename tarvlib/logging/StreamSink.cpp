/*
 * Writes each passing entry to a borrowed descriptor as one line with a short time stamp.
 */
#include "tarvlib/logging/StreamSink.h"

#include "tarvlib/logging/LogLine.h"

#include <unistd.h>

namespace tarvlib::logging
{
    StreamSink::StreamSink(LogLevel level, int fd) : LogSink(level), fd_(fd) {}

    void StreamSink::Log(const LogEntry& entry, const std::string& message)
    {
        if (fd_ == -1 || !Passes(entry))
        {
            return;
        }
        const std::string line = FormatLine("%H:%M:%S", entry, message);
        // The result is ignored, and a short or failed write is not retried.
        [[maybe_unused]] const auto written = ::write(fd_, line.data(), line.size());
    }
} // namespace tarvlib::logging
