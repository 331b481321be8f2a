/*
 * Passes a log entry and its message to the stored function, but only when a function is set and
 * the entry passes the sink's level.
 */
#include "tarvlib/logging/CallbackSink.h"

#include <utility>

namespace tarvlib::logging
{
    CallbackSink::CallbackSink(LogLevel level, Callback callback) : LogSink(level), callback_(std::move(callback)) {}

    void CallbackSink::Log(const LogEntry& entry, const std::string& message)
    {
        if (callback_ && Passes(entry))
        {
            callback_(entry, message);
        }
    }
} // namespace tarvlib::logging
