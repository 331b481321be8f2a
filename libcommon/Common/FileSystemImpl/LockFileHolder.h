#pragma once

#include "Common/FileSystem/ILockFileHolder.h"
#include "Common/FileSystemImpl/OwnedFd.h"

#include <string>

namespace Common::FileSystemImpl
{
    // The open lock file whose flock this process holds; closing the descriptor releases it.
    class LockFileHolder : public Common::FileSystem::ILockFileHolder
    {
    public:
        LockFileHolder(std::string path, OwnedFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
        std::string getPath() const override { return path_; }

    private:
        std::string path_;
        OwnedFd fd_;
    };
} // namespace Common::FileSystemImpl
