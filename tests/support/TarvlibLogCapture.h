/*
 * Captures what the library's default logger hands to its callback sink, from construction to
 * destruction, as level and message pairs. A mutex lets logging threads and the test use the list
 * together. Each query method takes a copy through records() and filters that copy, so no lock is
 * held while matching. The destructor removes the logger's callback sink without checking who
 * installed it, so two overlapping captures would interfere.
 */
#pragma once

#include "tarvlib/logging/Logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // Collects what the library logs through its default tarvlib logger while it lives, by
    // installing the logger's callback sink (and removing it again). Link tarvlib_logging.
    class TarvlibLogCapture
    {
    public:
        struct Record
        {
            tarvlib::logging::LogLevel level;
            std::string message;
        };

        // The level is only passed on to SetCallbackSink; Debug is the default. The sink captures
        // this, which is one reason copying is deleted.
        explicit TarvlibLogCapture(tarvlib::logging::LogLevel level = tarvlib::logging::LogLevel::Debug)
        {
            tarvlib::logging::GetLogger().SetCallbackSink(
                level, [this](const tarvlib::logging::LogEntry& entry, const std::string& message) {
                    std::lock_guard lock(mutex_);
                    records_.push_back({entry.level, message});
                });
        }
        // Runs in the destructor body, so the sink is removed before mutex_ and records_, which it
        // reaches through this, are destroyed.
        ~TarvlibLogCapture() { tarvlib::logging::GetLogger().RemoveCallbackSink(); }
        TarvlibLogCapture(const TarvlibLogCapture&) = delete;
        TarvlibLogCapture& operator=(const TarvlibLogCapture&) = delete;

        // Returns a copy taken under the lock, so callers can scan it while logging goes on.
        std::vector<Record> records() const
        {
            std::lock_guard lock(mutex_);
            return records_;
        }

        std::vector<std::string> messages() const
        {
            std::vector<std::string> result;
            for (const auto& record : records())
            {
                result.push_back(record.message);
            }
            return result;
        }

        // The messages logged at exactly `level`, in order.
        std::vector<std::string> at(tarvlib::logging::LogLevel level) const
        {
            std::vector<std::string> result;
            for (const auto& record : records())
            {
                if (record.level == level)
                {
                    result.push_back(record.message);
                }
            }
            return result;
        }

        // True when some record at exactly `level` contains `text`.
        bool contains(tarvlib::logging::LogLevel level, const std::string& text) const
        {
            // Works on a snapshot: a message logged after the copy is taken is not seen.
            const auto all = records();
            return std::any_of(all.begin(), all.end(), [&](const Record& record) {
                return record.level == level && record.message.find(text) != std::string::npos;
            });
        }

        // True when any record contains `text`.
        bool containsAnywhere(const std::string& text) const
        {
            // Ignores the level and matches substrings, so an empty text is true as soon as any
            // record exists.
            const auto all = records();
            return std::any_of(all.begin(), all.end(),
                [&](const Record& record) { return record.message.find(text) != std::string::npos; });
        }

        void clear()
        {
            std::lock_guard lock(mutex_);
            records_.clear();
        }

    private:
        // mutable so the const query methods can lock it.
        mutable std::mutex mutex_;
        std::vector<Record> records_;
    };
} // namespace TestSupport
