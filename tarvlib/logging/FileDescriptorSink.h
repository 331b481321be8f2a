#pragma once

#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/logging/LogSink.h"

namespace tarvlib::logging
{
    // Writes each passing entry as one line (time pattern "%FT%T") to a descriptor it owns.
    class FileDescriptorSink : public LogSink
    {
    public:
        // Takes ownership of fd; -1 means no descriptor (entries are dropped).
        FileDescriptorSink(LogLevel level, int fd);

        void Log(const LogEntry& entry, const std::string& message) override;

    private:
        tarvlib::raii::FileDescriptor fd_;
    };
} // namespace tarvlib::logging
