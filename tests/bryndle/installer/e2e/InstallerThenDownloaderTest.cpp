// The update_config.json that the installer writes is the document the downloader runs on: the
// installer registers with the loopback console, whose policy names a loopback update site (the
// Kov service and nginx as the CDN), and the built ZylDownloader then installs the site's
// products from what the installer wrote. The downloader trusts only the system CA bundle, so it
// runs in a private mount namespace where the test CA covers that bundle.
#include "InstallerEndToEndFixture.h"

#include "tests/support/NginxServer.h"
#include "tests/support/SystemCaBundleOverride.h"
#include "tests/support/kov/KovTestService.h"
#include "tests/support/updatesite/UpdateSite.h"

#include <fstream>

namespace
{
    using namespace InstallerEndToEnd;
    using nlohmann::json;

    std::string withoutScheme(const std::string& url)
    {
        const std::string scheme = "https://";
        return url.rfind(scheme, 0) == 0 ? url.substr(scheme.size()) : url;
    }

    void writeExecutable(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << text;
        fs::permissions(path, fs::perms(0755));
    }

    class InstallerThenDownloaderTest : public InstallerEndToEndTest
    {
    protected:
        void SetUp() override
        {
            const auto unavailable = TestSupport::systemCaBundleOverrideUnavailable(TestSupport::TestPki::shared().caPath());
            if (!unavailable.empty())
            {
                GTEST_SKIP() << unavailable;
            }
            InstallerEndToEndTest::SetUp();
        }

        // The console hands out the site's tenant and device, and a policy naming the site.
        void answerWithTheSite(const TestSupport::UpdateSite& site, const std::string& kovUrl, const std::string& cdnUrl)
        {
            console_.on("POST", JwtPath,
                        HttpReply::ok(json{ { "access_token", "jwt-abc" },
                                            { "device_id", site.deviceId() },
                                            { "tenant_id", site.tenantId() },
                                            { "expires_in", 3600 } }
                                          .dump()));
            const json policy{
                { "serverNames_vesk3", { { "kov", withoutScheme(kovUrl) }, { "contentServers", { withoutScheme(cdnUrl) } } } },
                { "updating_cloudSubscriptions", { { { "rigidName", "Wendra-Base" }, { "tag", "RECOMMENDED" }, { "id", "sub-base" } } } },
                { "updating_features", { "CORE", "ALPHA", "BETA" } },
            };
            const std::string policyPath = "/pxr/v3/devices/" + site.deviceId() + "/policy";
            console_.on("POST", policyPath, HttpReply::ok(R"({"chunks":[{"chunkId":"chunk-1"}]})"));
            console_.on("POST", policyPath + "/chunks",
                        HttpReply::ok(json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy } } } } }.dump()));
        }

        // The downloader on the installer's update_config.json, with stand-ins for the service
        // control programs.
        TestSupport::ChildOutcome runDownloader(const TestSupport::UpdateSite& site)
        {
            writeExecutable(tree_ / "standins/systemctl", "#!/bin/sh\nexit 0\n");
            writeExecutable(tree_ / "install/base/bin/hutctl", "#!/bin/sh\nexit 0\n");
            fs::create_directories(tree_ / "reports");
            const std::string program = ZYLDOWNLOADER_PROGRAM;
            const std::string config = work("update_config.json");
            const std::string report = tree_ / "reports/update_report.json";
            return TestSupport::runInChild(
                [&] {
                    TestSupport::overrideSystemCaBundle(site.caBundle());
                    if (::chdir(work("").c_str()) != 0)
                    {
                        return 126;
                    }
                    ::clearenv();
                    ::setenv("PATH", (tree_.str() + "/standins:/usr/bin:/bin").c_str(), 1);
                    ::setenv("TARVEX_INSTALL", (tree_ / "install").c_str(), 1);
                    ::setenv("TARVEX_TEMP_DIRECTORY", (tree_ / "tmp").c_str(), 1);
                    char* const argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>(config.c_str()),
                                           const_cast<char*>(report.c_str()), nullptr };
                    ::execv(program.c_str(), argv);
                    return 127;
                },
                TestSupport::ChildOptions{ true, std::chrono::minutes(2) });
        }
    };

    TEST_F(InstallerThenDownloaderTest, TheDownloaderInstallsFromTheUpdateConfigurationTheInstallerWrote)
    {
        const auto& pki = TestSupport::TestPki::shared();
        const TestSupport::TempDir siteDir("installer-site");
        const TestSupport::NginxServer cdn(
            TestSupport::NginxOptions{ pki.serverChainPath(), pki.serverKeyPath(), siteDir / "site/repository", true });
        TestSupport::KovTestService kov;
        const TestSupport::UpdateSite site(
            siteDir / "site", TestSupport::UpdateSiteOptions{ pki.dir(), cdn.baseUrl(), kov.baseUrl(), {}, 160, false, nullptr });
        kov.respond(site.tenantId(), site.deviceId(), json{ { "body", site.release("v1").kovBody } });
        fs::copy(site.installRootTemplate(), tree_ / "install", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        answerWithTheSite(site, kov.baseUrl(), cdn.baseUrl());

        const auto installer = run({ credentials_, "t", consoleUrl() });
        ASSERT_TRUE(installer.exited);
        ASSERT_EQ(installer.exitCode, 0) << installer.out << installer.err;

        const auto downloader = runDownloader(site);
        ASSERT_TRUE(downloader.exited) << downloader.err;
        EXPECT_EQ(downloader.exitCode, 0) << downloader.out << downloader.err;
        const auto report = json::parse(tree_.readFile("reports/update_report.json"), nullptr, false);
        EXPECT_EQ(report.value("status", ""), "SUCCESS") << report.dump(2);
        // The update service was asked for the tenant and device that registration obtained,
        // with the console's JWT.
        const auto kovRequests = kov.server().requests();
        ASSERT_FALSE(kovRequests.empty());
        EXPECT_EQ(kovRequests.front().path, "/v3/" + site.tenantId() + "/" + site.deviceId());
        EXPECT_EQ(kovRequests.front().header("Authorization"), "Bearer jwt-abc");
        // Each product's installer ran.
        const auto record = tree_.readFile("install/install-record.log");
        for (const std::string line : { "Wendra-Base-component", "Wendra-Plugin-Alpha", "Wendra-Plugin-Beta" })
        {
            EXPECT_NE(record.find("install " + line + " 1.0.0"), std::string::npos) << record;
        }
    }
} // namespace
