/*
 * Checks the process-wide system-call wrappers. The default wrappers must reach the real kernel
 * calls. A replacement installed with replaceLinuxSysCallWrapper must serve every later
 * linuxSysCallWrapper call until restoreLinuxSysCallWrapper brings back the real one. A shared
 * pointer taken before the swap keeps using the old wrapper.
 */
#include "Common/SystemCallWrapper/ILinuxSystemCallWrapper.h"
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

using namespace Common::SystemCallWrapper;

TEST(SystemCallWrapper, RealCallsReachTheSystem)
{
    char name[256] = {};
    // One byte is held back and the buffer is zeroed, so the name stays terminated even if it
    // fills the space.
    ASSERT_EQ(sysCallWrapper()->gethostname(name, sizeof(name) - 1), 0);
    char direct[256] = {};
    ::gethostname(direct, sizeof(direct) - 1);
    EXPECT_STREQ(name, direct);

    utsname info{};
    ASSERT_EQ(linuxSysCallWrapper()->uname(&info), 0);
    EXPECT_STREQ(info.sysname, "Linux");
}

TEST(SystemCallWrapper, ReplacedWrappersServeUntilRestored)
{
    class FakeUname : public ILinuxSystemCallWrapper
    {
    public:
        int uname(utsname* buffer) override
        {
            std::strcpy(buffer->sysname, "Fake");
            return 0;
        }
    };
    // Holding this shared pointer keeps the real wrapper alive and usable after the global one is
    // replaced.
    const auto real = linuxSysCallWrapper();
    replaceLinuxSysCallWrapper(std::make_shared<FakeUname>());
    utsname info{};
    linuxSysCallWrapper()->uname(&info);
    EXPECT_STREQ(info.sysname, "Fake");
    real->uname(&info);  // a wrapper taken before the swap keeps working
    EXPECT_STREQ(info.sysname, "Linux");
    // Restoring is required so that later tests in the same process see the real wrapper again.
    restoreLinuxSysCallWrapper();
    linuxSysCallWrapper()->uname(&info);
    EXPECT_STREQ(info.sysname, "Linux");
}
