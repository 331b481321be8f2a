/*
 * Takes and releases an exclusive, non-blocking flock on an open file descriptor, reporting
 * success as a bool.
 */
#include "tarvlib/file/FileLock.h"

#include <sys/file.h>

namespace tarvlib::filesystem
{
    bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

    bool Unlock(int fd) { return ::flock(fd, LOCK_UN) == 0; }
} // namespace tarvlib::filesystem
