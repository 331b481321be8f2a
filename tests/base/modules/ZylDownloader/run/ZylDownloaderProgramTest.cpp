#include "Common/FileSystem/LockFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace
{
    namespace fs = std::filesystem;

    // The built program, run in a sandbox installation root.
    class ZylDownloaderProgramTest : public ::testing::Test
    {
    protected:
        ZylDownloaderProgramTest() { fs::create_directories(root.str() + "/var/lock"); }

        TestSupport::ChildOutcome run(const std::vector<std::string>& arguments) const
        {
            return TestSupport::runProgram(ZYLDOWNLOADER_PROGRAM, arguments);
        }

        std::string logText() const { return root.dir().readFile("logs/base/zyldownloader.log"); }

        TestSupport::ScopedInstallRoot root;
    };

    TEST_F(ZylDownloaderProgramTest, exitCodesOfRunsThatProduceNoReport)
    {
        EXPECT_EQ(run({ "only-one" }).exitCode, 255);
        EXPECT_NE(
            logText().find("Error, invalid command line arguments. Usage: ZYLDownloader inputpath outputpath"),
            std::string::npos);

        const std::string config = root.dir().writeFile("config/update_config.json", "{}");
        EXPECT_EQ(run({ config, root.str() + "/missing/report.json" }).exitCode, 254);
        EXPECT_EQ(run({ config, root.str() + "/config" }).exitCode, 254);
        EXPECT_FALSE(fs::exists(root.str() + "/missing"));

        // A second run while the lock is held ends at once with the lock's error.
        const auto lock = Common::FileSystem::acquireLockFile(root.str() + "/var/lock/zyldownloader.lock");
        EXPECT_EQ(run({ config, root.str() + "/config/report.json" }).exitCode, EWOULDBLOCK);
    }

    TEST_F(ZylDownloaderProgramTest, runWithoutTokenWritesItsReportAndExitsWithItsStatus)
    {
        const std::string config = root.dir().writeFile(
            "config/update_config.json",
            R"({"tarvexCdnURLs": ["https://cdn.test"], "primarySubscription": {"rigidName": "Wendra-Base-component"}})");
        const std::string report = root.str() + "/config/update_report.json";

        const auto outcome = run({ config, report });
        EXPECT_EQ(outcome.exitCode, 107) << outcome.err;
        const auto json = nlohmann::json::parse(root.dir().readFile("config/update_report.json"));
        EXPECT_EQ(json.at("status"), "DOWNLOADFAILED");
        EXPECT_EQ(fs::status(report).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_NE(logText().find("Failed to update because JWToken was empty"), std::string::npos);
    }
} // namespace
