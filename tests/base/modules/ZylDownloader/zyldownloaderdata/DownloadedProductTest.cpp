#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"

#include "Common/Process/ProcessFactory.h"
#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/base/modules/ZylDownloader/support/StandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

namespace
{
    using namespace DownloaderTest;
    using Common::DownloadReport::INSTALLFAILED;
    using ZylDownloader::zyldownloaderdata::RepositoryError;

    class DownloadedProductInstallTest : public ::testing::Test
    {
    protected:
        DownloadedProduct productWithInstaller(const std::string& script)
        {
            auto product = makeProduct("Line-A", "2.0", root.str() + "/dist");
            writeExecutable(product.getInstallerPath(), script);
            return product;
        }

        std::string installLog() const { return root.dir().readFile("logs/installation/Line-A_install.log"); }

        TestSupport::ScopedInstallRoot root;
        TestSupport::LogCapture logs;
    };

    TEST_F(DownloadedProductInstallTest, successfulInstallerGetsItsArgumentsAndTheInstallRoot)
    {
        auto product = productWithInstaller(
            "#!/bin/sh\necho \"args:$*\"\necho \"root:$TARVEX_INSTALL\"\necho \"inhibit:$TARVEX_INHIBIT_WATCHDOG_RESTART\"\n");
        product.install({ "--one", "two words" });

        EXPECT_FALSE(product.hasError());
        EXPECT_EQ(product.getState(), DownloadedProduct::Installed);
        EXPECT_EQ(installLog(), "args:--one two words\nroot:" + root.str() + "\ninhibit:\n");
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::INFO_LOG_LEVEL, "Product installed: Line-A")) << logs.dump();
    }

    TEST_F(DownloadedProductInstallTest, failedInstallerOutputTable)
    {
        struct Case
        {
            std::string script;
            std::string failureText;
        };
        const std::vector<Case> cases{
            { "#!/bin/sh\nprintf '+ traced\\nA\\n\\nB\\n'\nexit 1\n", "Line-A: B" },
            { "#!/bin/sh\nexit 1\n", "Update failed" },
            { "#!/bin/sh\nprintf 'A\\nlast without newline'\nexit 3\n", "Line-A: last without newline" },
            { "#!/bin/sh\nprintf '+ only traces\\n'\nexit 1\n", "Update failed" },
        };
        for (const auto& testCase : cases)
        {
            auto product = productWithInstaller(testCase.script);
            product.install({});
            EXPECT_EQ(product.getFailureText(), testCase.failureText) << testCase.script;
            EXPECT_EQ(product.getError(), (RepositoryError{ "Product Line-A failed to install", "", INSTALLFAILED }));
            EXPECT_EQ(installLog(), root.dir().readFile("logs/installation/Line-A_install_failed.log"));
        }
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Line-A: A")) << logs.dump();
        EXPECT_TRUE(logs.has("zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Line-A: B"));
        EXPECT_FALSE(logs.containsText("Line-A: + traced"));
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "See Line-A_install.log for the full installer output."));
    }

    TEST_F(DownloadedProductInstallTest, installerWithoutInterpreterLineGetsTheHint)
    {
        auto product = productWithInstaller("echo no interpreter line\n");
        product.install({});
        EXPECT_TRUE(product.hasError());
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "Failed to run the installer. Hint: check first line starts with #!/bin/bash"))
            << logs.dump();
    }

    TEST_F(DownloadedProductInstallTest, missingInstallerRunsNothing)
    {
        auto missing = makeProduct("Line-A", "2.0", root.str() + "/dist");
        missing.install({});
        EXPECT_EQ(missing.getError(), (RepositoryError{ "Invalid installer", "", INSTALLFAILED }));
        EXPECT_EQ(missing.getFailureText(), "Update failed");

        auto directory = makeProduct("Line-A", "2.0", root.str() + "/dist");
        std::filesystem::create_directories(directory.getInstallerPath());
        directory.install({});
        EXPECT_EQ(directory.getError().Description, "Invalid installer");
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Invalid installer path: " + directory.getInstallerPath()));
    }

    TEST_F(DownloadedProductInstallTest, unwritableInstallerLogDoesNotFailTheInstall)
    {
        root.dir().writeFile("logs/installation", "a file where the folder should be");
        auto product = productWithInstaller("#!/bin/sh\necho fine\n");
        product.install({});
        EXPECT_FALSE(product.hasError());
        EXPECT_FALSE(logs.find("zyldownloaderdata", log4cplus::WARN_LOG_LEVEL, "Failed to write installer output to ").empty())
            << logs.dump();
    }

    // An installer that never ends: the runner's wait gives up, the process is killed and
    // its exit code after the kill decides.
    class HangingProcess : public Common::Process::IProcess
    {
    public:
        explicit HangingProcess(std::vector<std::string>& events) : events_(events) {}
        void exec(const std::string&, const std::vector<std::string>&, const Common::Process::EnvironmentPairs&,
                  std::optional<uid_t>, std::optional<gid_t>) override
        {
        }
        Common::Process::ProcessStatus wait(Common::Process::milli period, int attempts) override
        {
            events_.push_back("wait " + std::to_string(period.count()) + "x" + std::to_string(attempts));
            return Common::Process::ProcessStatus::RUNNING;
        }
        void kill(int) override { events_.push_back("kill"); }
        int exitCode() override { return 128 + 15; }
        std::string output() override { return "started\n"; }

    private:
        std::vector<std::string>& events_;
    };

    TEST_F(DownloadedProductInstallTest, hangingInstallerIsKilledAfterTenMinutesOfWaiting)
    {
        std::vector<std::string> events;
        Common::Process::ProcessFactory::instance().replaceCreator([&] { return std::make_unique<HangingProcess>(events); });
        auto product = productWithInstaller("#!/bin/sh\nsleep 1000\n");
        product.install({});
        Common::Process::ProcessFactory::instance().restoreCreator();

        EXPECT_EQ(events, (std::vector<std::string>{ "wait 1000x600", "kill" }));
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "Timeout waiting for installer " + product.getInstallerPath() + " to finish"));
        EXPECT_EQ(product.getFailureText(), "Line-A: started");
        EXPECT_TRUE(product.hasError());
    }

    TEST(DownloadedProductTest, freshProductAndPaths)
    {
        auto product = makeProduct("Line-A");
        EXPECT_FALSE(product.hasError());
        EXPECT_EQ(product.getFailureText(), "Update failed");
        EXPECT_EQ(product.getState(), DownloadedProduct::Initialized);
        product.setDistributePath("/dist/Line-A/");
        EXPECT_EQ(product.getState(), DownloadedProduct::Distributed);
        EXPECT_EQ(product.getInstallerPath(), "/dist/Line-A/install.sh");
        product.setError(RepositoryError{ "broken", "", INSTALLFAILED });
        EXPECT_EQ(product.getState(), DownloadedProduct::HasError);
    }
} // namespace
