/*
 * Registers a callback sink on the default tarvlib logger for as long as one object lives, storing
 * each delivered entry's level and message, and lets a test read back the messages of one exact
 * level. The logger's callback and `at` both go through one mutex.
 */
#pragma once

#include "tarvlib/logging/LogLevel.h"
#include "tarvlib/logging/Logger.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
    // Collects what the default tarvlib logger writes while it lives.
    class TarvlibLogCapture
    {
    public:
        explicit TarvlibLogCapture(tarvlib::logging::LogLevel level = tarvlib::logging::LogLevel::Debug)
        {
            tarvlib::logging::GetLogger().SetCallbackSink(
                level, [this](const tarvlib::logging::LogEntry& entry, const std::string& message) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    records_.emplace_back(entry.level, message);
                });
        }
        // Removing the sink here keeps the logger from calling the lambda after `this` is gone.
        ~TarvlibLogCapture() { tarvlib::logging::GetLogger().RemoveCallbackSink(); }
        // Copies are refused because the registered lambda is bound to this object's address.
        TarvlibLogCapture(const TarvlibLogCapture&) = delete;
        TarvlibLogCapture& operator=(const TarvlibLogCapture&) = delete;

        // The messages logged at exactly `level`.
        std::vector<std::string> at(tarvlib::logging::LogLevel level) const
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::vector<std::string> messages;
            for (const auto& [recordLevel, message] : records_)
            {
                if (recordLevel == level)
                {
                    messages.push_back(message);
                }
            }
            return messages;
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::pair<tarvlib::logging::LogLevel, std::string>> records_;
    };
} // namespace TestSupport
