#pragma once

#include "Common/FileSystem/IFilePermissions.h"

namespace Common::FileSystemImpl
{
    // Owners and modes through chown/chmod, names through the user and group databases.
    class FilePermissionsImpl : public Common::FileSystem::IFilePermissions
    {
    public:
        void chown(const std::string& path, const std::string& user, const std::string& group) const override;
        void chmod(const std::string& path, mode_t mode) const override;
        uid_t getUserId(const std::string& user) const override;
        gid_t getGroupId(const std::string& group) const override;
    };
} // namespace Common::FileSystemImpl
