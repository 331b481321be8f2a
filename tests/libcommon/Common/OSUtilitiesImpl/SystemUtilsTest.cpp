/*
 * Checks that systemUtils reads environment variables, giving empty text for a variable that is
 * unset. It also checks that replaceSystemUtils swaps in a fake until restoreSystemUtils brings
 * the real one back.
 */
#include "Common/OSUtilities/ISystemUtils.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace OSUtilities;

TEST(SystemUtils, ReadsTheEnvironmentWithEmptyTextWhenUnset)
{
    // Runs in a child process so that setenv and unsetenv leave the test runner's environment
    // untouched.
    const auto outcome = TestSupport::runInChild(
        []
        {
            ::setenv("TARVEX_TEMP_DIRECTORY", "/tmp/x", 1);
            ::setenv("EMPTY_VALUE", "", 1);
            ::unsetenv("SET_JWT_EXPIRY_0");
            const auto utils = systemUtils();
            const bool ok = utils->getEnvironmentVariable("TARVEX_TEMP_DIRECTORY") == "/tmp/x" &&
                            utils->getEnvironmentVariable("EMPTY_VALUE").empty() &&
                            utils->getEnvironmentVariable("SET_JWT_EXPIRY_0").empty();
            // The lambda's return value becomes the child's exit code.
            return ok ? 0 : 1;
        });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

TEST(SystemUtils, ReplaceableInTests)
{
    class FakeUtils : public ISystemUtils
    {
    public:
        std::string getEnvironmentVariable(const std::string& name) const override { return "fake:" + name; }
    };
    // Every later systemUtils call returns the fake until it is restored.
    replaceSystemUtils(std::make_shared<FakeUtils>());
    EXPECT_EQ(systemUtils()->getEnvironmentVariable("PXR_CA"), "fake:PXR_CA");
    restoreSystemUtils();
    // Once restored, the real environment is read again.
    EXPECT_NE(systemUtils()->getEnvironmentVariable("PXR_CA"), "fake:PXR_CA");
}
