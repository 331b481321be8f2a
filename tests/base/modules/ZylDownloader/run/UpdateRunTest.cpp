/*
 * Exercises the downloader's install pass, update sequence, forced-install rule and configuration
 * entry point against a FakeRepository, shell installers and a recording verifier, all inside a
 * sandbox install root. The fixture constructor swaps the repository and verifier creators so that
 * every repository built during a test shares one FakeRepository::State, and the destructor
 * restores those creators along with the process creator that refuseToStart may replace. Each
 * installer appends a line to a shared "ran" file, and the standIns helper logs systemctl calls,
 * so tests compare the order of runs and service calls. Table-driven tests reuse one fixture and
 * reset that shared state before each case.
 */
#include "ZylDownloader/InstallPass.h"
#include "ZylDownloader/RepositoryCreator.h"
#include "ZylDownloader/RepositoryUpdate.h"
#include "ZylDownloader/ZYLDownloader.h"
#include "ZylDownloader/zyldownloaderdata/VigrelFactory.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Process/ProcessFactory.h"
#include "Common/Process/ProcessImpl.h"

#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/base/modules/ZylDownloader/support/StandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>

namespace
{
    namespace fs = std::filesystem;
    using namespace DownloaderTest;
    using namespace Common::DownloadReport;
    using ZylDownloader::zyldownloaderdata::IVigrel;

    // Rigid name of the base product line; the fixture makes it the primary subscription, and the
    // tests expect the pass to pick out the base by this name wherever it stands in the product
    // list.
    constexpr const char* base = "Wendra-Base-component";

    // Verifies every folder except those the test names as failing or throwing, and remembers
    // what it was asked.
    class RecordingVigrel : public IVigrel
    {
    public:
        // Holds references to the fixture's vector and sets rather than copies, so the fixture
        // must outlive every verifier the factory creates; edits a test makes to the sets after
        // construction are seen by later verify calls.
        RecordingVigrel(std::vector<std::string>& asked, const std::set<std::string>& failing, const std::set<std::string>& throwing) :
            asked_(asked), failing_(failing), throwing_(throwing)
        {
        }
        // Records the folder's last path component and answers from it; for example
        // "<cache>/Wendra-Plugin-AV" records "Wendra-Plugin-AV". The throwing set is checked
        // first, so a name listed in both sets throws and is never reported as failed.
        VerifySignature verify(const std::string& folder) const override
        {
            // std::filesystem gives an empty filename for a path ending in a separator, so the
            // lookup uses only the final component.
            const std::string name = fs::path(folder).filename().string();
            asked_.push_back(name);
            if (throwing_.count(name) != 0)
            {
                throw std::runtime_error("verifier broke on " + name);
            }
            return failing_.count(name) != 0 ? SIGNATURE_FAILED : SIGNATURE_VERIFIED;
        }

    private:
        // A non-const reference, which is why the const verify can still append to the caller's
        // vector.
        std::vector<std::string>& asked_;
        const std::set<std::string>& failing_;
        const std::set<std::string>& throwing_;
    };

    // Whether starting the program (path, arguments) is refused.
    using Refusal = std::function<bool(const std::string&, const std::vector<std::string>&)>;

    // The real process, except that starting a program the refusal names throws an exception
    // no caller expects.
    class ProcessRefusingProgram : public Common::Process::ProcessImpl
    {
    public:
        // The refusal is taken by value and moved in, so each process object owns its own copy of
        // the callable; any state shared between copies must sit behind a pointer.
        explicit ProcessRefusingProgram(Refusal refuse) : refuse_(std::move(refuse)) {}
        void exec(
            const std::string& path,
            const std::vector<std::string>& arguments,
            const Common::Process::EnvironmentPairs& extraEnvironment,
            std::optional<uid_t> userId,
            std::optional<gid_t> groupId) override
        {
            // Consulted before anything starts, so a refused program never runs. The message keeps
            // only the file name, which is why a refused installer gives "cannot start install.sh"
            // in the expected errors.
            if (refuse_(path, arguments))
            {
                throw std::runtime_error("cannot start " + fs::path(path).filename().string());
            }
            // Programs that are not refused run exactly as in the base class.
            ProcessImpl::exec(path, arguments, extraEnvironment, userId, groupId);
        }

    private:
        Refusal refuse_;
    };

    // Replaces the process creator for the rest of the test, and a later call replaces the earlier
    // refusal; the fixture destructor restores the real creator. Each created process receives its
    // own copy of the refusal.
    void refuseToStart(Refusal refuse)
    {
        Common::Process::ProcessFactory::instance().replaceCreator(
            [refuse] { return std::make_unique<ProcessRefusingProgram>(refuse); });
    }

    // A sandbox installation, stand-ins for systemctl and hutctl, a fake repository whose
    // products have install.sh fixtures that record their runs, and a verifier that records
    // which folders it checked.
    class UpdateRunTest : public ::testing::Test
    {
    protected:
        // The distribution directory is set before any repository is created. Both creators
        // capture this, so repositories built inside the code under test and those built by
        // runPass share the same state, and verifiers report into the same members.
        UpdateRunTest()
        {
            state->distributionDirectory = distribution();
            ZylDownloader::replaceRepositoryCreator([this] { return std::make_unique<FakeRepository>(state); });
            ZylDownloader::zyldownloaderdata::VigrelFactory::instance().replaceCreator(
                [this] { return std::make_unique<RecordingVigrel>(verified, failingVerification, throwingVerification); });
            // Settings just full enough for a pass: a token, one update-service URL, one CDN, the
            // base as primary subscription, and the features CORE and AV.
            settings.JWToken = "jwt";
            settings.tarvexKovURL = "https://kov.test";
            settings.tarvexCdnURLs = { "https://cdn.test" };
            settings.primarySubscription.rigidName = base;
            settings.features = { "CORE", "AV" };
            ::unsetenv("https_proxy");
            ::unsetenv("HTTPS_PROXY");
        }

