#pragma once

#include <string>

namespace Common::FileSystem
{
    // Holds an exclusive lock on a lock file; the lock is released when the holder is destroyed.
    class ILockFileHolder
    {
    public:
        virtual ~ILockFileHolder() = default;
        virtual std::string getPath() const = 0;
    };
} // namespace Common::FileSystem
