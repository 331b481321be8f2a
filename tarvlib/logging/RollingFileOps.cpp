/*
 * File operations behind the rolling logs: opening or truncating the log with retries, naming the
 * lock file and the numbered generations, reading a file's size, and rotating. Rotation moves
 * generations 4 down to 1 one step up, closes the current file, renames it to generation 1 and
 * opens a fresh empty file at the log path. Renames retry briefly and throw std::system_error when
 * every attempt fails for a reason other than a missing source.
 */
#include "tarvlib/logging/RollingFileOps.h"

#include "tarvlib/base/ErrorCategory.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tarvlib::logging::impl
{
    namespace
    {
        constexpr int openAttempts = 5;
        constexpr int commitAttempts = 5;
        constexpr auto retryPause = std::chrono::milliseconds(10);

        // Another open of the same file may be in the middle of a rotation; a short pause
        // usually resolves it. sleep_for resumes after a signal.
        void PauseBeforeRetry() { std::this_thread::sleep_for(retryPause); }

        bool HasSingleLink(int fd)
        {
            struct stat info {};
            return ::fstat(fd, &info) != 0 || info.st_nlink <= 1;
        }
    } // namespace

    tarvlib::raii::FileDescriptor OpenLogFile(const std::filesystem::path& path, bool append)
    {
        tarvlib::raii::FileDescriptor fd;
        for (int attempt = 0; attempt < openAttempts && !fd; ++attempt)
        {
            // O_APPEND makes each write land at the current end of the file, even when several
            // descriptors write to it.
            fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
            if (!fd)
            {
                PauseBeforeRetry();
            }
        }
        // A hard link could make us write into a file someone else placed there.
        if (!fd || !HasSingleLink(fd.Get()))
        {
            // Returns an empty descriptor, which callers treat as a closed file.
            return {};
        }
        if (append)
        {
            ::lseek(fd.Get(), 0, SEEK_END);
        }
        else
        {
            ::lseek(fd.Get(), 0, SEEK_SET);
            // The result is ignored, and the descriptor is returned either way.
            [[maybe_unused]] const int truncated = ::ftruncate(fd.Get(), 0);
        }
        return fd;
    }

    std::filesystem::path LockFilePath(const std::filesystem::path& logPath)
    {
        return std::filesystem::path(logPath.native() + ".lock");
    }

    tarvlib::raii::FileDescriptor OpenLockFile(const std::filesystem::path& logPath)
    {
        return tarvlib::raii::FileDescriptor(::open(LockFilePath(logPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600));
    }

    std::filesystem::path GenerationPath(const std::filesystem::path& logPath, int generation)
    {
        std::string extension(".");
        extension += std::to_string(generation);
        // Example: app.log with generation 2 gives app.2.log, and a path without an extension,
        // app, gives app.2.
        extension += logPath.extension().native();
        std::filesystem::path result = logPath;
        result.replace_extension(extension);
        return result;
    }

    std::uint64_t FileSize(int fd)
    {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
        {
            // An fstat failure reads as size 0, so it never starts a rotation.
            return 0;
        }
        return static_cast<std::uint64_t>(info.st_size);
    }

    void Commit(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        for (int attempt = 1;; ++attempt)
        {
            if (::rename(from.c_str(), to.c_str()) == 0)
            {
                return;
            }
            const int error = errno;
            // A missing source is not an error, so generations that were never written are
            // skipped.
            if (error == ENOENT)
            {
                return;
            }
            if (attempt == commitAttempts)
            {
                throw std::system_error(error, tarvlib::string::TarvlibErrorCategory(),
                    "Failed to commit " + from.native() + " to " + to.native());
            }
            PauseBeforeRetry();
        }
    }

    void Rotate(const std::filesystem::path& logPath, tarvlib::raii::FileDescriptor& fd)
    {
        // Highest first, so each rename targets a name that was just freed. Generation 4 replaces
        // generation 5, whose old text is lost.
        for (int generation = 4; generation >= 1; --generation)
        {
            Commit(GenerationPath(logPath, generation), GenerationPath(logPath, generation + 1));
        }
        // Closed before the rename. The new file is opened with append false, which truncates it.
        fd.Reset();
        Commit(logPath, GenerationPath(logPath, 1));
        fd = OpenLogFile(logPath, false);
    }
} // namespace tarvlib::logging::impl
