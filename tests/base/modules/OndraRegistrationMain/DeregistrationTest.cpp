/*
 * Tests deregistration from Ondra against a sandbox installation root, either on disk or through a
 * mocked file system that ScopedReplaceFileSystem swaps in for the test's scope.
 * deregisterFromOndra marks pxr.config for re-registration and drops its credentials, then empties
 * the configuration directory and removes the host-name override. The marking comes first, so a
 * failed write leaves everything else in place. Failures surface as IException with a fixed prefix
 * and the file-system error nested inside.
 */
#include "OndraRegistrationMain/Deregistration.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MockFileSystem.h"
#include "tests/support/ScopedInstallRoot.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFileSystem.h"

#include "Common/Exceptions/IException.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    namespace fs = std::filesystem;

    TEST(DeregistrationTest, MarksForReregistrationAndRemovesTheExistingConfiguration)
    {
        // Every path below is relative to the root this object provides, and it must outlive the
        // call under test.
        TestSupport::ScopedInstallRoot root;
        const auto& dir = root.dir();
        // The endpoint id and password are written so the test can check that the rewrite drops
        // them.
        dir.writeFile("base/etc/pxr.config", "PXRID=endpoint-1\nPXRPassword=secret\nDEVICE_ID=dev\n");
        dir.writeFile("base/pxr/config/a.json", "{}");
        // A nested entry shows that removal reaches below the top level of the configuration
        // directory.
        dir.writeFile("base/pxr/config/nested/b.json", "{}");
        dir.writeFile("base/etc/hostname_override", "host");

        OndraRegistration::deregisterFromOndra();

        const auto config = dir.readFile("base/etc/pxr.config");
        // The marker word must appear and both credentials must be gone; the whole config text is
        // printed on failure.
        EXPECT_NE(config.find("reregister"), std::string::npos) << config;
        EXPECT_EQ(config.find("endpoint-1"), std::string::npos) << config;
        EXPECT_EQ(config.find("secret"), std::string::npos) << config;
        // The directory survives but is empty, so only its contents are removed.
        EXPECT_TRUE(fs::is_directory(dir / "base/pxr/config"));
        EXPECT_TRUE(fs::is_empty(dir / "base/pxr/config"));
        EXPECT_FALSE(fs::exists(dir / "base/etc/hostname_override"));
    }

    TEST(DeregistrationTest, NothingToRemoveIsNoError)
    {
        TestSupport::ScopedInstallRoot root;
        // Only an unrelated file exists, so both removals find nothing to act on and must treat
        // that as success.
        root.dir().writeFile("base/etc/.keep", "");
        EXPECT_NO_THROW(OndraRegistration::removeExistingConfiguration());
        EXPECT_NO_THROW(OndraRegistration::removeStalePolicyFiles());
    }

    TEST(DeregistrationTest, RemovalFailureNamesItsCauseAndNestsIt)
    {
        using ::testing::_;
        using ::testing::Return;
        TestSupport::ScopedInstallRoot root;
        // NiceMock keeps calls that have no expectation quiet and returns default values for them.
        auto fileSystem = std::make_unique<::testing::NiceMock<TestSupport::MockFileSystem>>();
        EXPECT_CALL(*fileSystem, isDirectory(_)).WillRepeatedly(Return(true));
        // One entry is listed and its removal throws, so the first removal attempt fails.
        EXPECT_CALL(*fileSystem, listDirectoryEntries(_, _)).WillOnce(Return(std::vector<std::string>{ "/x/a.json" }));
        EXPECT_CALL(*fileSystem, removeFileOrDirectory(_))
            .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("Permission denied: /x/a.json")));
        Common::FileSystem::ScopedReplaceFileSystem replaced(std::move(fileSystem));
        try
        {
            OndraRegistration::removeExistingConfiguration();
            ADD_FAILURE() << "no exception";
        }
        catch (const Common::Exceptions::IException& exception)
        {
            // The wrapper's text is the fixed prefix followed by the cause's own message.
            EXPECT_EQ(std::string(exception.what()),
                      "Failed to remove existing configuration while deregistering: Permission denied: /x/a.json");
            // rethrow_if_nested rethrows only if the caught object also derives from
            // std::nested_exception, so this shows the cause was nested and not just copied into
            // the text.
            EXPECT_THROW(std::rethrow_if_nested(exception), Common::FileSystem::IFileSystemException);
        }
    }

    TEST(DeregistrationTest, AnUnwrittenConfigurationIsAFailureAndKeepsTheExistingConfiguration)
    {
        using ::testing::_;
        using ::testing::Return;
        TestSupport::ScopedInstallRoot root;
        const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
        const auto configuration = paths.getPxrConfigurationDirectory();
        auto fileSystem = std::make_unique<::testing::NiceMock<TestSupport::MockFileSystem>>();
        // An installed registration: pxr.config, a configuration directory with entries and a
        // host-name override, all there to be removed.
        EXPECT_CALL(*fileSystem, exists(_)).WillRepeatedly(Return(true));
        EXPECT_CALL(*fileSystem, isFile(_)).WillRepeatedly(Return(true));
        EXPECT_CALL(*fileSystem, isDirectory(_)).WillRepeatedly(Return(false));
        // gMock tries later expectations first, so only the configuration directory reads as a
        // directory and every other path reads as a file.
        EXPECT_CALL(*fileSystem, isDirectory(configuration)).WillRepeatedly(Return(true));
        EXPECT_CALL(*fileSystem, listDirectoryEntries(configuration, _))
            .WillRepeatedly(Return(std::vector<std::string>{ configuration + "/a.json", configuration + "/nested" }));
        EXPECT_CALL(*fileSystem, readLines(_)).WillRepeatedly(Return(std::vector<std::string>{ "PXRID=endpoint-1" }));
        // A full or read-only base/etc.
        EXPECT_CALL(*fileSystem, writeFileAtomically(_, _, _, _, _, _))
            .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("No space left on device")));
        // Neither remove call may happen, because a failed marking must stop before any removal.
        EXPECT_CALL(*fileSystem, removeFileOrDirectory(_)).Times(0);
        EXPECT_CALL(*fileSystem, removeFile(_, _)).Times(0);
        Common::FileSystem::ScopedReplaceFileSystem replaced(std::move(fileSystem));
        // Captures log output from here on, so the error line can be counted and the success line
        // shown absent.
        TestSupport::LogCapture logs;
        try
        {
            OndraRegistration::deregisterFromOndra();
            ADD_FAILURE() << "no exception";
        }
        catch (const Common::Exceptions::IException& exception)
        {
            // The caller sees only a generic message, and the cause goes to the log exactly once
            // at ERROR.
            EXPECT_EQ(std::string(exception.what()), "FAILED deregistration");
        }
        EXPECT_EQ(logs.find("register_ondra", log4cplus::ERROR_LOG_LEVEL, "Could not mark the endpoint for re-registration: ").size(), 1u)
            << logs.dump();
        EXPECT_TRUE(logs.find("register_ondra", log4cplus::INFO_LOG_LEVEL, "Successfully deregistered").empty());
    }

    TEST(DeregistrationTest, StalePolicyFilesAreRemoved)
    {
        TestSupport::ScopedInstallRoot root;
        const auto& dir = root.dir();
        dir.writeFile("base/etc/pxr_policy.config", "x=1\n");
        dir.writeFile("base/etc/pxrPolicy.config", "y=2\n");
        dir.writeFile("base/etc/pxr.config", "PXRID=keep\n");
        // Only the two policy files go, and pxr.config in the same folder stays.
        OndraRegistration::removeStalePolicyFiles();
        EXPECT_FALSE(fs::exists(dir / "base/etc/pxr_policy.config"));
        EXPECT_FALSE(fs::exists(dir / "base/etc/pxrPolicy.config"));
        EXPECT_TRUE(fs::exists(dir / "base/etc/pxr.config"));
    }
} // namespace
