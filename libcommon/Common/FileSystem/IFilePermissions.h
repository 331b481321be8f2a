#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace Common::FileSystem
{
    // Owners, groups and modes of files. Every failure, an unknown user or group included,
    // throws IFileSystemException.
    class IFilePermissions
    {
    public:
        virtual ~IFilePermissions() = default;

        // Sets owner and group by name; symbolic links are followed.
        virtual void chown(const std::string& path, const std::string& user, const std::string& group) const = 0;
        virtual void chmod(const std::string& path, mode_t mode) const = 0;
        virtual uid_t getUserId(const std::string& user) const = 0;
        virtual gid_t getGroupId(const std::string& group) const = 0;
    };

    // The process-wide object, replaceable in tests like fileSystem().
    IFilePermissions* filePermissions();
    void replaceFilePermissions(std::unique_ptr<IFilePermissions> replacement);
    void restoreFilePermissions();
} // namespace Common::FileSystem
