/*
 * Resolves user and group names through the re-entrant password and group database calls, and
 * applies owner and mode with chown and chmod. Every failure, including a name the database lacks,
 * becomes an IFileSystemException whose message carries strerror's text when an errno is known.
 */
#include "Common/FileSystemImpl/FilePermissionsImpl.h"

#include "Common/FileSystem/IFileSystemException.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Common::FileSystemImpl
{
    namespace
    {
        using Common::FileSystem::IFileSystemException;

        std::string reason(int error) { return std::strerror(error); }

        // Buffer for the re-entrant database calls, grown while they report ERANGE.
        template<typename Record, typename Lookup>
        bool lookUp(const std::string& name, Record& record, Lookup lookup, int& error)
        {
            // The buffer starts at 1 KiB and doubles on ERANGE until it reaches 1 MiB. From then
            // on ERANGE is returned as a failure.
            std::vector<char> buffer(1024);
            while (true)
            {
                Record* found = nullptr;
                error = lookup(name.c_str(), &record, buffer.data(), buffer.size(), &found);
                if (error == ERANGE && buffer.size() < (1U << 20))
                {
                    buffer.resize(buffer.size() * 2);
                    continue;
                }
                // A zero result with a null pointer means the name is not in the database. The
                // caller then builds a message without a reason.
                return error == 0 && found != nullptr;
            }
        }
    } // namespace

    void FilePermissionsImpl::chown(const std::string& path, const std::string& user, const std::string& group) const
    {
        // Both ids are resolved before chown, so an unknown group throws without changing
        // anything.
        uid_t uid = getUserId(user);
        gid_t gid = getGroupId(group);
        if (::chown(path.c_str(), uid, gid) != 0)
        {
            // Saved before the message strings are built, since allocation may change errno.
            int error = errno;
            throw IFileSystemException(
                TARVEX_LOCATION, "Failed to change owner of " + path + " to " + user + ":" + group + ": " + reason(error));
        }
    }

    void FilePermissionsImpl::chmod(const std::string& path, mode_t mode) const
    {
        if (::chmod(path.c_str(), mode) != 0)
        {
            int error = errno;
            throw IFileSystemException(TARVEX_LOCATION, "Failed to change mode of " + path + ": " + reason(error));
        }
    }

    uid_t FilePermissionsImpl::getUserId(const std::string& user) const
    {
        struct passwd record{};
        int error = 0;
        if (!lookUp(user, record, ::getpwnam_r, error))
        {
            throw IFileSystemException(
                TARVEX_LOCATION, "User " + user + " not found" + (error != 0 ? ": " + reason(error) : std::string()));
        }
        return record.pw_uid;
    }

    gid_t FilePermissionsImpl::getGroupId(const std::string& group) const
    {
        struct group record{};
        int error = 0;
        if (!lookUp(group, record, ::getgrnam_r, error))
        {
            throw IFileSystemException(
                TARVEX_LOCATION, "Group " + group + " not found" + (error != 0 ? ": " + reason(error) : std::string()));
        }
        return record.gr_gid;
    }
} // namespace Common::FileSystemImpl
