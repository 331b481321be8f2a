#pragma once

#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/logging/LogSink.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvlib::logging::impl
{
    // A log file that several processes append to. Callers only queue formatted lines; a writer
    // thread appends them in batches, each under an exclusive flock on "<log>.lock", and rotates
    // the file into five numbered generations when it grows past maxBytes.
    class SharedRollingFile : public LogSink
    {
    public:
        // Opens the lock file and the log (a failure leaves that descriptor at -1 and is retried
        // per batch) and starts the writer thread; throws only when the thread cannot start.
        SharedRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes);
        // Writes what is still queued, then joins the writer.
        ~SharedRollingFile() override;

        const std::filesystem::path& GetPath() const { return path_; }
        std::uint64_t GetMaxBytes() const { return maxBytes_; }

        void Log(const LogEntry& entry, const std::string& message) override;

    private:
        void WriterLoop();
        void WriteBatch(const std::vector<std::string>& batch);
        // Takes the lock file, waiting up to about half a second.
        void LockOrThrow();
        void ReopenIfDeleted();
        void ReopenAndRotateIfTooBig(std::uint64_t& size);

        const std::filesystem::path path_;
        const std::uint64_t maxBytes_;
        tarvlib::raii::FileDescriptor lockFd_;
        tarvlib::raii::FileDescriptor logFd_;
        bool stop_ = false;
        std::vector<std::string> queue_;
        std::mutex queueMutex_;
        std::condition_variable wakeup_;
        std::thread writer_;
    };
} // namespace tarvlib::logging::impl
