/*
 * Tests how the package-log locator picks a package manager and its log through a mocked file
 * system, and how it derives the last OS update time. On an rpm host it runs rpm -qa with an
 * install-time format through a fake process creator and takes the newest time parsed. On a dpkg
 * host it scans /usr/share/doc and takes the newest modification time among entries whose names
 * convert to UTF-8. An answer, failure included, is kept until the watched log's modification time
 * changes. The last tests cover the character-set conversion and how getOsLastUpdated prints and
 * logs failures.
 */
#include "Common/FileSystem/IFileSystemException.h"
#include "PlatformUtilsTestHelpers.h"
#include "tests/support/FakeProcess.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace PlatformUtilsTest;
using Common::PlatformUtilsImpl::PackageLogLocator;
using Common::PlatformUtilsImpl::PlatformUtils;
using ::testing::_;
using ::testing::Return;
using ::testing::Throw;

namespace
{
    // Expected call to findCommandPath's result and the exact process line that failures quote.
    const std::string rpmPath = "/usr/bin/rpm";
    const std::string rpmCommand = "/usr/bin/rpm -qa --qf %{installtime}\n";
    // Error when rpm is present but none of its candidate logs exists; the logs are checked in the
    // order dnf, zypper, yum.
    const std::string noRpmLog =
        "Couldn't find a log for rpm package manager, checked /var/log/dnf.log, /var/log/zypper.log, /var/log/yum.log";

    // A host's package managers and logs, as the file system reports them.
    struct Host
    {
        bool rpm = false;
        bool dpkg = false;
        std::vector<std::string> files;
    };

    // Installs a mock file system for as long as scope lives and makes findCommandPath report each
    // manager as present or throw; only the listed files answer true to isFile.
    NiceMock<TestSupport::MockFileSystem>* installHost(
        std::optional<Common::FileSystem::ScopedReplaceFileSystem>& scope,
        const Host& host)
    {
        auto* fileSystem = installFileSystem(scope, std::nullopt);
        // Builds a findCommandPath action that returns the path, or throws the way a missing
        // command is reported.
        const auto command = [](bool present, const std::string& path) {
            return [present, path](const std::string&) -> std::string {
                if (!present)
                {
                    throw Common::FileSystem::IFileSystemException("command not found");
                }
                return path;
            };
        };
        ON_CALL(*fileSystem, findCommandPath("rpm")).WillByDefault(command(host.rpm, rpmPath));
        ON_CALL(*fileSystem, findCommandPath("dpkg")).WillByDefault(command(host.dpkg, "/usr/bin/dpkg"));
        for (const auto& file : host.files)
        {
            ON_CALL(*fileSystem, isFile(file)).WillByDefault(Return(true));
        }
        return fileSystem;
    }

    // Turns a result into one comparable string: the error text, or the value wrapped as <success
    // N>.
    std::string errorOf(Common::PlatformUtilsImpl::LastUpdateResult result)
    {
        return result.isErr() ? result.error() : "<success " + std::to_string(std::move(result).value()) + ">";
    }
} // namespace

TEST(PackageLogLocator, DetectsThePackageManagerAndItsLog)
{
    struct Case
    {
        const char* name;
        Host host;
        std::string watched;
        std::string error; // of a query when nothing is watched
    };
    // The cases show that dnf wins over yum, and that an rpm host without an rpm log falls back to
    // dpkg's log when dpkg is present; watched is empty when no log is found.
    const std::vector<Case> cases = {
        { "dnf before yum", { true, true, { "/var/log/dnf.log", "/var/log/yum.log", "/var/log/dpkg.log" } }, "/var/log/dnf.log", "" },
        { "zypper", { true, false, { "/var/log/zypper.log" } }, "/var/log/zypper.log", "" },
        { "rpm without a log", { true, false, {} }, "", noRpmLog },
        { "rpm without a log on a dpkg host", { true, true, { "/var/log/dpkg.log" } }, "/var/log/dpkg.log", "" },
        { "rpm and dpkg without logs", { true, true, {} }, "",
          "Couldn't find a log for dpkg package manager, checked /var/log/dpkg.log" },
        { "dpkg", { false, true, { "/var/log/dpkg.log" } }, "/var/log/dpkg.log", "" },
        { "neither", { false, false, { "/var/log/dnf.log", "/var/log/dpkg.log" } }, "",
          "Couldnt find package manager, checked rpm and dpkg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
        installHost(scope, c.host);
        // Every process would print 1; the check below shows that no process starts when no log is
        // watched.
        TestSupport::FakeProcessCreator processes({ "1\n", 0 });
        PackageLogLocator locator;
        EXPECT_EQ(locator.watchedLog(), c.watched);
        // With no watched log the query fails with the detection error before running anything.
        if (c.watched.empty())
        {
            EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), c.error);
            EXPECT_TRUE(processes.runs().empty());
        }
    }
}

