#pragma once

#include "tarvlib/logging/LogSink.h"

#include <functional>

namespace tarvlib::logging
{
    // Hands each passing entry with its raw message (no line formatting) to a function. The
    // function runs under the logger's mutex and must not log.
    class CallbackSink : public LogSink
    {
    public:
        using Callback = std::function<void(const LogEntry& entry, const std::string& message)>;

        CallbackSink(LogLevel level, Callback callback);

        void Log(const LogEntry& entry, const std::string& message) override;

    private:
        Callback callback_;
    };
} // namespace tarvlib::logging
