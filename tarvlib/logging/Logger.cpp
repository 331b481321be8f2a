/*
 * Holds up to five sinks behind one mutex. Each message is stamped with UTC time, milliseconds,
 * pid and thread, then passed to the sinks in a fixed order. The logger's level is the lowest of
 * its sinks' levels and is recomputed after every change, so a statement below every sink is
 * dropped before its text is built. Each sink still filters entries by its own level.
 */
#include "tarvlib/logging/Logger.h"

#include "tarvlib/logging/FileDescriptorSink.h"
#include "tarvlib/base/TimeConvert.h"
#include "tarvlib/logging/RollingFile.h"
#include "tarvlib/logging/SharedRollingFile.h"
#include "tarvlib/logging/StreamSink.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace tarvlib::logging
{
    namespace
    {
        std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor)
        {
            std::int64_t quotient = value / divisor;
            // Integer division truncates toward zero, and this rounds toward negative infinity
            // instead. Example: -7 / 2 gives -3 with remainder -1 and opposite signs, so the
            // result is -4.
            if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
            {
                --quotient;
            }
            return quotient;
        }

        LogEntry MakeEntry(LogLevel level, int pid)
        {
            const auto now = std::chrono::system_clock::now();
            const std::int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
            LogEntry entry;
            entry.level = level;
            entry.hasLevel = true;
            entry.time = tarvlib::time::TimeConvert::ToStdTm(now);
            // Milliseconds since the epoch minus whole seconds times 1000. Example: ns 5123456789
            // gives 5123 - 5000 = 123, and ns -1500000000 gives -1500 - (-2 * 1000) = 500, which
            // keeps the value in 0..999 before the epoch too.
            entry.milliseconds = FloorDiv(ns, 1'000'000) - FloorDiv(ns, 1'000'000'000) * 1000;
            entry.pid = pid;
            entry.thread = static_cast<std::uint64_t>(pthread_self());
            return entry;
        }

        template <typename Sink>
        void MinLevel(LogLevel& level, const std::unique_ptr<Sink>& sink)
        {
            if (sink)
            {
                level = std::min(level, sink->GetLevel());
            }
        }

        template <typename Sink>
        void Send(const std::unique_ptr<Sink>& sink, const LogEntry& entry, const std::string& message)
        {
            if (sink)
            {
                sink->Log(entry, message);
            }
        }
    } // namespace

    Logger::Logger() : pid_(::getpid()) {}

    Logger::~Logger() = default;

    Logger& Logger::Instance()
    {
        static Logger instance;
        return instance;
    }

    Logger& GetLogger()
    {
        // Each thread caches the instance pointer after its first call, and the function-local
        // static in Instance is initialized only once.
        thread_local Logger* cached = nullptr;
        if (cached == nullptr)
        {
            cached = &Logger::Instance();
        }
        return *cached;
    }

    LogLevel Logger::GetLevel() const
    {
        std::lock_guard lock(mutex_);
        return level_;
    }

    void Logger::Log(LogLevel level, const std::string& message)
    {
        try
        {
            std::lock_guard lock(mutex_);
            // Off is tested apart from the comparison because an entry at level Off is not below
            // an Off threshold.
            if (level_ == LogLevel::Off || level < level_)
            {
                return;
            }
            // The entry is stamped while the mutex is held. An exception from one sink skips the
            // sinks after it in Dispatch.
            Dispatch(MakeEntry(level, pid_), message);
        }
        catch (...)
        {
            // Logging must never make an operation fail; the entry is lost.
        }
    }

    void Logger::LogRecord(const LogEntry& entry, const std::string& message)
    {
        try
        {
            std::lock_guard lock(mutex_);
            // An entry without a level passes this test unless the logger is Off.
            if (level_ == LogLevel::Off || (entry.hasLevel && entry.level < level_))
            {
                return;
            }
            Dispatch(entry, message);
        }
        catch (...)
        {
        }
    }

    void Logger::Dispatch(const LogEntry& entry, const std::string& message)
    {
        Send(fileDescriptorSink_, entry, message);
        Send(rollingFile_, entry, message);
        Send(sharedRollingFile_, entry, message);
        Send(streamSink_, entry, message);
        Send(callbackSink_, entry, message);
    }

    void Logger::UpdateLevel()
    {
        // Starting from Off keeps a logger with no sinks at Off. Example: a rolling file at Info
        // and a callback at Warning give Info.
        LogLevel level = LogLevel::Off;
        MinLevel(level, fileDescriptorSink_);
        MinLevel(level, rollingFile_);
        MinLevel(level, sharedRollingFile_);
        MinLevel(level, streamSink_);
        MinLevel(level, callbackSink_);
        level_ = level;
    }

    void Logger::SetSharedRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes)
    {
        // Checked before the lock is taken, so an invalid level changes nothing.
        CheckLevel(level);
        std::lock_guard lock(mutex_);
        if (!sharedRollingFile_ || sharedRollingFile_->GetPath() != path)
        {
            // The new sink is running before the old one is stopped; the old one writes out its
            // queue and joins its thread when it goes.
            auto replacement = std::make_unique<impl::SharedRollingFile>(path, level, maxBytes);
            // After the swap, replacement holds the old sink, which is destroyed at the end of
            // this block with the mutex still held. If construction throws, the old sink stays.
            std::swap(sharedRollingFile_, replacement);
        }
        else
        {
            // For the same path the running sink is kept and only its threshold changes.
            sharedRollingFile_->SetLevel(level);
        }
        UpdateLevel();
    }

    void Logger::SetRollingFile(
        const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes, std::function<void()> onRotate)
    {
        CheckLevel(level);
        // Built before the mutex is taken, so a throwing constructor leaves the current sink and
        // level unchanged. The replaced sink is destroyed under the mutex when it is assigned
        // over.
        auto sink = std::make_unique<impl::RollingFile>(path, level, maxBytes, std::move(onRotate));
        std::lock_guard lock(mutex_);
        rollingFile_ = std::move(sink);
        UpdateLevel();
    }

    void Logger::SetFileDescriptorSink(LogLevel level, int ownedFd)
    {
        CheckLevel(level);
        auto sink = std::make_unique<FileDescriptorSink>(level, ownedFd);
        std::lock_guard lock(mutex_);
        fileDescriptorSink_ = std::move(sink);
        UpdateLevel();
    }

    void Logger::SetStreamSink(LogLevel level, int fd)
    {
        CheckLevel(level);
        auto sink = std::make_unique<StreamSink>(level, fd);
        std::lock_guard lock(mutex_);
        streamSink_ = std::move(sink);
        UpdateLevel();
    }

    void Logger::SetCallbackSink(LogLevel level, CallbackSink::Callback callback)
    {
        CheckLevel(level);
        auto sink = std::make_unique<CallbackSink>(level, std::move(callback));
        std::lock_guard lock(mutex_);
        callbackSink_ = std::move(sink);
        UpdateLevel();
    }

    void Logger::RemoveSharedRollingFile()
    {
        std::lock_guard lock(mutex_);
        // Removing the last sink brings the level back to Off, so later statements skip their
        // formatting.
        sharedRollingFile_.reset();
        UpdateLevel();
    }

    void Logger::RemoveRollingFile()
    {
        std::lock_guard lock(mutex_);
        rollingFile_.reset();
        UpdateLevel();
    }

    void Logger::RemoveFileDescriptorSink()
    {
        std::lock_guard lock(mutex_);
        fileDescriptorSink_.reset();
        UpdateLevel();
    }

    void Logger::RemoveStreamSink()
    {
        std::lock_guard lock(mutex_);
        streamSink_.reset();
        UpdateLevel();
    }

    void Logger::RemoveCallbackSink()
    {
        std::lock_guard lock(mutex_);
        callbackSink_.reset();
        UpdateLevel();
    }
} // namespace tarvlib::logging
