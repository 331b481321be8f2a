/*
 * Queues formatted lines from any thread and appends them to the shared log from a single writer
 * thread, so callers never wait on the disk or on other processes. Log pushes under queueMutex_
 * and signals wakeup_. WriterLoop takes the whole queue and passes it to WriteBatch, which holds
 * the flock on the lock file for the entire batch, reopens the log if it was deleted or rotated
 * elsewhere, writes, rotates past maxBytes_ and then fsyncs. The destructor sets stop_ under the
 * same mutex, so the writer's last pass still writes everything queued before it.
 */
#include "tarvlib/logging/SharedRollingFile.h"

#include "tarvlib/file/FileLock.h"
#include "tarvlib/logging/LogLine.h"
#include "tarvlib/base/ErrorCategory.h"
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
        // These give about half a second of retrying: 50 tries, 10 ms apart.
        constexpr int lockAttempts = 50;
        constexpr auto lockPause = std::chrono::milliseconds(10);
    } // namespace

    SharedRollingFile::SharedRollingFile(const std::filesystem::path& path, LogLevel level, std::uint64_t maxBytes)
        : LogSink(level), path_(path), maxBytes_(maxBytes)
    {
        lockFd_ = OpenLockFile(path_);
        logFd_ = OpenLogFile(path_, true);
        // The thread starts last, after both descriptors are set, because WriterLoop uses them
        // without taking queueMutex_.
        writer_ = std::thread(&SharedRollingFile::WriterLoop, this);
    }

    SharedRollingFile::~SharedRollingFile()
    {
        {
            std::lock_guard lock(queueMutex_);
            stop_ = true;
        }
        wakeup_.notify_one();
        writer_.join();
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
                // The predicate covers spurious wakeups and a notify sent before the wait began.
                wakeup_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                stopSeen = stop_;
                // Swapping leaves queue_ empty and moves the disk work outside the mutex, so Log
                // only ever waits for a push.
                batch.swap(queue_);
            }
            if (!batch.empty())
            {
                WriteBatch(batch);
            }
            // The batch taken when stop was seen is the last, and it has already been written.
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
            // This is set only once the lock is held, so the unlock below never releases a lock
            // this call did not take.
            locked = true;
            ReopenIfDeleted();
            std::uint64_t size = FileSize(logFd_.Get());
            ReopenAndRotateIfTooBig(size);
            for (const std::string& line : batch)
            {
                const ssize_t written = ::write(logFd_.Get(), line.data(), line.size());
                if (written > 0)
                {
                    size += static_cast<std::uint64_t>(written);
                }
                // The running count is only an estimate, so fstat confirms it before rotating. For
                // example, with maxBytes_ 1000, size 990 and a 20-byte line, the count is 1010. If
                // fstat agrees, the file is rotated and counting restarts at 0, so a file can pass
                // maxBytes_ by one line.
                if (size > maxBytes_)
                {
                    size = FileSize(logFd_.Get());
                    if (size > maxBytes_)
                    {
                        Rotate(path_, logFd_);
                        size = 0;
                    }
                }
            }
            ::fsync(logFd_.Get());
        }
        catch (...)
        {
            // A batch that cannot be written is dropped: there is nowhere to report it.
        }
        if (locked)
        {
            tarvlib::filesystem::Unlock(lockFd_.Get());
        }
    }

    void SharedRollingFile::LockOrThrow()
    {
        for (int attempt = 0; attempt < lockAttempts; ++attempt)
        {
            if (tarvlib::filesystem::TryLock(lockFd_.Get()))
            {
                return;
            }
            std::this_thread::sleep_for(lockPause);
        }
        throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Unable to lock logging lockfile");
    }

    void SharedRollingFile::ReopenIfDeleted()
    {
        if (!logFd_)
        {
            logFd_ = OpenLogFile(path_, true);
        }
        struct stat info {};
        // st_nlink 0 means the open file was unlinked, and lines written to it would be lost, so
        // the path is opened afresh.
        if (logFd_ && ::fstat(logFd_.Get(), &info) == 0 && info.st_nlink == 0)
        {
            logFd_.Reset();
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
        logFd_.Reset();
        logFd_ = OpenLogFile(path_, true);
        size = FileSize(logFd_.Get());
        if (size > maxBytes_)
        {
            Rotate(path_, logFd_);
            size = FileSize(logFd_.Get());
        }
    }
} // namespace tarvlib::logging::impl
