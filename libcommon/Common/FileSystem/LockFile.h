#pragma once

#include "Common/FileSystem/ILockFileHolder.h"

#include <memory>
#include <string>

namespace Common::FileSystem
{
    // Takes an exclusive lock on the file at path (created with mode 0600 when missing)
    // without waiting. The returned holder keeps it until destroyed. Throws std::system_error
    // with EWOULDBLOCK when another open file description holds the lock, or with the
    // failing call's errno when the file cannot be opened or locked.
    std::unique_ptr<ILockFileHolder> acquireLockFile(const std::string& path);
} // namespace Common::FileSystem
