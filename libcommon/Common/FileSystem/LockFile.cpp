/*
 * Takes an exclusive, non-blocking flock on a lock file and hands the open descriptor to a holder.
 * The lock lasts as long as that descriptor stays open.
 */
#include "Common/FileSystem/LockFile.h"

#include "Common/FileSystemImpl/LockFileHolder.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace Common::FileSystem
{
    std::unique_ptr<ILockFileHolder> acquireLockFile(const std::string& path)
    {
        FileSystemImpl::OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.valid())
        {
            throw std::system_error(errno, std::generic_category(), "Cannot open lock file " + path);
        }
        int result;
        // A signal can interrupt flock with EINTR; that is retried, while any other failure ends
        // the loop.
        do
        {
            result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0)
        {
            // Copied first because the message concatenation in the other argument may run first
            // and change errno.
            int error = errno;
            throw std::system_error(error, std::generic_category(), "Cannot lock " + path);
        }
        return std::make_unique<FileSystemImpl::LockFileHolder>(path, std::move(fd));
    }
} // namespace Common::FileSystem
