#pragma once

#include "Common/FileSystem/FileContent.h"

#include <sys/types.h>

#include <string>

namespace Common::FileSystem
{
    // Writes content to path atomically with the given owner, group and mode, through
    // fileSystem()->writeFileAtomically (one implementation for both spellings).
    void createAtomicFileWithPermissions(
        const FileContent& content,
        const std::string& path,
        const std::string& temporaryDirectory,
        const std::string& user,
        const std::string& group,
        mode_t mode);
} // namespace Common::FileSystem