TEST(PackageLogLocator, RpmNewestInstallTimeIsAskedOncePerLogChange)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installHost(scope, { true, false, { "/var/log/yum.log" } });
    // The log time is read once per query as 500, 500, 600, so only the third query sees a change.
    EXPECT_CALL(*fileSystem, lastModifiedTime("/var/log/yum.log")).WillOnce(Return(500)).WillOnce(Return(500)).WillOnce(Return(600));
    // The newest time, 1700000500, comes from the line with a leading space and trailing letters,
    // so a line's leading number counts; the blank line, abc, the 20-digit number and -3 never
    // win.
    TestSupport::FakeProcessCreator processes({ "1700000000\n\nabc\n 1700000500xyz\n99999999999999999999\n-3\n", 0 });
    PackageLogLocator locator;
    // The first query runs rpm; the second sees the log time still at 500 and reuses that answer.
    EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), "<success 1700000500>");
    EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), "<success 1700000500>");
    ASSERT_EQ(processes.runs().size(), 1u);
    EXPECT_EQ(processes.runs()[0].path, rpmPath);
    EXPECT_EQ(processes.runs()[0].arguments, (std::vector<std::string>{ "-qa", "--qf", "%{installtime}\n" }));
    // The log time moved to 600, so rpm runs again.
    EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), "<success 1700000500>");
    EXPECT_EQ(processes.runs().size(), 2u);
}

TEST(PackageLogLocator, RpmFailuresStayFailuresUntilTheLogChanges)
{
    struct Case
    {
        const char* name;
        TestSupport::FakeProcessScript script;
        std::string error;
    };
    // Each script gives output, exit code and, third, a count of unfinished waits; a negative
    // count makes the process never finish.
    const std::vector<Case> cases = {
        { "exit status 1", { "error: rpmdb open failed\n", 1 }, "Process " + rpmCommand + " failed with exit code 1" },
        { "no usable line", { "\n\n\n", 0 }, "No packages processed successfully" },
        { "never finishes", { "", 0, -1 }, "Process " + rpmCommand + " did not complete in 0 seconds" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
        auto* fileSystem = installHost(scope, { true, false, { "/var/log/dnf.log" } });
        // The first check reads the time 0, then it cannot be read: neither is a reason to
        // report a time that was never found.
        EXPECT_CALL(*fileSystem, lastModifiedTime("/var/log/dnf.log")).WillOnce(Return(0)).WillRepeatedly(Return(-1));
        TestSupport::FakeProcessCreator processes(c.script);
        PackageLogLocator locator;
        // The second query repeats the same failure without running rpm again, even though the log
        // time can no longer be read.
        EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), c.error);
        EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), c.error);
        ASSERT_EQ(processes.runs().size(), 1u);
        if (c.script.unfinishedWaits < 0)
        {
            // A process that never finishes is polled 1200 times and then killed.
            EXPECT_EQ(processes.runs()[0].waits, 1200);
            EXPECT_TRUE(processes.runs()[0].killed);
        }
    }
}

TEST(PackageLogLocator, ANotifiedPipeAbandonsTheRpmQuery)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installHost(scope, { true, false, { "/var/log/dnf.log" } });
    ON_CALL(*fileSystem, lastModifiedTime("/var/log/dnf.log")).WillByDefault(Return(100));
    TestSupport::FakeProcessCreator processes({ "", 0, -1 });
    auto pipe = std::make_shared<Common::Threads::NotifyPipe>();
    // The pipe is notified before the query, so the wait loop stops after its first wait and kills
    // rpm.
    pipe->notify();
    PackageLogLocator locator;
    EXPECT_EQ(errorOf(locator.getLastUpdateTime(pipe)), "Process " + rpmCommand + " did not complete in 0 seconds");
    ASSERT_EQ(processes.runs().size(), 1u);
    EXPECT_EQ(processes.runs()[0].waits, 1);
    EXPECT_TRUE(processes.runs()[0].killed);
}

TEST(PackageLogLocator, DpkgNewestDocumentationEntry)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installHost(scope, { false, true, { "/var/log/dpkg.log" } });
    ON_CALL(*fileSystem, lastModifiedTime("/var/log/dpkg.log")).WillByDefault(Return(1));
    ON_CALL(*fileSystem, isDirectory("/usr/share/doc")).WillByDefault(Return(true));
    // The newest entry wins by modification time, but only among names that convert: the 999 entry
    // is skipped, the unreadable -1 one is ignored, and EUC-JP at 400 beats zsh at 300.
    const std::vector<std::string> entries = {
        "/usr/share/doc/bash", "/usr/share/doc/zsh", "/usr/share/doc/\xff\xfe", "/usr/share/doc/gone",
        "/usr/share/doc/\xa4\xa2" // EUC-JP
    };
    // The directory is listed once, with a cap of 100000 entries.
    EXPECT_CALL(*fileSystem, listDirectoryEntries("/usr/share/doc", 100000u)).WillOnce(Return(entries));
    ON_CALL(*fileSystem, lastModifiedTime("/usr/share/doc/bash")).WillByDefault(Return(100));
    ON_CALL(*fileSystem, lastModifiedTime("/usr/share/doc/zsh")).WillByDefault(Return(300));
    ON_CALL(*fileSystem, lastModifiedTime("/usr/share/doc/\xff\xfe")).WillByDefault(Return(999));
    ON_CALL(*fileSystem, lastModifiedTime("/usr/share/doc/gone")).WillByDefault(Return(-1));
    ON_CALL(*fileSystem, lastModifiedTime("/usr/share/doc/\xa4\xa2")).WillByDefault(Return(400));
    PackageLogLocator locator;
    EXPECT_EQ(errorOf(locator.getLastUpdateTime(nullptr)), "<success 400>");
}

