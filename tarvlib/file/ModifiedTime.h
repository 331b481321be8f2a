#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tarvlib::filesystem
{
    // Modification time of a file (links followed) at nanosecond resolution. On failure sets
    // error to (errno, tarvlib category) and returns the epoch; never throws.
    std::chrono::system_clock::time_point GetModifiedTime(const std::filesystem::path& path, std::error_code& error);

    // Sets the modification time (microsecond steps) and keeps the access time. Throws
    // std::system_error (errno) "SetModifiedTime() failed".
    void SetModifiedTime(const std::filesystem::path& path, std::chrono::system_clock::time_point time);
} // namespace tarvlib::filesystem