        // Restores all three creators even when a test never called refuseToStart, so no
        // replacement leaks into the next test.
        ~UpdateRunTest() override
        {
            Common::Process::ProcessFactory::instance().restoreCreator();
            ZylDownloader::restoreRepositoryCreator();
            ZylDownloader::zyldownloaderdata::VigrelFactory::instance().restoreCreator();
        }

        // The cache folder where addProduct places each product's install.sh, one subfolder per
        // line.
        std::string distribution() const { return root.str() + "/base/update/cache/vesk3distribution"; }
        // Folder whose "<line>.sh" scripts the pass runs to uninstall or downgrade an installed
        // product.
        std::string installedProducts() const { return root.str() + "/base/update/var/installedproducts"; }
        // Every installer appends one line here, so ran() returns the runs in order.
        std::string ranFile() const { return root.str() + "/ran"; }

        // A downloaded product whose install.sh records "<line> <arguments>", runs alsoRuns (shell)
        // and exits with the code; on success it writes the line's VERSION ini, as real
        // installers do, so that a later pass finds the product up to date.
        void addProduct(
            const std::string& line,
            const std::string& version,
            int exitCode = 0,
            std::vector<std::string> features = {},
            const std::string& alsoRuns = "")
        {
            state->products.push_back(makeProduct(line, version, distribution(), std::move(features)));
            // Left unexpanded so that the shell resolves $TARVEX_INSTALL when the installer runs,
            // not when the script is written.
            const std::string versions = "\"$TARVEX_INSTALL/base/update/var/installedproductversions\"";
            // The version ini is written only when exitCode is 0, so a failed installer leaves its
            // product still needing installation on a later pass. For example, addProduct("X",
            // "2.0") writes "PRODUCT_VERSION = 2.0" into X.ini.
            const std::string writeVersion = "mkdir -p " + versions + "\necho 'PRODUCT_VERSION = " + version + "' > " +
                                             versions + "/'" + line + ".ini'\n";
            // "$*" expands to the installer arguments, so a run without arguments records the line
            // followed by a single space. That trailing space is why expectations read base + " ",
            // while "--quiet" gives "<line> --quiet".
            writeExecutable(
                distribution() + "/" + line + "/install.sh",
                "#!/bin/sh\necho \"" + line + " $*\" >> '" + ranFile() + "'\necho 'installer of " + line + " says hello'\n" +
                    alsoRuns + "\n" + (exitCode == 0 ? writeVersion : "") + "exit " + std::to_string(exitCode) + "\n");
        }

        // Uses the same ini format as the generated installers, so a test can present a product as
        // already installed at a given version without running anything.
        void setInstalledVersion(const std::string& line, const std::string& version) const
        {
            root.dir().writeFile("base/update/var/installedproductversions/" + line + ".ini", "PRODUCT_VERSION = " + version + "\n");
        }

        // Writes an empty .tarvex file at the root. Tests that call this expect "stop tarvex-wdr"
        // before the installers, while the first-install test, which does not, sees only restart
        // and status.
        void markInstalled() const { root.dir().writeFile(".tarvex", ""); }

        // Each call builds a new TimeTracker and a new FakeRepository over the shared state, and
        // passes the previousReport member, so a test sets previousReport before calling.
        Common::DownloadReport::DownloadReport runPass(bool success = true, bool forceAll = false, bool supplementOnly = false)
        {
            ZylDownloader::zyldownloaderdata::TimeTracker tracker;
            return ZylDownloader::processRepositoryAndGenerateReport(
                success, std::make_unique<FakeRepository>(state), tracker, settings, previousReport, forceAll, supplementOnly);
        }

        // Keyed by rigid name, so a duplicate name keeps its last status. Tests index the result
        // with operator[], which returns a default status for a name the report lacks.
        std::map<std::string, ProductReport::ProductStatus> statuses(const Common::DownloadReport::DownloadReport& report) const
        {
            std::map<std::string, ProductReport::ProductStatus> result;
            for (const auto& entry : report.getProducts())
            {
                result[entry.rigidName] = entry.productStatus;
            }
            return result;
        }

        // Returns an empty vector when no installer has run, because the file then does not exist
        // and the stream yields no lines.
        std::vector<std::string> ran() const
        {
            std::vector<std::string> lines;
            std::ifstream file(ranFile());
            for (std::string line; std::getline(file, line);)
            {
                lines.push_back(line);
            }
            return lines;
        }

        // Members are built in declaration order, so root must come first: standIns uses
        // root.str() in its initializer.
        TestSupport::ScopedInstallRoot root;
        ServiceStandIns standIns{ root.str() };
        TestSupport::LogCapture logs;
        // Shared with every FakeRepository, so products, subscriptions, errors and the log of
        // repository calls ("calls") persist across the repositories that one test creates.
        std::shared_ptr<FakeRepository::State> state = std::make_shared<FakeRepository::State>();
        // Folder names the verifier was asked about, in call order.
        std::vector<std::string> verified;
        std::set<std::string> failingVerification;
        std::set<std::string> throwingVerification;
        Common::Policy::UpdateSettings settings;
        // Empty unless a test fills it; runPass passes it as the report of the previous run.
        Common::DownloadReport::DownloadReport previousReport;
    };

