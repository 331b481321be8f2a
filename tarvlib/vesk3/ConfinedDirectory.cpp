/*
 * Opens a directory by walking a relative path from a root one component at a time. Each component
 * is opened with openat relative to the descriptor of the one before, so no later component is
 * resolved by its full path name. Only the root is opened by its path and may be reached through
 * symbolic links; every later component is opened with O_NOFOLLOW.
 */
#include "tarvlib/vesk3/ConfinedDirectory.h"

#include "tarvlib/base/ErrorCategory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tarvlib::vesk3
{
    namespace
    {
        [[noreturn]] void ThrowErrno(int error, const std::string& what)
        {
            throw std::system_error(error, tarvlib::string::TarvlibErrorCategory(), what);
        }

        tarvlib::raii::FileDescriptor OpenDirectoryAt(int parent, const std::string& name, int extraFlags)
        {
            return tarvlib::raii::FileDescriptor(
                ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags));
        }
    } // namespace

    ConfinedDirectory ConfinedDirectory::Open(
        const std::filesystem::path& root, const std::filesystem::path& relative, bool create)
    {
        // Checked before anything is opened or created.
        if (relative.has_root_path())
        {
            throw std::invalid_argument("ConfinedDirectory: absolute path " + relative.native());
        }
        tarvlib::raii::FileDescriptor current = OpenDirectoryAt(AT_FDCWD, root.native(), 0);
        if (!current)
        {
            ThrowErrno(errno, "Cannot open directory " + root.native());
        }
        std::filesystem::path reached = root;
        for (const auto& component : relative)
        {
            const std::string& name = component.native();
            // A trailing slash yields an empty last component; e.g. "a/./b/" opens a, then b, and
            // reaches root/a/b.
            if (name.empty() || name == ".")
            {
                continue;
            }
            if (name == "..")
            {
                // Directories already created for earlier components stay in place when this
                // throws.
                throw std::invalid_argument("ConfinedDirectory: '..' in " + relative.native());
            }
            reached /= component;
            // EEXIST is accepted, so the open that follows must reject an existing entry that is a
            // link (ELOOP) or not a directory (ENOTDIR). The 0777 mode is reduced by the process
            // umask.
            if (create && ::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            {
                ThrowErrno(errno, "Cannot create directory " + reached.native());
            }
            tarvlib::raii::FileDescriptor next = OpenDirectoryAt(current.Get(), name, O_NOFOLLOW);
            if (!next)
            {
                ThrowErrno(errno, "Cannot open directory " + reached.native());
            }
            current = std::move(next);
        }
        return ConfinedDirectory(std::move(current), std::move(reached));
    }
} // namespace tarvlib::vesk3
