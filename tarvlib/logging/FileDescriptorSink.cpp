/*
 * Formats each passing entry into one line with the time pattern %FT%T and writes it to the
 * descriptor in one write call. Nothing is written while the descriptor is unset.
 */
#include "tarvlib/logging/FileDescriptorSink.h"

#include "tarvlib/logging/LogLine.h"

#include <unistd.h>

namespace tarvlib::logging
{
    FileDescriptorSink::FileDescriptorSink(LogLevel level, int fd) : LogSink(level), fd_(fd) {}

    void FileDescriptorSink::Log(const LogEntry& entry, const std::string& message)
    {
        if (!fd_ || !Passes(entry))
        {
            return;
        }
        const std::string line = FormatLine("%FT%T", entry, message);
        // A failed log write has nowhere to be reported.
        [[maybe_unused]] const auto written = ::write(fd_.Get(), line.data(), line.size());
    }
} // namespace tarvlib::logging
