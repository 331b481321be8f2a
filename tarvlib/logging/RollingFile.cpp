/*
 * Appends formatted lines to a log file from the calling thread. A shared lock lets threads write
 * at the same time while the file stays open. Opening and rotation take the lock exclusively and
 * then hold the shared lock again. The size is tracked with a counter and confirmed with fstat
 * before rotating.
 */
#include "tarvlib/logging/RollingFile.h"

#include "tarvlib/logging/LogLine.h"
#include "tarvlib/logging/RollingFileOps.h"

#include <mutex>
#include <unistd.h>
#include <utility>

namespace tarvlib::logging::impl
{
    RollingFile::RollingFile(
        const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes, std::function<void()> onRotate)
        : LogSink(level), path_(path), maxBytes_(maxBytes), onRotate_(std::move(onRotate))
    {
    }

    void RollingFile::Log(const LogEntry& entry, const std::string& message)
    {
        if (!Passes(entry))
        {
            return;
        }
        // Formatted before locking, so the lock is held only around the write.
        const std::string line = FormatLine("%FT%T", entry, message);
        std::shared_lock shared(lock_);
        if (!EnsureOpen(shared))
        {
            return;
        }
        const ssize_t written = ::write(fd_.Get(), line.data(), line.size());
        if (written > 0)
        {
            size_ += static_cast<std::uint64_t>(written);
        }
        RotateIfTooBig(shared);
    }

    bool RollingFile::EnsureOpen(std::shared_lock<std::shared_mutex>& shared)
    {
        if (fd_)
        {
            return true;
        }
        shared.unlock();
        {
            std::unique_lock exclusive(lock_);
            // Checked again because another thread may have opened the file between the unlock and
            // the exclusive lock.
            if (!fd_)
            {
                fd_ = OpenLogFile(path_, true);
                if (fd_)
                {
                    size_ = FileSize(fd_.Get());
                }
            }
        }
        shared.lock();
        return fd_.IsValid();
    }

    void RollingFile::RotateIfTooBig(std::shared_lock<std::shared_mutex>& shared)
    {
        if (size_ <= maxBytes_)
        {
            return;
        }
        // The counter counts only this sink's writes, so fstat gives the file's actual size before
        // the exclusive lock is taken.
        size_ = FileSize(fd_.Get());
        if (size_ <= maxBytes_)
        {
            return;
        }
        bool rotated = false;
        shared.unlock();
        {
            std::unique_lock exclusive(lock_);
            // Another thread may have rotated while we waited for the exclusive lock.
            if (FileSize(fd_.Get()) > maxBytes_)
            {
                Rotate(path_, fd_);
                rotated = true;
            }
        }
        shared.lock();
        size_ = rotated ? 0 : FileSize(fd_.Get());
        // Runs only in the thread that rotated, after the shared lock is held again.
        if (rotated && onRotate_)
        {
            onRotate_();
        }
    }
} // namespace tarvlib::logging::impl
