/*
 * Checks that acquireLockFile gives out an exclusive lock on a file. While one holder lives, a
 * second attempt from the same process or from a forked child throws std::system_error with
 * EWOULDBLOCK, and once the holder is destroyed the path can be locked again. It also checks that
 * the file is created with no group or other permission bits and that a path in a missing
 * directory reports ENOENT. errorOfSecondLock turns the outcome of one attempt into an errno
 * value.
 */
#include "Common/FileSystem/LockFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace
{
    using Common::FileSystem::acquireLockFile;
    using TestSupport::TempDir;

    // Any lock taken here is released at once, because the returned holder is dropped at the end
    // of the statement; only the error number matters.
    int errorOfSecondLock(const std::string& path)
    {
        try
        {
            acquireLockFile(path);
        }
        catch (const std::system_error& e)
        {
            return e.code().value();
        }
        // Zero means the lock was taken, since errno values are positive.
        return 0;
    }

    TEST(LockFileTest, ASecondTakerFailsAtOnceUntilTheHolderIsGone)
    {
        TempDir dir;
        auto path = dir / "zyldownloader.lock";
        {
            auto holder = acquireLockFile(path);
            EXPECT_EQ(holder->getPath(), path);
            // Within the same process the second attempt is refused rather than waiting, so the
            // lock does not nest.
            EXPECT_EQ(errorOfSecondLock(path), EWOULDBLOCK);

            // Another process meets the same refusal.
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child reports through its exit status, 0 for the expected refusal, and uses
            // _exit so that no atexit handlers or static destructors run in the copy.
            if (child == 0)
            {
                ::_exit(errorOfSecondLock(path) == EWOULDBLOCK ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // The holder's scope has ended, so the lock is free again.
        EXPECT_NO_THROW(acquireLockFile(path));
    }

    TEST(LockFileTest, CreatesTheFilePrivatelyAndReportsAnUnopenablePath)
    {
        TempDir dir;
        auto holder = acquireLockFile(dir / "new.lock");
        struct stat info{};
        ASSERT_EQ(::stat((dir / "new.lock").c_str(), &info), 0);
        // The 0077 mask keeps the group and other permission bits, which must all be clear.
        EXPECT_EQ(info.st_mode & 0077, 0U);
        // The parent directory does not exist, so opening fails before any locking.
        EXPECT_EQ(errorOfSecondLock(dir / "missing/dir.lock"), ENOENT);
    }
} // namespace