    // With no .tarvex marker the pass treats this as a first installation. Both products are new,
    // so both are verified and installed with --quiet in list order, and the service is restarted
    // but never stopped.
    TEST_F(UpdateRunTest, firstInstallRunsEveryInstallerAroundTheService)
    {
        // The features file and the update marker are expected under this folder, so the folder
        // must exist before the pass.
        fs::create_directories(root.str() + "/base/update/var");
        settings.installArguments = { "--quiet" };
        addProduct(base, "1.0", 0, { "CORE" });
        addProduct("Wendra-Plugin-AV", "2.0", 0, { "AV" });
        state->subscriptions = { { base, "1.0", {} }, { "Wendra-Plugin-AV", "2.0", {} } };

        const auto report = runPass();

        EXPECT_EQ(report.getStatus(), SUCCESS) << logs.dump();
        EXPECT_EQ(ran(), (std::vector<std::string>{ std::string(base) + " --quiet", "Wendra-Plugin-AV --quiet" }));
        EXPECT_EQ(verified, (std::vector<std::string>{ base, "Wendra-Plugin-AV" }));
        // A fresh installation is not stopped first, but the service is (re)started.
        EXPECT_EQ(standIns.systemctlCalls(), (std::vector<std::string>{ "restart tarvex-wdr", "status tarvex-wdr" }));
        EXPECT_EQ(statuses(report)[base], ProductReport::Upgraded);
        EXPECT_EQ(statuses(report)["Wendra-Plugin-AV"], ProductReport::Upgraded);
        // Holds the features of the products that were installed, in the order the test gave them.
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), R"(["CORE","AV"])");
        EXPECT_FALSE(fs::exists(root.str() + "/base/update/var/update.marker"));
        // The outcome is recorded with nothing after "failed:", because no product failed, and
        // only then is the repository purged.
        EXPECT_EQ(state->calls, (std::vector<std::string>{ "recordInstallOutcome failed:", "purge" }));
        // The pass leaves this variable set to "true" in the test process's environment, where
        // getenv can read it afterwards.
        EXPECT_EQ(std::string(std::getenv("TARVEX_INHIBIT_WATCHDOG_RESTART")), "true");
    }

    // Installed versions match the downloaded ones and the previous report succeeded, so nothing
    // is verified, run or touched on the service, and the pass logs each line as up to date.
    TEST_F(UpdateRunTest, unchangedProductsAreNotReinstalled)
    {
        addProduct(base, "1.0");
        addProduct("Wendra-Plugin-AV", "2.0");
        setInstalledVersion(base, "1.0");
        setInstalledVersion("Wendra-Plugin-AV", "2.0");
        previousReport.status = SUCCESS;

        const auto report = runPass();
        EXPECT_EQ(report.getStatus(), SUCCESS);
        EXPECT_TRUE(ran().empty());
        EXPECT_TRUE(verified.empty());
        EXPECT_TRUE(standIns.systemctlCalls().empty());
        EXPECT_FALSE(fs::exists(root.str() + "/base/update/var/update.marker"));
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::INFO_LOG_LEVEL, "Downloaded Product line: 'Wendra-Plugin-AV' is up to date."));
    }

    // The base installer exits 1. AV stands before the base and runs first, so it is still
    // reported Upgraded. EDR comes after the base and never runs, yet it is reported InstallFailed
    // along with the base.
    TEST_F(UpdateRunTest, failedBaseStopsThePluginsWhichAreNotReportedUpgraded)
    {
        markInstalled();
        addProduct("Wendra-Plugin-AV", "2.0", 0, { "AV" });
        addProduct(base, "1.0", 1, { "CORE" }); // the base is found by its line, wherever it stands
        addProduct("Wendra-Plugin-EDR", "3.0", 0, { "EDR" });
        settings.features = { "CORE", "AV", "EDR" };
        state->subscriptions = { { base, "1.0", {} }, { "Wendra-Plugin-AV", "2.0", {} }, { "Wendra-Plugin-EDR", "3.0", {} } };
        fs::create_directories(root.str() + "/base/update/var");

        const auto report = runPass();

        EXPECT_EQ(report.getStatus(), INSTALLFAILED);
        // Only two runs, both without arguments, so each line ends in one space; the EDR installer
        // is absent.
        EXPECT_EQ(ran(), (std::vector<std::string>{ "Wendra-Plugin-AV ", std::string(base) + " " }));
        EXPECT_EQ(statuses(report)["Wendra-Plugin-AV"], ProductReport::Upgraded);
        EXPECT_EQ(statuses(report)[base], ProductReport::InstallFailed);
        EXPECT_EQ(statuses(report)["Wendra-Plugin-EDR"], ProductReport::InstallFailed);
        // Only AV's feature is written, because it is the only product whose installation
        // succeeded.
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), R"(["AV"])");
        // The stop happened before the base installer and the restart after it.
        EXPECT_EQ(
            standIns.systemctlCalls(),
            (std::vector<std::string>{ "stop tarvex-wdr", "restart tarvex-wdr", "status tarvex-wdr" }));
    }

    // Whatever one product throws fails that product alone: the others are still handled, the
    // service is started again once stopped, and the update marker is removed. A tracker file
    // that cannot be removed or read after the installers is only a warning: the installers
    // decide the report, the outcome is recorded and the next pass finds nothing to install.
    TEST_F(UpdateRunTest, productThatThrowsFailsAloneAndTheServiceIsStartedAgain)
    {
        // A line containing a separator. The pass rejects it as a path before it runs anything for
        // that product, as the first case expects.
        const std::string unsafe = "Wendra-Plugin-AV/x";
        const std::string av = "Wendra-Plugin-AV";
        const std::string edr = "Wendra-Plugin-EDR";
        // Path at which the pass looks for its tracker once the installers have run; two cases put
        // something there that cannot be removed or read.
        const std::string tracker = root.str() + "/base/update/var/update_tracker";
        // Expected service calls on an installed system whenever installers run: stop before them,
        // then restart and status.
        const std::vector<std::string> stopAndStart{ "stop tarvex-wdr", "restart tarvex-wdr", "status tarvex-wdr" };
        // All three installers run without arguments, in subscription order, each line ending in
        // one space.
        const std::vector<std::string> allInstalled{ std::string(base) + " ", av + " ", edr + " " };
        struct Case
        {
            std::string name;
            std::string plugin;           // installed after the base
            std::string pluginAlsoRuns;   // shell run by the plugin's installer
            std::string refusedInstaller; // line whose installer cannot be started
            std::string throwingVerifier; // folder name the verifier throws on
            std::vector<std::string> ran;
            std::vector<std::string> systemctl;
            RepositoryStatus status;
            std::map<std::string, std::string> errors; // line -> error text
            ProductReport::ProductStatus failedStatus;
            std::string outcome; // what the repository is told
            std::string warning; // beginning of a WARN line the pass logs
            bool installedWhole; // a second pass finds every product up to date
        };
        // Each row reads as follows: the plugin line and any extra shell its installer runs; the
        // installer path to refuse and the folder the verifier throws on; then the expected runs,
        // service calls, status, per-line errors with their status, the first repository call, a
        // warning prefix, and whether a second pass must find everything up to date.
        const std::vector<Case> cases{
            { "line that is no path", unsafe, "", "", "", { std::string(base) + " ", edr + " " }, stopAndStart, INSTALLFAILED,
              { { unsafe, "Invalid product line for a path: '" + unsafe + "'" } }, ProductReport::InstallFailed,
              "recordInstallOutcome failed: " + unsafe, "", false },
            { "base installer that cannot be started", av, "", base, "", {}, stopAndStart, INSTALLFAILED,
              { { base, "cannot start install.sh" },
                { edr, "Product " + edr + " was not installed because the base installation failed" } },
              ProductReport::InstallFailed, "recordInstallOutcome failed: " + std::string(base) + " " + av + " " + edr, "",
              false },
            { "verifier that throws", av, "", "", av, {}, {}, INSTALLFAILED, { { av, "verifier broke on " + av } },
              ProductReport::VerifyFailed, "", "", false },
            { "installer that leaves a folder at the tracker path", av, "mkdir '" + tracker + "'", "", "", allInstalled,
              stopAndStart, SUCCESS, {}, ProductReport::Upgraded, "recordInstallOutcome failed:",
              "Failed to remove tracker file with error: ", true },
            // A regular file whose reading fails with EIO.
            { "tracker that cannot be read", av, "ln -s /proc/self/mem '" + tracker + "'", "", "", allInstalled, stopAndStart,
              SUCCESS, {}, ProductReport::Upgraded, "recordInstallOutcome failed:",
              "Could not read tracker file " + tracker + " to check the updated components: ", true },
        };
        // All cases share one fixture, so everything a pass can leave behind is cleared first:
        // files, the service-call log, the shared state, verifier records, the previous report and
        // the captured logs.
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            fs::remove_all(distribution());
            fs::remove_all(tracker);
            fs::remove_all(root.str() + "/base/update/var/installedproductversions");
            fs::create_directories(root.str() + "/base/update/var");
            // The systemctl helper keeps its calls in a file next to itself; removing the file
            // restarts the count for this case.
            fs::remove(standIns.systemctl() + ".calls");
            fs::remove(ranFile());
            state->products.clear();
            state->calls.clear();
            verified.clear();
            // The tracker cases assign the finished report to previousReport for their second
            // pass, so it must be cleared here.
            previousReport = {};
            logs.clear();
            markInstalled();
            addProduct(base, "1.0");
            addProduct(c.plugin, "2.0", 0, {}, c.pluginAlsoRuns);
            addProduct(edr, "3.0");
            state->subscriptions = { { base, "1.0", {} }, { c.plugin, "2.0", {} }, { edr, "3.0", {} } };
            throwingVerification = { c.throwingVerifier };
            // Matching is plain string equality on the full path, so only the installer at exactly
            // this spelling is refused.
            const std::string refused = distribution() + "/" + c.refusedInstaller + "/install.sh";
            refuseToStart([refused](const std::string& path, const std::vector<std::string>&) { return path == refused; });

            const auto report = runPass();

            // The captured logs are printed only when the status differs, to help diagnose a
            // failing row.
            EXPECT_EQ(report.getStatus(), c.status) << logs.dump();
            EXPECT_EQ(ran(), c.ran);
            EXPECT_EQ(standIns.systemctlCalls(), c.systemctl);
            EXPECT_FALSE(fs::exists(root.str() + "/base/update/var/update.marker"));
            std::map<std::string, ProductReport> entries;
            for (const auto& entry : report.getProducts())
            {
                entries[entry.rigidName] = entry;
            }
            for (const auto& [line, error] : c.errors)
            {
                EXPECT_EQ(entries[line].errorDescription, error) << line;
                EXPECT_EQ(entries[line].productStatus, c.failedStatus) << line;
            }
            // The first repository call tells what was recorded; a pass that made no call is
            // compared as an empty string.
            EXPECT_EQ(state->calls.empty() ? "" : state->calls.front(), c.outcome);
            if (!c.warning.empty())
            {
                EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::WARN_LOG_LEVEL, c.warning)) << logs.dump();
            }
            // The ran file is not cleared between the two passes, so ran() staying equal to c.ran
            // proves that the second pass started no installer.
            if (c.installedWhole)
            {
                for (const auto& line : { std::string(base), c.plugin, edr })
                {
                    EXPECT_EQ(entries[line].productStatus, ProductReport::Upgraded) << line;
                }
                // The first pass's report becomes the previous report, so the second pass decides
                // what to install from recorded versions and this report.
                previousReport = report;
                const auto again = runPass();
                EXPECT_EQ(again.getStatus(), SUCCESS) << logs.dump();
                EXPECT_EQ(ran(), c.ran); // no installer ran again
                // The second pass records an outcome with no failed line, one call before its
                // last.
                EXPECT_EQ(state->calls.at(state->calls.size() - 2), "recordInstallOutcome failed:");
            }
        }
    }

    // Any other exception once the update marker is written ends the pass: a service it stopped
    // is started again and the marker removed, but the outcome is not recorded, so the next run
    // installs the release again.
    TEST_F(UpdateRunTest, throwAfterTheMarkerStartsTheServiceRemovesTheMarkerAndRecordsNothing)
    {
        // Each case makes something escape the pass after the update marker is written. The test
        // checks what ran, which service calls happened, that the marker is gone, and that the
        // repository was not called.
        struct Case
        {
            std::string name;
            bool strayUninstall;  // an installed product whose distribution lies outside the cache
            int refusedRestarts;  // how many "systemctl restart" cannot be started
            std::string error;    // what the escaping exception says
            std::vector<std::string> ran;
            std::vector<std::string> systemctl;
        };
        const std::vector<Case> cases{
            { "uninstalled product outside the distribution directory", true, 0,
              "Received a path to remove that is not a local distribution repository sub directory: /elsewhere/Old-Plugin",
              { "removed" }, {} },
            { "restart that cannot be started once", false, 1, "cannot start systemctl", { std::string(base) + " " },
              { "stop tarvex-wdr", "restart tarvex-wdr", "status tarvex-wdr" } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            fs::remove_all(distribution());
            fs::remove_all(installedProducts());
            fs::remove(standIns.systemctl() + ".calls");
            fs::remove(ranFile());
            fs::create_directories(root.str() + "/base/update/var");
            state->products.clear();
            state->calls.clear();
            markInstalled();
            addProduct(base, "1.0");
            // Outside the sandbox cache, the uninstall of Old-Plugin is handed the path
            // /elsewhere/Old-Plugin, which the pass rejects with the expected message. The
            // expected "removed" shows the uninstall script had already run by then.
            state->distributionDirectory = c.strayUninstall ? "/elsewhere" : distribution();
            if (c.strayUninstall)
            {
                writeExecutable(installedProducts() + "/Old-Plugin.sh", "#!/bin/sh\necho removed >> '" + ranFile() + "'\n");
            }
            // The counter sits behind a shared_ptr so every process copy of the refusal decrements
            // one count. With 1, the first restart is refused because 1 > 0 (the count then drops
            // to 0) and later restarts pass because 0 > 0 is false; with 0, nothing is refused.
            auto refusals = std::make_shared<int>(c.refusedRestarts);
            refuseToStart([refusals](const std::string& path, const std::vector<std::string>& arguments) {
                // Only calls whose program file is named systemctl and whose first argument is
                // "restart" count as restarts.
                const bool restart = fs::path(path).filename() == "systemctl" && arguments.at(0) == "restart";
                return restart && (*refusals)-- > 0;
            });

            // Stays empty if nothing escapes the pass, so the comparison below then fails and
            // shows the logs.
            std::string error;
            try
            {
                runPass();
            }
            catch (const std::exception& exception)
            {
                error = exception.what();
            }

            EXPECT_EQ(error, c.error) << logs.dump();
            EXPECT_EQ(ran(), c.ran);
            EXPECT_EQ(standIns.systemctlCalls(), c.systemctl);
            EXPECT_FALSE(fs::exists(root.str() + "/base/update/var/update.marker"));
            // The marker's removal must not be logged as happening before the update finished.
            EXPECT_FALSE(logs.has("zyldownloader", log4cplus::WARN_LOG_LEVEL, "Marker file removed before update finished"));
            EXPECT_TRUE(state->calls.empty()); // neither recorded nor purged
        }
    }

    // The AV verification fails, so neither product is installed: both are reported VerifyFailed,
    // the Old-Plugin uninstall script never runs, and the repository is not called at all.
    TEST_F(UpdateRunTest, failedVerificationInstallsAndRemovesNothing)
    {
        writeExecutable(installedProducts() + "/Old-Plugin.sh", "#!/bin/sh\necho removed >> '" + ranFile() + "'\n");
        addProduct(base, "1.0");
        addProduct("Wendra-Plugin-AV", "2.0");
        failingVerification = { "Wendra-Plugin-AV" };
        state->subscriptions = { { base, "1.0", {} }, { "Wendra-Plugin-AV", "2.0", {} } };

        const auto report = runPass();
        EXPECT_EQ(report.getStatus(), INSTALLFAILED);
        EXPECT_TRUE(ran().empty());
        EXPECT_EQ(statuses(report)[base], ProductReport::VerifyFailed);
        EXPECT_EQ(statuses(report)["Wendra-Plugin-AV"], ProductReport::VerifyFailed);
        EXPECT_TRUE(state->calls.empty()); // not even purged
    }

    // The installed base (1.5) is newer than the downloaded one (1.0). Before anything else the
    // pass runs bin/uninstall.sh with --downgrade --force, then verifies and reinstalls every
    // product, including AV at an unchanged version.
    TEST_F(UpdateRunTest, baseDowngradeVerifiesAndReinstallsEveryProduct)
    {
        markInstalled();
        addProduct(base, "1.0");
        addProduct("Wendra-Plugin-AV", "2.0");
        setInstalledVersion(base, "1.5");
        setInstalledVersion("Wendra-Plugin-AV", "2.0");
        previousReport.status = SUCCESS;
        writeExecutable(root.str() + "/bin/uninstall.sh", "#!/bin/sh\necho \"base-uninstall $*\" >> '" + ranFile() + "'\n");

        const auto report = runPass();
        EXPECT_EQ(report.getStatus(), SUCCESS) << logs.dump();
        EXPECT_TRUE(report.isBaseDowngraded());
        EXPECT_EQ(verified, (std::vector<std::string>{ base, "Wendra-Plugin-AV" }));
        EXPECT_EQ(
            ran(),
            (std::vector<std::string>{ "base-uninstall --downgrade --force", std::string(base) + " ", "Wendra-Plugin-AV " }));
    }

    // Only AV is downgraded (3.0 installed, 2.0 downloaded). Its own script under
    // installedproducts runs with --downgrade --force and then its installer; the base is
    // untouched and the service gets no calls.
    TEST_F(UpdateRunTest, pluginDowngradeRunsOnlyItsOwnScript)
    {
        addProduct(base, "1.0");
        addProduct("Wendra-Plugin-AV", "2.0");
        setInstalledVersion(base, "1.0");
        setInstalledVersion("Wendra-Plugin-AV", "3.0");
        previousReport.status = SUCCESS;
        writeExecutable(installedProducts() + "/Wendra-Plugin-AV.sh", "#!/bin/sh\necho \"av-uninstall $*\" >> '" + ranFile() + "'\n");

        const auto report = runPass();
        EXPECT_FALSE(report.isBaseDowngraded());
        EXPECT_EQ(ran(), (std::vector<std::string>{ "av-uninstall --downgrade --force", "Wendra-Plugin-AV " }));
        EXPECT_TRUE(standIns.systemctlCalls().empty());
    }

    // The stop exits 1 and every status call exits 3. The report fails with "Update failed", yet
    // Old-Plugin is still reported Uninstalled, and the base is absent from the report because it
    // has no subscription.
    TEST_F(UpdateRunTest, serviceThatDoesNotStartFailsInstalledProductsButNotUninstalls)
    {
        markInstalled();
        addProduct(base, "1.0");
        writeExecutable(installedProducts() + "/Old-Plugin.sh", "#!/bin/sh\nexit 0\n");
        setExitCode(standIns.systemctl(), "stop", 1);
        setExitCode(standIns.systemctl(), "status", 3);

        const auto report = runPass();
        EXPECT_EQ(report.getStatus(), INSTALLFAILED);
        EXPECT_EQ(report.getDescription(), "Update failed");
        EXPECT_EQ(statuses(report)["Old-Plugin"], ProductReport::Uninstalled);
        EXPECT_EQ(statuses(report).count(base), 0U); // the base has no subscription entry here
        // A failed stop does not keep the service from being restarted.
        EXPECT_EQ(
            standIns.systemctlCalls(),
            (std::vector<std::string>{ "stop tarvex-wdr", "restart tarvex-wdr", "status tarvex-wdr", "status tarvex-wdr",
                                       "status tarvex-wdr" }));
    }

    TEST_F(UpdateRunTest, componentThatDoesNotRunFailsItsProduct)
    {
        addProduct("Wendra-Plugin-EDR", "1.0");
        state->subscriptions = { { "Wendra-Plugin-EDR", "1.0", {} } };
        // Overwrites the install.sh that addProduct wrote. This installer writes neither a ran
        // line nor a version ini, only one tracker line naming a component and the product line.
        writeExecutable(
            distribution() + "/Wendra-Plugin-EDR/install.sh",
            "#!/bin/sh\necho 'edr,Wendra-Plugin-EDR' > '" + root.str() + "/base/update/var/update_tracker'\n");
        fs::create_directories(root.str() + "/base/update/var");
        // The hutctl helper answers "isrunning" with exit 1. The test expects the product named in
        // the tracker to fail, and the tracker to be removed afterwards.
        setExitCode(standIns.hutctl(), "isrunning", 1);

        const auto report = runPass();
        EXPECT_EQ(report.getStatus(), INSTALLFAILED);
        EXPECT_EQ(statuses(report)["Wendra-Plugin-EDR"], ProductReport::InstallFailed);
        EXPECT_EQ(report.getProducts().at(0).errorDescription, "Product Wendra-Plugin-EDR failed to install");
        EXPECT_FALSE(fs::exists(root.str() + "/base/update/var/update_tracker"));
    }

    // Without a repository, a failed run reports DOWNLOADFAILED. With one, it takes the repository
    // error's description and copies the previous report's products unchanged.
    TEST_F(UpdateRunTest, failedRunsReportTheRepositoryError)
    {
        // The dereferenced unique_ptr keeps the TimeTracker alive until the end of the full
        // expression, which covers the call.
        const auto withoutRepository = ZylDownloader::processRepositoryAndGenerateReport(
            false, nullptr, *std::make_unique<ZylDownloader::zyldownloaderdata::TimeTracker>(), settings, previousReport, false, false);
        EXPECT_EQ(withoutRepository.getStatus(), DOWNLOADFAILED);

        previousReport.products = { ProductReport{ "n", "Line", "1", "", "1", ProductReport::UpToDate } };
        state->error = RepositoryError{ "Failed to sync", "library text", DOWNLOADFAILED };
        const auto failed = runPass(false);
        EXPECT_EQ(failed.getStatus(), DOWNLOADFAILED);
        EXPECT_EQ(failed.getDescription(), "Failed to sync");
        EXPECT_EQ(failed.getProducts(), previousReport.getProducts());
    }

    // A successful synchronisation with no products still yields DOWNLOADFAILED, and the installed
    // plugin's uninstall script never runs.
    TEST_F(UpdateRunTest, emptyProductListNeverUninstallsEverything)
    {
        writeExecutable(installedProducts() + "/Installed-Plugin.sh", "#!/bin/sh\necho removed >> '" + ranFile() + "'\n");
        const auto report = runPass(true);
        EXPECT_EQ(report.getStatus(), DOWNLOADFAILED);
        EXPECT_TRUE(ran().empty());

        // Nor does a sequence whose synchronisation brings nothing reach the install pass.
        auto [success, repository] = ZylDownloader::updateFromVESK3Repository(settings, false, previousReport, false);
        EXPECT_FALSE(success);
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Synchronization gave no product: Aborting update"));
        EXPECT_EQ(state->calls.back(), "synchronize https://cdn.test");
    }

    // The relay candidate is tried first and refused; the direct candidate is accepted. Features
    // are set and synchronisation and distribution follow, in the call order below.
    TEST_F(UpdateRunTest, updateSequenceOverTheCandidates)
    {
        settings.messageRelay = { "relay:8190" };
        addProduct(base, "1.0");
        // Only the candidate whose proxy address reads "noproxy:" succeeds.
        state->refreshAnswer = [](const ConnectionSetup& candidate) { return candidate.getProxy().getAddress() == "noproxy:"; };
        previousReport.status = SUCCESS;

        auto [success, repository] = ZylDownloader::updateFromVESK3Repository(settings, true, previousReport, false);
        EXPECT_TRUE(success);
        EXPECT_EQ(
            state->calls,
            (std::vector<std::string>{ "shouldRefreshKOV 1", "refreshKov https://kov.test via relay:8190",
                                       "refreshKov https://kov.test via noproxy:", "setFeatures CORE AV",
                                       "synchronize https://cdn.test", "distribute" }));

        state->calls.clear();
        std::tie(success, repository) = ZylDownloader::updateFromVESK3Repository(settings, false, previousReport, true);
        // With the last argument true, "setWillInstall 1" is the second-to-last repository call.
        EXPECT_EQ(state->calls.at(state->calls.size() - 2), "setWillInstall 1");
    }

    // A failed update-service call aborts before distribute unless the state reports a cached
    // response. A failed synchronisation on every candidate also aborts, with synchronize as the
    // last call.
    TEST_F(UpdateRunTest, updateServiceFailureStopsOnlyWithoutACachedAnswer)
    {
        addProduct(base, "1.0");
        state->refreshAnswer = [](const ConnectionSetup&) { return false; };
        state->kovError = RepositoryError{ "service down", "", CONNECTIONERROR };

        auto [success, repository] = ZylDownloader::updateFromVESK3Repository(settings, false, previousReport, false);
        EXPECT_FALSE(success);
        EXPECT_TRUE(logs.has(
            "zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to connect to repository: service down: Aborting update"));
        EXPECT_EQ(std::count(state->calls.begin(), state->calls.end(), "distribute"), 0);

        state->cachedKovResponse = true;
        state->calls.clear();
        std::tie(success, repository) = ZylDownloader::updateFromVESK3Repository(settings, false, previousReport, false);
        EXPECT_TRUE(success);
        EXPECT_EQ(state->calls.back(), "distribute");

        // A failed synchronisation on every candidate: neither will-install nor distribute.
        state->synchronizeAnswer = [](const ConnectionSetup&) { return false; };
        state->error = RepositoryError{ "no sync", "", DOWNLOADFAILED };
        state->calls.clear();
        std::tie(success, repository) = ZylDownloader::updateFromVESK3Repository(settings, false, previousReport, true);
        EXPECT_FALSE(success);
        EXPECT_EQ(state->calls.back(), "synchronize https://cdn.test");
    }

    // Forcing is expected when the previous report has no products, or when it lists A as failed
    // to install or verify. It is not expected when it lists A as up to date, or when it has
    // products but none named A.
    TEST_F(UpdateRunTest, forceInstallOfProductAfterFailedRuns)
    {
        const auto product = makeProduct("A");
        struct Case
        {
            RepositoryStatus status;
            std::vector<ProductReport> products;
            bool forced;
        };
        const std::vector<Case> cases{
            { UNSPECIFIED, {}, true },
            { DOWNLOADFAILED, {}, true },
            { CONNECTIONERROR, {}, true },
            { CONNECTIONERROR, { ProductReport{ "", "B", "", "", "", ProductReport::UpToDate } }, false },
            { SUCCESS, { ProductReport{ "", "A", "", "", "", ProductReport::InstallFailed } }, true },
            { SUCCESS, { ProductReport{ "", "A", "", "", "", ProductReport::UpToDate } }, false },
            { INSTALLFAILED, { ProductReport{ "", "A", "", "", "", ProductReport::VerifyFailed } }, true },
        };
        for (const auto& testCase : cases)
        {
            Common::DownloadReport::DownloadReport previous;
            previous.status = testCase.status;
            previous.products = testCase.products;
            // The previous status is streamed into the failure message to identify which row
            // failed.
            EXPECT_EQ(ZylDownloader::forceInstallOfProduct(product, previous), testCase.forced) << testCase.status;
        }
    }

    // configAndRunDownloader over real files.
    class ConfigAndRunTest : public UpdateRunTest
    {
    protected:
        // Reads input and keeps the previous configuration in the same temp dir, with no delay
        // between attempts. With the default of 3, a document that never parses is tried three
        // times, as the debug-line count in the first test checks.
        std::tuple<int, std::string, bool> run(int attempts = 3)
        {
            return ZylDownloader::configAndRunDownloader(
                input, dir.str() + "/previous_update_config.json", "", std::chrono::milliseconds(0), attempts);
        }

        // Holds a secret in three places: the token, the proxy URL's embedded user password and
        // the proxy credential password. The masking test checks that none of them reaches the
        // logs.
        std::string validDocument() const
        {
            return R"({"JWToken": "secret-jwt", "tarvexKovURL": "https://kov.test", "tarvexCdnURLs": ["https://cdn.test"],
                       "primarySubscription": {"rigidName": "Wendra-Base-component"},
                       "proxy": {"url": "http://u:url-s3cr/t@p:1", "credential": {"username": "u", "password": "pw-secret"}}})";
        }

        // Declared before input, whose initializer uses it.
        TestSupport::TempDir dir{ "config" };
        std::string input = dir / "update_config.json";
    };

    TEST_F(ConfigAndRunTest, documentThatNeverParsesGivesTheFailureReport)
    {
        dir.writeFile("update_config.json", "{ not json");
        const auto [code, json, downgraded] = run();
        // Even when every attempt fails, the call returns code 121 and a report whose description
        // is the generic failure text.
        EXPECT_EQ(code, 121);
        EXPECT_EQ(nlohmann::json::parse(json).at("errorDescription"), "ZylDownloader failed.");
        EXPECT_EQ(logs.find("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "Configure and run downloader: ").size(), 3U);
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to run Zyldownloader with error: "));
    }

    TEST_F(ConfigAndRunTest, missingDocumentEndsTheRunWithoutAReport)
    {
        // A missing input escapes as a file-system exception after logging, instead of producing a
        // failure report.
        EXPECT_THROW(run(), Common::FileSystem::IFileSystemException);
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to run Zyldownloader with file system error: "));
    }

    // An unparsable previous configuration only logs a warning, and the base is still installed
    // once without arguments.
    TEST_F(ConfigAndRunTest, corruptPreviousConfigurationIsTreatedAsAbsent)
    {
        dir.writeFile("update_config.json", validDocument());
        dir.writeFile("previous_update_config.json", "{ corrupt");
        addProduct(base, "1.0");
        const auto [code, json, downgraded] = run();
        EXPECT_EQ(code, 0) << logs.dump();
        EXPECT_TRUE(logs.contains(
            "zyldownloader", log4cplus::WARN_LOG_LEVEL, "Previous configuration could not be parsed, treating it as absent: "));
        EXPECT_EQ(ran(), (std::vector<std::string>{ std::string(base) + " " }));
    }

    TEST_F(ConfigAndRunTest, secretsAreMaskedInTheLoggedDocument)
    {
        dir.writeFile("update_config.json", validDocument());
        addProduct(base, "1.0");
        run();
        EXPECT_FALSE(logs.containsText("secret-jwt"));
        EXPECT_FALSE(logs.containsText("pw-secret"));
        // The proxy URL's own password, in the document and in the candidate lines.
        EXPECT_FALSE(logs.containsText("url-s3cr")) << logs.dump();
        // The logged document shows the token as "***".
        EXPECT_FALSE(logs.find("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, R"("JWToken":"***")").empty()) << logs.dump();
        // Only the user and password part of the proxy URL is masked; the host and port stay.
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, R"("url":"http://***@p:1")"));
        EXPECT_TRUE(logs.has(
            "zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "Trying connection candidate, URL: https://kov.test, proxy: http://***@p:1"))
            << logs.dump();
        // Text that does not parse is never logged, not even in part.
        EXPECT_EQ(ZylDownloader::maskedConfigurationForLog(R"({"JWToken": "x)"), "<not valid JSON, not shown>");
        // Masking reaches password keys inside nested arrays and objects, while a null password
        // stays null.
        EXPECT_EQ(
            ZylDownloader::maskedConfigurationForLog(R"({"a": [{"password": "p"}], "password": null})"),
            R"({"a":[{"password":"***"}],"password":null})");
    }

    // A document missing required fields gives 121. A fixedVersion gives 107 before any repository
    // call. A missing JWToken also gives 107 and logs the empty-token error.
    TEST_F(ConfigAndRunTest, invalidOrUnservableSettingsAreReported)
    {
        dir.writeFile("update_config.json", R"({"JWToken": "jwt"})");
        EXPECT_EQ(std::get<0>(run()), 121);
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to run Zyldownloader with error: Configuration data is invalid"));

        dir.writeFile("update_config.json", R"({"JWToken": "jwt", "tarvexCdnURLs": ["https://cdn.test"],
            "primarySubscription": {"rigidName": "Base", "fixedVersion": "2021.3"}})");
        EXPECT_EQ(std::get<0>(run()), 107);
        EXPECT_TRUE(state->calls.empty());

        dir.writeFile("update_config.json", R"({"tarvexCdnURLs": ["https://cdn.test"], "primarySubscription": {"rigidName": "Base"}})");
        EXPECT_EQ(std::get<0>(run()), 107);
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Failed to update because JWToken was empty"));
    }

    TEST_F(ConfigAndRunTest, previousReportIsTheLastByName)
    {
        dir.writeFile("update_report_2.json", R"({"status": "SUCCESS"})");
        dir.writeFile("update_report_10.json", R"({"status": "INSTALLFAILED"})");
        dir.writeFile("update_report_3.txt", "ignored");
        dir.writeFile("other.json", "ignored");
        // Only update_report_*.json files count, and the last name in string order wins.
        // "update_report_2" sorts after "update_report_10" because '2' is greater than '1', so the
        // SUCCESS report is returned.
        EXPECT_EQ(ZylDownloader::getPreviousDownloadReportData(dir.str()), R"({"status": "SUCCESS"})");
        // The root holds no report files, so the result is an empty string.
        EXPECT_EQ(ZylDownloader::getPreviousDownloadReportData(root.str()), "");
    }
} // namespace
