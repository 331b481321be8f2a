#include "ZylDownloader/common/ZylDownloaderUtils.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFilePermissions.h"
#include "Common/UserGroup/TarvexUsers.h"
#include "tests/base/modules/ZylDownloader/support/StandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MockFilePermissions.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using namespace DownloaderTest;
    using ZylDownloader::ZylDownloaderUtils;

    class ZylDownloaderUtilsTest : public ::testing::Test
    {
    protected:
        // Declared before standIns, which takes the root's path while it is being built; member
        // order fixes construction order.
        TestSupport::ScopedInstallRoot root;
        ServiceStandIns standIns{ root.str() };
        TestSupport::LogCapture logs;
    };

    TEST_F(ZylDownloaderUtilsTest, serviceCommandsAndTheirExitCodes)
    {
        EXPECT_TRUE(ZylDownloaderUtils::isProductRunning());
        ZylDownloaderUtils::stopProduct();
        EXPECT_EQ(ZylDownloaderUtils::startProduct(), 0);
        EXPECT_EQ(
            standIns.systemctlCalls(),
            (std::vector<std::string>{ "status tarvex-wdr", "stop tarvex-wdr", "restart tarvex-wdr" }));
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::INFO_LOG_LEVEL, "Successfully stopped product"));

        // Status 3 means not running, and a failing stop is only logged. startProduct passes
        // restart's exit code back, here 5.
        setExitCode(standIns.systemctl(), "status", 3);
        setExitCode(standIns.systemctl(), "stop", 1);
        setExitCode(standIns.systemctl(), "restart", 5);
        EXPECT_FALSE(ZylDownloaderUtils::isProductRunning());
        ZylDownloaderUtils::stopProduct();
        EXPECT_EQ(ZylDownloaderUtils::startProduct(), 5);
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "systemctl stop tarvex-wdr exit code: 1"));
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::WARN_LOG_LEVEL, "systemctl restart tarvex-wdr failed"));
    }

    TEST_F(ZylDownloaderUtilsTest, withoutSystemctlTheServiceIsNotRunningAndCannotStart)
    {
        // A PATH with no systemctl makes each command fail to start, so the product reads as not
        // running and startProduct returns -1.
        ScopedEnvironmentVariable path("PATH", root.str() + "/nothing-here");
        EXPECT_FALSE(ZylDownloaderUtils::isProductRunning());
        EXPECT_EQ(ZylDownloaderUtils::startProduct(), -1);
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to start product with error: "));
    }

    TEST_F(ZylDownloaderUtilsTest, trackerFileComponents)
    {
        // With no tracker file there is nothing to check, and hutctl is never called.
        EXPECT_TRUE(ZylDownloaderUtils::checkUpdatedComponentsAreRunning().empty());
        EXPECT_TRUE(standIns.hutctlCalls().empty());

        root.dir().writeFile(
            "base/update/var/update_tracker", "edr,Line-EDR\nbroken line\nav,Line-AV\nx,y,z\n");
        setExitCode(standIns.hutctl(), "isrunning", 0);
        EXPECT_TRUE(ZylDownloaderUtils::checkUpdatedComponentsAreRunning().empty());
        EXPECT_EQ(standIns.hutctlCalls(), (std::vector<std::string>{ "isrunning edr", "isrunning av" }));
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::WARN_LOG_LEVEL, "line broken line in tracker file "));
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::WARN_LOG_LEVEL, "line x,y,z in tracker file "));

        // With hutctl failing, both components are reported, and 60 further isrunning calls show
        // the check asked repeatedly before giving up.
        setExitCode(standIns.hutctl(), "isrunning", 1);
        EXPECT_EQ(ZylDownloaderUtils::checkUpdatedComponentsAreRunning(), (std::vector<std::string>{ "Line-EDR", "Line-AV" }));
        EXPECT_EQ(standIns.hutctlCalls().size(), 2U + 60U);
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Component av is not running"));
    }

    TEST_F(ZylDownloaderUtilsTest, forcedUpdateDecisions)
    {
        const std::string forced = root.str() + "/base/update/var/forced_update.marker";
        const std::string forcedPaused = root.str() + "/base/update/var/forced_paused_update.marker";
        Common::Policy::UpdateSettings settings;
        root.dir().writeFile("base/update/var/forced_update.marker", "");
        root.dir().writeFile("base/update/var/forced_paused_update.marker", "");

        // Both settings off: both markers go, so switching a setting on forces once more.
        EXPECT_FALSE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings));
        EXPECT_FALSE(std::filesystem::exists(forced));
        EXPECT_FALSE(std::filesystem::exists(forcedPaused));

        // With forceUpdate on and no forced_update marker, the check forces an update; once the
        // marker exists, the next check says no.
        settings.forceUpdate = true;
        EXPECT_TRUE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings));
        root.dir().writeFile("base/update/var/forced_update.marker", "");
        EXPECT_FALSE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings));

        // A product entry carrying "2024.1" makes the endpoint count as paused.
        settings.products = { { "Line-A", "", "", "2024.1", "" } };
        EXPECT_TRUE(ZylDownloaderUtils::isEndpointPaused(settings));
        EXPECT_FALSE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings)); // paused: forceUpdate does not apply
        // While the endpoint is paused only forcePausedUpdate applies, and it is tracked by its
        // own marker.
        settings.forcePausedUpdate = true;
        EXPECT_TRUE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings));
        root.dir().writeFile("base/update/var/forced_paused_update.marker", "");
        EXPECT_FALSE(ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings));
    }

    TEST_F(ZylDownloaderUtilsTest, lockFileAccessForTheUpdateScheduler)
    {
        auto permissions = std::make_unique<::testing::NiceMock<TestSupport::MockFilePermissions>>();
        auto* mock = permissions.get();
        Common::FileSystem::ScopedReplaceFilePermissions replaced(std::move(permissions));

        // The group lookup succeeds, so the lock file goes to root and the group with mode 0660,
        // read and write for owner and group.
        EXPECT_CALL(*mock, getGroupId(tarvex::group)).WillOnce(::testing::Return(1234));
        EXPECT_CALL(*mock, chown("/lock", "root", tarvex::group));
        EXPECT_CALL(*mock, chmod("/lock", 0660));
        ZylDownloaderUtils::allowUpdateSchedulerAccess("/lock");

        // gMock tries this newer expectation before the earlier one. A missing group skips chown
        // and is logged at DEBUG.
        EXPECT_CALL(*mock, getGroupId(::testing::_))
            .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("no such group")));
        EXPECT_CALL(*mock, chown(::testing::_, ::testing::_, ::testing::_)).Times(0);
        ZylDownloaderUtils::allowUpdateSchedulerAccess("/lock");
        EXPECT_TRUE(logs.has(
            "zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "The group tarvex-wdr-group does not exist, indicating running via Bryndle"));
    }
} // namespace
