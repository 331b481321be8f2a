#pragma once

#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/logging/LogSink.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>

namespace tarvlib::logging::impl
{
    // The in-process rolling log: writes in the caller's thread, without a lock file, rotating
    // into five numbered generations when the file grows past maxBytes.
    class RollingFile : public LogSink
    {
    public:
        // The file is opened on the first line; onRotate, when set, runs after each rotation.
        RollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes,
            std::function<void()> onRotate = {});

        const std::filesystem::path& GetPath() const { return path_; }

        void Log(const LogEntry& entry, const std::string& message) override;

    private:
        // Opens the file under the exclusive lock if no line opened it yet; false when it is
        // still closed. Called with the shared lock held, and returns with it held again.
        bool EnsureOpen(std::shared_lock<std::shared_mutex>& shared);
        void RotateIfTooBig(std::shared_lock<std::shared_mutex>& shared);

        const std::filesystem::path path_;
        const std::uint64_t maxBytes_;
        const std::function<void()> onRotate_;
        tarvlib::raii::FileDescriptor fd_;
        std::atomic<std::uint64_t> size_{0};
        std::shared_mutex lock_;
    };
} // namespace tarvlib::logging::impl
