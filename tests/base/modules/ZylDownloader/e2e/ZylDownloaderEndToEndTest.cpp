// The built ZylDownloader against a loopback update site: nginx over HTTPS as the CDN, the
// loopback Kov service, a sandbox installation root, and stand-ins for systemctl (on PATH) and
// the watchdog control program. The program trusts only the system CA bundle, so each run
// happens in a private mount namespace where the test CA covers that bundle.
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/SystemCaBundleOverride.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/kov/KovTestService.h"
#include "tests/support/tools/ToolRunner.h"
#include "tests/support/updatesite/UpdateSite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using ::testing::AllOf;
    using ::testing::Contains;
    using ::testing::ElementsAre;
    using ::testing::HasSubstr;
    using ::testing::IsEmpty;
    using ::testing::Not;

    const std::string Base = "Wendra-Base-component";
    const std::string Alpha = "Wendra-Plugin-Alpha";
    const std::string Beta = "Wendra-Plugin-Beta";

    std::vector<std::string> fileLines(const fs::path& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    void writeExecutable(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << text;
        fs::permissions(path, fs::perms(0755));
    }

    // The report as python3-protobuf reads it (read_report.py): key -> value.
    using ReadReport = std::map<std::string, std::string>;

    // The servers and the site, shared by every test of the program.
    struct SharedSite
    {
        TestSupport::TempDir dir{ "downloader-e2e" };
        TestSupport::NginxServer cdn{ TestSupport::NginxOptions{
            TestSupport::TestPki::shared().serverChainPath(), TestSupport::TestPki::shared().serverKeyPath(),
            dir / "site/repository", true } };
        TestSupport::KovTestService kov;
        TestSupport::UpdateSite site{ dir / "site",
                                      TestSupport::UpdateSiteOptions{ TestSupport::TestPki::shared().dir(),
                                                                      cdn.baseUrl(),
                                                                      kov.baseUrl(),
                                                                      {},
                                                                      160,
                                                                      true,
                                                                      nullptr } };
        std::string reportReader = generateReportReader();
        std::map<std::string, TestSupport::HttpReply> kovAnswers = signKovAnswers();

        std::string generateReportReader() const
        {
            const std::string generated = dir / "report-reader";
            fs::create_directories(generated);
            TestSupport::RunToolOrThrow(
                TestSupport::ShellQuote(PROTOC_PROGRAM) + " -I " + TestSupport::ShellQuote(DOWNLOAD_REPORT_SCHEMA_DIR) +
                " --python_out=" + TestSupport::ShellQuote(generated) + " " +
                TestSupport::ShellQuote(std::string(DOWNLOAD_REPORT_SCHEMA_DIR) + "/DownloadReport.proto"));
            return generated;
        }

        // Every release's answer, signed in one run of the signer (they stay valid for an hour).
        // They all carry one Date: the downloader refuses an answer dated before the one it
        // cached, and signing them one after another can cross a second on a loaded machine.
        std::map<std::string, TestSupport::HttpReply> signKovAnswers() const
        {
            const auto names = site.releaseNames();
            const auto signedAt = static_cast<std::int64_t>(std::time(nullptr));
            std::vector<nlohmann::json> specs;
            for (const auto& name : names)
            {
                specs.push_back({ { "body", site.release(name).kovBody }, { "date", signedAt } });
            }
            const auto replies = TestSupport::KovTestService::signedAnswers(specs);
            std::map<std::string, TestSupport::HttpReply> answers;
            for (std::size_t i = 0; i < names.size(); ++i)
            {
                answers.emplace(names[i], replies.at(i));
            }
            return answers;
        }

        // The Kov service answers with the release's suites from now on.
        void serve(const std::string& release)
        {
            kov.respond(site.tenantId(), site.deviceId(), std::vector<TestSupport::HttpReply>{ kovAnswers.at(release) });
        }
    };

    // One endpoint: an installation root, the report folder, the working directory and the
    // service stand-ins. systemctl keeps the service state in service/running. A run can be held
    // at one call: while the installation root's "hold-at" names it ("systemctl stop", "hutctl
    // isrunning", or "install <line>" for a product's installer once done), that call writes its
    // pid to the root's "held" and waits to be killed.
    class Endpoint
    {
    public:
        // A copy starts from the other endpoint's installation, reports and service state,
        // without its records of installers and service calls.
        explicit Endpoint(const SharedSite& shared, const Endpoint* copyOf = nullptr) : shared_(shared)
        {
            if (copyOf != nullptr)
            {
                for (const char* part : { "install", "reports" })
                {
                    fs::copy(copyOf->dir_.path() / part, dir_.path() / part, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                }
                fs::create_directories(dir_.path() / "service");
                if (fs::exists(copyOf->dir_.path() / "service/running"))
                {
                    fs::copy_file(copyOf->dir_.path() / "service/running", dir_.path() / "service/running");
                }
                fs::remove(root() / "install-record.log");
            }
            else
            {
                fs::copy(shared.site.installRootTemplate(), root(), fs::copy_options::recursive);
                fs::create_directories(dir_.path() / "reports");
            }
            for (const char* folder : { "work", "telemetry", "service" })
            {
                fs::create_directories(dir_.path() / folder);
            }
            writeStandIns();
        }

        fs::path root() const { return dir_.path() / "install"; }
        fs::path reportPath() const { return dir_.path() / "reports/update_report.json"; }

        // Runs the program to its end (at most two minutes).
        TestSupport::ChildOutcome run() const
        {
            return TestSupport::runInChild([this] { return execDownloader(); }, { true, std::chrono::minutes(2) });
        }

        // Starts the program and returns its process id; the caller waits for it.
        pid_t start() const
        {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                ::_exit(execDownloader());
            }
            return pid;
        }

        ReadReport report() const
        {
            const auto outcome = TestSupport::runProgram(
                "/usr/bin/python3", { READ_REPORT_SCRIPT, shared_.reportReader, reportPath().string() });
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            ReadReport fields;
            std::istringstream in(outcome.out);
            for (std::string line; std::getline(in, line);)
            {
                const auto equals = line.find('=');
                fields[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
            }
            return fields;
        }

        // What the products' installers and uninstall scripts recorded.
        std::vector<std::string> record() const { return fileLines(root() / "install-record.log"); }
        std::vector<std::string> systemctlCalls() const { return fileLines(dir_.path() / "service/systemctl.calls"); }
        std::vector<std::string> hutctlCalls() const { return fileLines(dir_.path() / "service/hutctl.calls"); }
        void clearCalls() const
        {
            fs::remove(dir_.path() / "service/systemctl.calls");
            fs::remove(dir_.path() / "service/hutctl.calls");
        }

        std::string installedVersion(const std::string& line) const
        {
            const auto lines =
                fileLines(root() / "base/update/var/installedproductversions" / (line + ".ini"));
            return lines.empty() ? "<none>" : lines.front();
        }

        void requestKovRefresh() const
        {
            std::ofstream(root() / "base/update/var/kov_refresh.marker") << "";
        }

        // Holds the next run at the call; an empty call holds nothing.
        void holdAt(const std::string& call) const
        {
            fs::remove(root() / "held");
            if (call.empty())
            {
                fs::remove(root() / "hold-at");
            }
            else
            {
                std::ofstream(root() / "hold-at") << call;
            }
        }

        fs::path heldPidFile() const { return root() / "held"; }

        void clearRecord() const { fs::remove(root() / "install-record.log"); }

        // Runs with the site's settings as `change` leaves them.
        void changeSettings(const std::function<void(nlohmann::json&)>& change)
        {
            auto settings = nlohmann::json::parse(TestSupport::ReadBinaryFile(shared_.site.updateConfig()));
            change(settings);
            config_ = (dir_.path() / "update_config.json").string();
            TestSupport::WriteBinaryFile(config_, settings.dump());
        }

        // Runs with the site's settings but another CDN URL.
        void useCdn(const std::string& url)
        {
            changeSettings([&url](nlohmann::json& settings) { settings["tarvexCdnURLs"] = { url }; });
        }

        // Every log file the run wrote below the installation (its own and the sync library's).
        std::map<fs::path, std::string> logFiles() const
        {
            std::map<fs::path, std::string> files;
            for (const auto& entry : fs::recursive_directory_iterator(root() / "logs"))
            {
                if (entry.is_regular_file())
                {
                    files.emplace(entry.path(), TestSupport::ReadBinaryFile(entry.path()));
                }
            }
            return files;
        }

    private:
        void writeStandIns() const
        {
            const std::string service = (dir_.path() / "service").string();
            const auto holdFor = [this](const std::string& program) {
                const std::string hold = (root() / "hold-at").string();
                const std::string held = (root() / "held").string();
                return "if [ \"$(cat '" + hold + "' 2>/dev/null)\" = \"" + program + " $1\" ]; then echo $$ > '" + held +
                       "'; exec sleep 120; fi\n";
            };
            writeExecutable(
                dir_.path() / "bin/systemctl",
                "#!/bin/sh\n"
                "dir='" + service + "'\n"
                "echo \"$*\" >> \"$dir/systemctl.calls\"\n" +
                    holdFor("systemctl") +
                    "case \"$1\" in\n"
                    "  status) [ -f \"$dir/running\" ] && exit 0; exit 3 ;;\n"
                    "  stop) rm -f \"$dir/running\"; exit 0 ;;\n"
                    "  restart) : > \"$dir/running\"; exit 0 ;;\n"
                    "esac\n"
                    "exit 1\n");
            writeExecutable(
                root() / "base/bin/hutctl",
                "#!/bin/sh\necho \"$*\" >> '" + service + "/hutctl.calls'\n" + holdFor("hutctl") + "exit 0\n");
        }

        // In the child: private trust, a clean environment, then the program.
        int execDownloader() const
        {
            TestSupport::overrideSystemCaBundle(shared_.site.caBundle());
            const std::string workDirectory = (dir_.path() / "work").string();
            if (::chdir(workDirectory.c_str()) != 0)
            {
                return 126;
            }
            ::clearenv();
            ::setenv("PATH", ((dir_.path() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
            ::setenv("TARVEX_INSTALL", root().c_str(), 1);
            ::setenv("TARVEX_TEMP_DIRECTORY", (dir_.path() / "telemetry").c_str(), 1);
            const std::string program = ZYLDOWNLOADER_PROGRAM;
            const std::string config = config_.empty() ? shared_.site.updateConfig() : config_;
            const std::string report = reportPath().string();
            char* const argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>(config.c_str()),
                                   const_cast<char*>(report.c_str()), nullptr };
            ::execv(program.c_str(), argv);
            return 127;
        }

        const SharedSite& shared_;
        TestSupport::TempDir dir_{ "endpoint" };
        std::string config_;
    };

    class ZylDownloaderEndToEndTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            skipReason_ = TestSupport::systemCaBundleOverrideUnavailable(TestSupport::TestPki::shared().caPath());
            if (!skipReason_.empty())
            {
                return;
            }
            try
            {
                shared_ = std::make_unique<SharedSite>();
                // An endpoint with release v1 installed, copied by the tests that start from there.
                shared_->serve("v1");
                installedV1_ = std::make_unique<Endpoint>(*shared_);
                const auto outcome = installedV1_->run();
                if (outcome.exitCode != 0)
                {
                    baselineFailure_ = "installing v1 exited " + std::to_string(outcome.exitCode) + ": " + outcome.err;
                }
            }
            catch (const std::exception& e)
            {
                setupFailure_ = e.what();
            }
        }

        static void TearDownTestSuite()
        {
            installedV1_.reset();
            shared_.reset();
        }

        void SetUp() override
        {
            if (!skipReason_.empty())
            {
                GTEST_SKIP() << skipReason_;
            }
            if (!setupFailure_.empty())
            {
                GTEST_FAIL() << "the update site or its servers could not be set up: " << setupFailure_;
            }
        }

        static SharedSite& shared() { return *shared_; }

        static std::unique_ptr<Endpoint> endpointWithV1()
        {
            EXPECT_EQ(baselineFailure_, "");
            auto endpoint = std::make_unique<Endpoint>(*shared_, installedV1_.get());
            return endpoint;
        }

        // CDN requests made since `mark` access lines were logged.
        static std::vector<std::string> cdnRequestsSince(std::size_t mark)
        {
            const auto lines = shared().cdn.accessLines();
            return { lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())), lines.end() };
        }

        static inline std::string skipReason_;
        static inline std::string setupFailure_;
        static inline std::string baselineFailure_;
        static inline std::unique_ptr<SharedSite> shared_;
        static inline std::unique_ptr<Endpoint> installedV1_;
    };

    const auto fetchesNoPackageBytes = AllOf(Not(HasSubstr("/package/")), Not(HasSubstr("/delta")));

    // The first installation is the suite's shared v1 endpoint (made in SetUpTestSuite); the
    // rerun happens on a copy of it.
    TEST_F(ZylDownloaderEndToEndTest, firstInstallThenNoChangeRerunFetchesNothing)
    {
        ASSERT_EQ(baselineFailure_, "");
        const Endpoint& installed = *installedV1_;
        EXPECT_THAT(
            installed.record(),
            ElementsAre("install " + Base + " 1.0.0 ", "install " + Beta + " 1.0.0 ", "install " + Alpha + " 1.0.0 "));
        for (const auto& line : { Base, Alpha, Beta })
        {
            EXPECT_EQ(installed.installedVersion(line), "PRODUCT_VERSION = 1.0.0") << line;
        }
        // A fresh installation: the service is not stopped, but started after the base.
        EXPECT_THAT(installed.systemctlCalls(), ElementsAre("restart tarvex-wdr", "status tarvex-wdr"));
        EXPECT_THAT(
            installed.hutctlCalls(),
            ElementsAre("isrunning wendra-base-component", "isrunning wendra-plugin-beta", "isrunning wendra-plugin-alpha"));
        ReadReport report = installed.report();
        EXPECT_EQ(report["status"], "SUCCESS");
        EXPECT_EQ(report["urlSource"], shared().cdn.baseUrl());
        EXPECT_EQ(report["products[0]"], Base + "," + Base + ",1.0.0,2026.1,,UPGRADED");
        EXPECT_EQ(report["products[1]"], Beta + "," + Beta + ",1.0.0,2026.1,,UPGRADED");
        EXPECT_EQ(report["warehouseComponents[2]"], Alpha + "," + Alpha + ",1.0.0,1.0.0");
        EXPECT_FALSE(fs::exists(installed.root() / "base/update/var/update.marker"));

        shared().serve("v1");
        const auto endpoint = endpointWithV1();
        const std::size_t mark = shared().cdn.accessLines().size();
        const auto rerun = endpoint->run();
        ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
        EXPECT_THAT(cdnRequestsSince(mark), ::testing::Each(fetchesNoPackageBytes));
        EXPECT_THAT(endpoint->record(), IsEmpty());
        EXPECT_THAT(endpoint->systemctlCalls(), IsEmpty());
        report = endpoint->report();
        EXPECT_EQ(report["status"], "SUCCESS");
        EXPECT_EQ(report["products[0]"], Base + "," + Base + ",1.0.0,2026.1,,UPTODATE");
        EXPECT_EQ(report["products[1]"], Beta + "," + Beta + ",1.0.0,2026.1,,UPTODATE");
    }

    TEST_F(ZylDownloaderEndToEndTest, newVersionArrivesThroughDeltasAroundAServiceStop)
    {
        shared().serve("v2");
        const auto endpoint = endpointWithV1();
        endpoint->requestKovRefresh();
        const std::size_t mark = shared().cdn.accessLines().size();

        const auto outcome = endpoint->run();
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto requests = cdnRequestsSince(mark);
        EXPECT_THAT(requests, Contains(HasSubstr("GET /delta-2/" + Base + "_1.0.0.n1_1.1.0.n1.dat HTTP/2.0 200")));
        EXPECT_THAT(requests, Contains(HasSubstr("GET /delta-2/" + Alpha + "_1.0.0.n1_1.1.0.n1.dat HTTP/2.0 200")));
        EXPECT_THAT(requests, ::testing::Each(Not(HasSubstr("/package/"))));
        EXPECT_THAT(endpoint->record(), ElementsAre("install " + Base + " 1.1.0 ", "install " + Alpha + " 1.1.0 "));
        EXPECT_EQ(endpoint->installedVersion(Base), "PRODUCT_VERSION = 1.1.0");
        EXPECT_EQ(endpoint->installedVersion(Alpha), "PRODUCT_VERSION = 1.1.0");
        EXPECT_EQ(endpoint->installedVersion(Beta), "PRODUCT_VERSION = 1.0.0");
        // The base is installed: the service is stopped around it and started again.
        EXPECT_THAT(endpoint->systemctlCalls(), ElementsAre("stop tarvex-wdr", "restart tarvex-wdr", "status tarvex-wdr"));
        ReadReport report = endpoint->report();
        EXPECT_EQ(report["status"], "SUCCESS");
        EXPECT_EQ(report["products[0]"], Base + "," + Base + ",1.1.0,2026.2,,UPGRADED");
        EXPECT_EQ(report["products[1]"], Beta + "," + Beta + ",1.0.0,2026.2,,UPTODATE");
        EXPECT_EQ(report["warehouseComponents[2]"], Alpha + "," + Alpha + ",1.1.0,1.1.0");
    }

    TEST_F(ZylDownloaderEndToEndTest, productRemovedFromItsSuiteIsUninstalled)
    {
        shared().serve("removed");
        const auto endpoint = endpointWithV1();
        endpoint->requestKovRefresh();

        const auto outcome = endpoint->run();
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_THAT(endpoint->record(), Contains("uninstall " + Alpha + " "));
        EXPECT_THAT(endpoint->record(), Not(Contains(HasSubstr("install " + Beta))));
        EXPECT_FALSE(fs::exists(endpoint->root() / "base/update/var/installedproducts" / (Alpha + ".sh")));
        EXPECT_FALSE(fs::exists(endpoint->root() / "base/update/cache/vesk3distribution" / Alpha));
        EXPECT_EQ(endpoint->installedVersion(Alpha), "<none>");
        EXPECT_EQ(endpoint->installedVersion(Beta), "PRODUCT_VERSION = 1.0.0");
        ReadReport report = endpoint->report();
        EXPECT_EQ(report["status"], "SUCCESS");
        EXPECT_EQ(report["products[0]"], Alpha + ",,,,,UNINSTALLED");
        EXPECT_EQ(report.count("warehouseComponents[2]"), 0U);
    }

    // A refused or failed update installs, uninstalls and stops nothing, and says why in the
    // report; a failure before any product is known repeats the last report's lists.
    TEST_F(ZylDownloaderEndToEndTest, refusedUpdatesLeaveTheInstallationAsItWas)
    {
        struct Case
        {
            std::string release;
            std::string cdnUrl; // empty: the site's
            int exitCode;
            std::string status;
            std::string description;
            std::string baseEntry; // first product entry of the report
        };
        const std::vector<Case> cases{
            { "bad-signature", {}, 107, "DOWNLOADFAILED",
              "Failed to sync Could not verify any signatures: refusing to load unverified content",
              Base + "," + Base + ",1.0.0,2026.1,,UPGRADED" /* the last report's lists */ },
            { "manifest-mismatch", {}, 103, "INSTALLFAILED", "Update failed", Base + "," + Base + ",1.0.0,2026.6,,VERIFYFAILED" },
            { "hostile-package", {}, 107, "DOWNLOADFAILED", "refusing entry '../escape.txt'", Base + "," + Base + ",1.0.0,2026.7,,SYNCFAILED" },
            // A product line that is no folder name is used for no path.
            { "unsafe-line", {}, 107, "DOWNLOADFAILED", "Failed to sync Format error: unsafe line id '../../../../escaped'",
              Base + "," + Base + ",1.0.0,2026.8,,SYNCFAILED" },
            // No CDN answers for the new suites: never a clean slate.
            { "removed", "https://127.0.0.1:9", 107, "DOWNLOADFAILED", "Failed to sync", Base + "," + Base + ",1.0.0,2026.1,,UPGRADED" },
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.release + " " + testCase.cdnUrl);
            shared().serve(testCase.release);
            const auto endpoint = endpointWithV1();
            if (!testCase.cdnUrl.empty())
            {
                endpoint->useCdn(testCase.cdnUrl);
            }
            endpoint->requestKovRefresh();
            endpoint->clearCalls();

            const auto outcome = endpoint->run();
            EXPECT_EQ(outcome.exitCode, testCase.exitCode) << outcome.err;
            EXPECT_THAT(endpoint->record(), IsEmpty());
            EXPECT_THAT(endpoint->systemctlCalls(), IsEmpty());
            for (const auto& line : { Base, Alpha, Beta })
            {
                EXPECT_EQ(endpoint->installedVersion(line), "PRODUCT_VERSION = 1.0.0") << line;
                EXPECT_TRUE(fs::exists(endpoint->root() / "base/update/cache/vesk3distribution" / line / "install.sh"));
            }
            EXPECT_FALSE(fs::exists(endpoint->root() / "base/update/cache/escape.txt"));
            EXPECT_FALSE(fs::exists(endpoint->root() / "base/update/cache/vesk3distribution/escape.txt"));
            ReadReport report = endpoint->report();
            EXPECT_EQ(report["status"], testCase.status);
            EXPECT_THAT(report["errorDescription"], HasSubstr(testCase.description));
            EXPECT_EQ(report["products[0]"], testCase.baseEntry);
        }
    }

    // An update service that streams its answer without end: the request fails at once on the
    // answer's size, like any definitive transport failure, and the run stays small.
    TEST_F(ZylDownloaderEndToEndTest, endlessUpdateServiceAnswerFailsAtOnceAndKeepsTheRunSmall)
    {
        shared().kov.respond(
            shared().site.tenantId(), shared().site.deviceId(), std::vector<TestSupport::HttpReply>{ TestSupport::HttpReply::endless() });
        const auto endpoint = endpointWithV1();
        endpoint->requestKovRefresh();
        endpoint->clearCalls();
        const std::size_t kovMark = shared().kov.server().requestCount();

        const auto started = std::chrono::steady_clock::now();
        const auto outcome = endpoint->run();

        EXPECT_EQ(outcome.exitCode, 107) << outcome.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40)) << "the request's time-out is 60 s";
        // A whole run stays near its usual size (the sanitizers double it); the stream would
        // have taken it past half a GiB.
        EXPECT_LT(outcome.maxResidentKiB, 250 * 1024);
        EXPECT_EQ(shared().kov.server().requestCount(), kovMark + 1);
        EXPECT_THAT(endpoint->record(), IsEmpty());
        EXPECT_THAT(endpoint->systemctlCalls(), IsEmpty());
        ReadReport report = endpoint->report();
        EXPECT_EQ(report["status"], "DOWNLOADFAILED");
        EXPECT_THAT(report["errorDescription"], HasSubstr("KOV request failed with error: Maximum file size exceeded: "));
    }

    // A first installation whose policy proxy URL carries the credentials of an authenticating
    // proxy: the update service and the CDN are reached through it, and its password shows in
    // no log at DEBUG, the level the program logs at by default.
    TEST_F(ZylDownloaderEndToEndTest, proxyPasswordReachesTheProxyButNoLog)
    {
        const std::string password = "Url-s3cret.9";
        TestSupport::TinyproxyServer proxy(TestSupport::TinyproxyOptions{ "proxyuser", password });
        shared().serve("v1");
        Endpoint endpoint(shared());
        endpoint.changeSettings([&](nlohmann::json& settings) {
            settings["proxy"] = { { "url", "http://proxyuser:" + password + "@" + proxy.hostAndPort() } };
        });

        const auto outcome = endpoint.run();
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(endpoint.installedVersion(Base), "PRODUCT_VERSION = 1.0.0");
        const auto throughProxy = proxy.requestLines();
        EXPECT_THAT(throughProxy, Contains(HasSubstr("CONNECT " + shared().kov.baseUrl().substr(8)))) << proxy.log();
        EXPECT_THAT(throughProxy, Contains(HasSubstr("CONNECT 127.0.0.1:" + std::to_string(shared().cdn.port())))) << proxy.log();

        const auto logs = endpoint.logFiles();
        const auto runLog = endpoint.root() / "logs/base/zyldownloader.log";
        const auto syncLog = endpoint.root() / "logs/base/vesk3sync.log";
        ASSERT_TRUE(logs.count(runLog) == 1 && logs.count(syncLog) == 1);
        for (const auto& [path, text] : logs)
        {
            EXPECT_THAT(text, Not(HasSubstr(password))) << path;
        }
        EXPECT_THAT(outcome.out + outcome.err, Not(HasSubstr(password)));
        // The lines that name the proxy still do, without its user information.
        EXPECT_THAT(logs.at(runLog), HasSubstr("Proxy found in WQM Policy: http://***@" + proxy.hostAndPort()));
        EXPECT_THAT(logs.at(syncLog), HasSubstr("Setup proxy for the connection: http://***@" + proxy.hostAndPort()));
    }

    TEST_F(ZylDownloaderEndToEndTest, secondRunWhileTheLockIsHeldEndsAtOnceAndChangesNothing)
    {
        shared().serve("v1");
        const Endpoint endpoint(shared());
        const std::string lockPath = (endpoint.root() / "var/lock/zyldownloader.lock").string();
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const std::size_t cdnMark = shared().cdn.accessLines().size();
        const std::size_t kovMark = shared().kov.server().requestCount();

        const auto outcome = endpoint.run();
        ::close(lock);

        EXPECT_EQ(outcome.exitCode, EWOULDBLOCK);
        EXPECT_FALSE(fs::exists(endpoint.reportPath()));
        EXPECT_THAT(endpoint.record(), IsEmpty());
        EXPECT_THAT(cdnRequestsSince(cdnMark), IsEmpty());
        EXPECT_EQ(shared().kov.server().requestCount(), kovMark);
        EXPECT_FALSE(fs::exists(endpoint.root() / "base/update/cache/vesk3repository/suite"));
    }

    // A run killed anywhere between distribution and the end of the install pass leaves a state
    // from which the next run installs the release, also one that changes content and not the
    // version (nothing on disk shows it is not installed yet); a finished run settles it.
    TEST_F(ZylDownloaderEndToEndTest, runKilledBeforeTheReleaseIsInstalledThenRerunInstallsIt)
    {
        const std::vector<std::string> holds{
            "systemctl stop", "install " + Base, "install " + Alpha, "hutctl isrunning",
        };
        shared().serve("content");
        for (const auto& hold : holds)
        {
            SCOPED_TRACE("killed at " + hold);
            const auto endpoint = endpointWithV1();
            endpoint->requestKovRefresh();
            endpoint->holdAt(hold);

            const pid_t downloader = endpoint->start();
            ASSERT_GT(downloader, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (fileLines(endpoint->heldPidFile()).empty() && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const auto heldPid = fileLines(endpoint->heldPidFile());
            ::kill(downloader, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(downloader, &status, 0), downloader);
            // The call the killed run left waiting.
            if (!heldPid.empty())
            {
                ::kill(std::stoi(heldPid.front()), SIGKILL);
            }
            ASSERT_FALSE(heldPid.empty()) << "the run never reached " << hold;
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_TRUE(fs::exists(endpoint->root() / "base/update/var/update.marker"));

            endpoint->holdAt("");
            endpoint->clearRecord();
            const auto rerun = endpoint->run();
            ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
            EXPECT_THAT(endpoint->record(), ElementsAre("install " + Base + " 1.0.0/r2 ", "install " + Alpha + " 1.0.0/r2 "));
            EXPECT_EQ(endpoint->installedVersion(Base), "PRODUCT_VERSION = 1.0.0");
            EXPECT_FALSE(fs::exists(endpoint->root() / "base/update/var/update.marker"));
            EXPECT_EQ(endpoint->report()["status"], "SUCCESS");

            endpoint->clearRecord();
            const auto settled = endpoint->run();
            ASSERT_EQ(settled.exitCode, 0) << settled.err;
            EXPECT_THAT(endpoint->record(), IsEmpty());
        }
    }
} // namespace
