#pragma once

#include "Common/FileSystem/IFilePermissions.h"

namespace Common::FileSystem
{
    // Puts a test's file-permissions object in place for the life of this object.
    class ScopedReplaceFilePermissions
    {
    public:
        explicit ScopedReplaceFilePermissions(std::unique_ptr<IFilePermissions> replacement)
        {
            replaceFilePermissions(std::move(replacement));
        }
        ~ScopedReplaceFilePermissions() { restoreFilePermissions(); }
        ScopedReplaceFilePermissions(const ScopedReplaceFilePermissions&) = delete;
        ScopedReplaceFilePermissions& operator=(const ScopedReplaceFilePermissions&) = delete;
    };
} // namespace Common::FileSystem
