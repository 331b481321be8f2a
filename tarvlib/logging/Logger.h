#pragma once

#include "tarvlib/logging/CallbackSink.h"
#include "tarvlib/logging/LogEntry.h"
#include "tarvlib/logging/LogLevel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tarvlib::logging
{
    class FileDescriptorSink;
    class StreamSink;
    namespace impl
    {
        class RollingFile;
        class SharedRollingFile;
    } // namespace impl

    // The library's process-wide logger: stamps each message with time, pid and thread and
    // dispatches it to up to five sinks. Its level is the lowest level of its sinks, Off while it
    // has none, so statements below it are dropped before their text is built.
    class Logger
    {
    public:
        Logger();
        virtual ~Logger();
        Logger(const Logger&) = delete;
        Logger& operator=(const Logger&) = delete;

        // The default logger, created on first use.
        static Logger& Instance();

        virtual LogLevel GetLevel() const;
        // Logs one message at a level; never throws.
        virtual void Log(LogLevel level, const std::string& message);
        // Dispatches an entry built by the caller; never throws.
        virtual void LogRecord(const LogEntry& entry, const std::string& message);

        // Installs the shared rolling file sink, or retargets it when the path differs; for the
        // same path only its level changes. Throws std::logic_error for a level above Off, and
        // whatever building the new sink throws (the old one then stays).
        void SetSharedRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes);

        // Setters of the other sinks. Each replaces the sink of its kind; the Remove forms drop it.
        void SetRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes,
            std::function<void()> onRotate = {});
        void SetFileDescriptorSink(LogLevel level, int ownedFd);
        void SetStreamSink(LogLevel level, int fd);
        void SetCallbackSink(LogLevel level, CallbackSink::Callback callback);
        void RemoveSharedRollingFile();
        void RemoveRollingFile();
        void RemoveFileDescriptorSink();
        void RemoveStreamSink();
        void RemoveCallbackSink();

    private:
        // Recomputes the effective level from the sinks; the caller holds the mutex.
        void UpdateLevel();
        void Dispatch(const LogEntry& entry, const std::string& message);

        mutable std::mutex mutex_;
        const int pid_;
        LogLevel level_ = LogLevel::Off;
        // In dispatch order; destroyed in the reverse order.
        std::unique_ptr<FileDescriptorSink> fileDescriptorSink_;
        std::unique_ptr<impl::RollingFile> rollingFile_;
        std::unique_ptr<impl::SharedRollingFile> sharedRollingFile_;
        std::unique_ptr<StreamSink> streamSink_;
        std::unique_ptr<CallbackSink> callbackSink_;
    };

    // The default logger; each thread looks it up once.
    Logger& GetLogger();
} // namespace tarvlib::logging
