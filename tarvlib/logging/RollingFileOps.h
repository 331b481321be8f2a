#pragma once

#include "tarvlib/base/FileDescriptor.h"

#include <cstdint>
#include <filesystem>

// File operations shared by the two rolling-file sinks. Nothing here logs: these run inside
// the logger.
namespace tarvlib::logging::impl
{
    // Opens the live log for appending (created with mode 0600), retrying a few times. Returns -1
    // when it cannot be opened or has more than one hard link. append false truncates it.
    tarvlib::raii::FileDescriptor OpenLogFile(const std::filesystem::path& path, bool append);

    // Opens (creating, mode 0600) the companion "<log>.lock" that writers flock; -1 on failure.
    tarvlib::raii::FileDescriptor OpenLockFile(const std::filesystem::path& logPath);

    // The companion lock file's path: ".lock" appended to the log's file name.
    std::filesystem::path LockFilePath(const std::filesystem::path& logPath);

    // Generation n of a log: sync.log -> sync.<n>.log, sync -> sync.<n>.
    std::filesystem::path GenerationPath(const std::filesystem::path& logPath, int generation);

    // st_size of the descriptor, or 0 when fstat fails (as it does for -1).
    std::uint64_t FileSize(int fd);

    // Renames from to to; a missing source is no error. Throws std::system_error
    // "Failed to commit <from> to <to>" after five failed attempts.
    void Commit(const std::filesystem::path& from, const std::filesystem::path& to);

    // Shifts generations 1..4 up by one (losing generation 5), closes fd, turns the live file
    // into generation 1 and leaves a new empty live file open in fd (-1 if it cannot be opened).
    void Rotate(const std::filesystem::path& logPath, tarvlib::raii::FileDescriptor& fd);
} // namespace tarvlib::logging::impl
