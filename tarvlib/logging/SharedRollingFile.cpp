#include "tarvlib/logging/SharedRollingFile.h"

#include "tarvlib/file/FileLock.h"
#include "tarvlib/logging/LogLine.h"
#include "tarvlib/logging/PendingBase.h"
#include "tarvlib/logging/RollingFileOps.h"

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvlib::logging::impl
{
    namespace
    {
        constexpr int lockAttempts = 50;
        constexpr auto lockPause = std::chrono::milliseconds(10);

        void CloseIfOpen(int& fd)
        {
            if (fd != -1)
            {
                ::close(fd);
                fd = -1;
            }
        }
    } // namespace

    SharedRollingFile::SharedRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes)
        : LogSink(level), path_(path), maxBytes_(maxBytes)
    {
        lockFd_ = OpenLockFile(path_);
        logFd_ = OpenLogFile(path_, true);
        try
        {
            writer_ = std::thread(&SharedRollingFile::WriterLoop, this);
        }
        catch (...)
        {
            CloseIfOpen(logFd_);
            CloseIfOpen(lockFd_);
            throw;
        }
    }

    SharedRollingFile::~SharedRollingFile()
    {
        {
            std::lock_guard lock(queueMutex_);
            stop_ = true;
        }
        wakeup_.notify_one();
        writer_.join();
        CloseIfOpen(logFd_);
        CloseIfOpen(lockFd_);
    }

    void SharedRollingFile::Log(const LogEntry& entry, const std::string& message)
    {
        if (!Passes(entry))
        {
            return;
        }
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(FormatLine("%FT%T", entry, message));
        }
        wakeup_.notify_one();
    }

    void SharedRollingFile::WriterLoop()
    {
        for (;;)
        {
            std::vector<std::string> batch;
            bool stopSeen = false;
            {
                std::unique_lock lock(queueMutex_);
                wakeup_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                stopSeen = stop_;
                batch.swap(queue_);
            }
            if (!batch.empty())
            {
                WriteBatch(batch);
            }
            if (stopSeen)
            {
                return;
            }
        }
    }

    void SharedRollingFile::WriteBatch(const std::vector<std::string>& batch)
    {
        bool locked = false;
        try
        {
            LockOrThrow();
            locked = true;
            ReopenIfDeleted();
            std::uint64_t size = FileSize(logFd_);
            ReopenAndRotateIfTooBig(size);
            for (const std::string& line : batch)
            {
                const ssize_t written = ::write(logFd_, line.data(), line.size());
                if (written > 0)
                {
                    size += static_cast<std::uint64_t>(written);
                }
                if (size > maxBytes_)
                {
                    size = FileSize(logFd_);
                    if (size > maxBytes_)
                    {
                        Rotate(path_, logFd_);
                        size = 0;
                    }
                }
            }
            ::fsync(logFd_);
        }
        catch (...)
        {
            // A batch that cannot be written is dropped: there is nowhere to report it.
        }
        if (locked)
        {
            tarvlib::filesystem::Unlock(lockFd_);
        }
    }

    void SharedRollingFile::LockOrThrow()
    {
        for (int attempt = 0; attempt < lockAttempts; ++attempt)
        {
            if (tarvlib::filesystem::TryLock(lockFd_))
            {
                return;
            }
            std::this_thread::sleep_for(lockPause);
        }
        throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Unable to lock logging lockfile");
    }

    void SharedRollingFile::ReopenIfDeleted()
    {
        if (logFd_ == -1)
        {
            logFd_ = OpenLogFile(path_, true);
        }
        struct stat info {};
        if (logFd_ != -1 && ::fstat(logFd_, &info) == 0 && info.st_nlink == 0)
        {
            CloseIfOpen(logFd_);
            logFd_ = OpenLogFile(path_, true);
        }
    }

    void SharedRollingFile::ReopenAndRotateIfTooBig(std::uint64_t& size)
    {
        if (size <= maxBytes_)
        {
            return;
        }
        // Another process may have rotated already: our descriptor would then point at what is
        // now generation 1.
        CloseIfOpen(logFd_);
        logFd_ = OpenLogFile(path_, true);
        size = FileSize(logFd_);
        if (size > maxBytes_)
        {
            Rotate(path_, logFd_);
            size = FileSize(logFd_);
        }
    }
} // namespace tarvlib::logging::impl
