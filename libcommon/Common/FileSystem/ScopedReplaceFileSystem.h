#pragma once

#include "Common/FileSystem/IFileSystem.h"

namespace Common::FileSystem
{
    // Puts a test's file system in place for the life of this object.
    class ScopedReplaceFileSystem
    {
    public:
        explicit ScopedReplaceFileSystem(std::unique_ptr<IFileSystem> replacement)
        {
            replaceFileSystem(std::move(replacement));
        }
        ~ScopedReplaceFileSystem() { restoreFileSystem(); }
        ScopedReplaceFileSystem(const ScopedReplaceFileSystem&) = delete;
        ScopedReplaceFileSystem& operator=(const ScopedReplaceFileSystem&) = delete;
    };
} // namespace Common::FileSystem