TEST(PackageLogLocator, DpkgFailures)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installHost(scope, { false, true, { "/var/log/dpkg.log" } });
    PackageLogLocator locator;
    // No isDirectory rule is set yet, so the nice mock answers false and the scan fails at once.
    EXPECT_EQ(errorOf(locator.scanDocDirectory()), "/usr/share/doc is not a directory");
    ON_CALL(*fileSystem, isDirectory("/usr/share/doc")).WillByDefault(Return(true));
    // Neither name converts to any character set, so nothing is counted even though each time
    // reads as 5.
    ON_CALL(*fileSystem, listDirectoryEntries("/usr/share/doc", _))
        .WillByDefault(Return(std::vector<std::string>{ "/usr/share/doc/\xff", "/usr/share/doc/\xfe\xff" }));
    ON_CALL(*fileSystem, lastModifiedTime(_)).WillByDefault(Return(5));
    EXPECT_EQ(errorOf(locator.scanDocDirectory()), "No packages processed successfully from /usr/share/doc");
}

TEST(PlatformUtilsConvertToUtf8, FirstCharacterSetThatConverts)
{
    // ASCII and valid UTF-8 come back unchanged, and input that no character set accepts gives
    // nullopt.
    EXPECT_EQ(PlatformUtils::convertToUtf8("libc6"), "libc6");
    EXPECT_EQ(PlatformUtils::convertToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(PlatformUtils::convertToUtf8("\xa4\xa2"), "\xe3\x81\x82");                // EUC-JP
    EXPECT_EQ(PlatformUtils::convertToUtf8("\x82\xa0\x82"), std::nullopt);              // cut short everywhere
    EXPECT_EQ(PlatformUtils::convertToUtf8("\xff"), std::nullopt);
}

TEST(PlatformUtilsOsLastUpdated, FailuresArePrintedEachTimeAndLoggedOnceUntilASuccess)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installHost(scope, { true, false, { "/var/log/dnf.log" } });
    // Four queries read log times 1, 1, 2 and 3: the second reuses the first failure, the third
    // sees a change and succeeds, and the fourth sees another change and fails.
    EXPECT_CALL(*fileSystem, lastModifiedTime("/var/log/dnf.log"))
        .WillOnce(Return(1))
        .WillOnce(Return(1))
        .WillOnce(Return(2))
        .WillOnce(Return(3));
    const auto platform = makePlatformUtils();
    const std::string failure = "Process " + rpmCommand + " failed with exit code 1";
    // Capture starts before the first query so that every warning is recorded.
    TestSupport::LogCapture logs;
    ::testing::internal::CaptureStdout();
    {
        // Each process creator is scoped so that the next block's script replaces it.
        TestSupport::FakeProcessCreator processes({ "", 1 });
        EXPECT_EQ(platform->getOsLastUpdated(), std::nullopt);
        EXPECT_EQ(platform->getOsLastUpdated(), std::nullopt);
    }
    EXPECT_EQ(logs.find("PlatformUtilsImpl", log4cplus::WARN_LOG_LEVEL, "Error getting last OS update: " + failure).size(), 1u)
        << logs.dump();
    {
        TestSupport::FakeProcessCreator processes({ "1700000000\n", 0 });
        EXPECT_EQ(platform->getOsLastUpdated(), 1700000000);
    }
    {
        TestSupport::FakeProcessCreator processes({ "", 1 });
        EXPECT_EQ(platform->getOsLastUpdated(), std::nullopt);
    }
    // Each failing query prints an Err line, including the second, whose failure was reused
    // without running rpm.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Err: " + failure + "\nErr: " + failure + "\nErr: " + failure + "\n");
    EXPECT_EQ(logs.find("PlatformUtilsImpl", log4cplus::WARN_LOG_LEVEL, "Error getting last OS update: " + failure).size(), 2u)
        << logs.dump();
}

TEST(PlatformUtilsOsLastUpdated, AnswersOnThisHost)
{
    // Runs on the real host, so either outcome is accepted: a positive time with nothing printed,
    // or an Err line.
    const auto platform = makePlatformUtils();
    ::testing::internal::CaptureStdout();
    const auto updated = platform->getOsLastUpdated();
    const auto printed = ::testing::internal::GetCapturedStdout();
    if (updated)
    {
        EXPECT_GT(*updated, 0);
        EXPECT_EQ(printed, "");
    }
    else
    {
        EXPECT_THAT(printed, ::testing::StartsWith("Err: "));
    }
}
