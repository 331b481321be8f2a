/*
 * Reads and writes a file's modification time through stat and utimes. Errors carry errno in the
 * tarvlib error category. The reader reports failure through an error_code, and the writer reports
 * it by throwing.
 */
#include "tarvlib/file/ModifiedTime.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/TimeConvert.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>

namespace tarvlib::filesystem
{
    std::chrono::system_clock::time_point GetModifiedTime(const std::filesystem::path& path, std::error_code& error)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
        {
            error = std::error_code(errno, tarvlib::string::TarvlibErrorCategory());
            return {};
        }
        // st_mtim keeps the nanoseconds. On success `error` is not written.
        return tarvlib::time::TimeConvert::ToTimePoint(info.st_mtim);
    }

    void SetModifiedTime(const std::filesystem::path& path, std::chrono::system_clock::time_point time)
    {
        struct stat info {};
        // stat is called first so that the current access time can be passed back to utimes
        // unchanged.
        if (::stat(path.c_str(), &info) == 0)
        {
            // utimes takes timevals, so the new time is cut to microsecond steps.
            const timeval times[2] = {
                tarvlib::time::TimeConvert::ToStructTimeval(tarvlib::time::TimeConvert::ToTimePoint(info.st_atim)),
                tarvlib::time::TimeConvert::ToStructTimeval(time),
            };
            if (::utimes(path.c_str(), times) == 0)
            {
                return;
            }
        }
        // Reached when either stat or utimes fails; errno comes from whichever call failed.
        throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "SetModifiedTime() failed");
    }
} // namespace tarvlib::filesystem
