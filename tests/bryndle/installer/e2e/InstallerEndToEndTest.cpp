#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using TestSupport::HttpReply;

    std::string base64(const std::string& text)
    {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < text.size(); i += 3)
        {
            const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                               static_cast<unsigned char>(text[i + 2]);
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63] };
        }
        if (i + 1 == text.size())
        {
            const unsigned n = static_cast<unsigned char>(text[i]) << 16;
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '=' };
        }
        else if (i + 2 == text.size())
        {
            const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '=' };
        }
        return out;
    }

    nlohmann::json consolePolicy()
    {
        return {
            { "serverNames_vesk3", { { "kov", "127.0.0.1:9" }, { "contentServers", { "https://127.0.0.1:9" } } } },
            { "updating_cloudSubscriptions", { { { "rigidName", "Wendra-Base" }, { "tag", "RECOMMENDED" }, { "id", "sub-base" } } } },
            { "updating_features", { "CORE" } },
            { "updating_updateCache_intermediateCertificates", { { { "cert", "-----BEGIN CERTIFICATE-----&#13;\nMIIB\n-----END CERTIFICATE-----" } } } },
        };
    }

    mode_t modeOf(const std::string& path)
    {
        struct stat status{};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // The installer copied with its certificate into a temporary tree, and a loopback console.
    class InstallerEndToEndTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            fs::create_directories(tree_ / "bin");
            fs::create_directories(tree_ / "work");
            fs::create_directories(tree_ / "install/base/etc");
            fs::create_directories(tree_ / "tmp");
            fs::copy_file(INSTALLER_PROGRAM, tree_ / "bin/installer");
            fs::copy_file(TestSupport::TestPki::shared().caPath(), tree_ / "pxr_rootca.crt");
            answerTheWholeRoad();
            credentials_ = tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\n");
        }

        std::string consoleUrl() const { return console_.url("/tarvex/management/ep"); }

        void answerTheWholeRoad()
        {
            console_.on("GET", "/", HttpReply::ok("console"));
            console_.on("GET", "/pxr/v3", HttpReply::ok("{}"));
            console_.on("POST", "/tarvex/management/ep/install/deployment-info/2",
                        HttpReply::ok(R"({"registrationToken":"deploy-token","products":[]})"));
            console_.on("POST", "/tarvex/management/ep/register", HttpReply::ok(base64("endpoint-1:endpoint-secret")));
            console_.on("POST", "/tarvex/management/ep/authenticate/endpoint/endpoint-1/role/endpoint",
                        HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"dev-1","tenant_id":"ten-1","expires_in":3600})"));
            console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[{"chunkId":"chunk-1"}]})"));
            console_.on("POST", "/pxr/v3/devices/dev-1/policy/chunks",
                        HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", consolePolicy() } } } } }.dump()));
        }

        TestSupport::ChildOutcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extraEnvironment = {})
        {
            const auto program = tree_ / "bin/installer";
            const auto work = tree_ / "work";
            std::map<std::string, std::string> environment{
                { "PATH", "/usr/bin:/bin" },
                { "TARVEX_INSTALL", tree_ / "install" },
                { "TARVEX_TEMP_DIRECTORY", tree_ / "tmp" },
                { "HOME", tree_.str() },
            };
            for (const auto& [key, value] : extraEnvironment)
            {
                environment[key] = value;
            }
            return TestSupport::runInChild(
                [&] {
                    if (::chdir(work.c_str()) != 0)
                    {
                        return 126;
                    }
                    ::clearenv();
                    for (const auto& [key, value] : environment)
                    {
                        ::setenv(key.c_str(), value.c_str(), 1);
                    }
                    std::vector<std::string> all{ program };
                    all.insert(all.end(), arguments.begin(), arguments.end());
                    std::vector<char*> argv;
                    for (auto& argument : all)
                    {
                        argv.push_back(argument.data());
                    }
                    argv.push_back(nullptr);
                    ::execv(program.c_str(), argv.data());
                    return 127;
                },
                TestSupport::ChildOptions{ true, std::chrono::milliseconds(120000) });
        }

        std::string work(const std::string& name) const { return tree_ / ("work/" + name); }

        TestSupport::TempDir tree_{ "installer-e2e" };
        TestSupport::HttpsTestServer console_;
        // The pre-check trusts the system's CA store only, so its URL is plain HTTP here.
        TestSupport::HttpTestServer precheck_;
        std::string credentials_;
    };

    TEST_F(InstallerEndToEndTest, RegistersFetchesThePolicyAndWritesItsFiles)
    {
        const auto outcome = run({ credentials_, "reg-token", consoleUrl(), "--customer-token", "cust-token", "--products", "all" });
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

        const auto settings = nlohmann::json::parse(tree_.readFile("work/update_config.json"));
        EXPECT_EQ(settings["JWToken"], "jwt-abc");
        EXPECT_EQ(settings["tenantId"], "ten-1");
        EXPECT_EQ(settings["deviceId"], "dev-1");
        EXPECT_EQ(settings["updateCacheCertPath"], work("installer/uc_certs.crt"));
        for (const std::string file : { "update_config.json", "pxr.config", "pxrPolicy.config", "pxr_policy.config" })
        {
            EXPECT_EQ(modeOf(work(file)), 0600u) << file;
        }
        EXPECT_EQ(tree_.readFile("install/base/pxr/policy/chunk-1"), consolePolicy().dump());
        const auto pxrConfig = tree_.readFile("work/pxr.config");
        EXPECT_NE(pxrConfig.find("PXRToken=deploy-token\n"), std::string::npos) << pxrConfig;
        EXPECT_EQ(pxrConfig.find("endpoint-secret"), std::string::npos) << pxrConfig;
        EXPECT_EQ(pxrConfig.find("jwt-abc"), std::string::npos) << pxrConfig;
        const auto policyConfig = tree_.readFile("work/pxrPolicy.config");
        EXPECT_NE(policyConfig.find("PXRPassword=endpoint-secret\n"), std::string::npos) << policyConfig;
        EXPECT_NE(policyConfig.find("jwt_token=jwt-abc\n"), std::string::npos) << policyConfig;
        EXPECT_EQ(tree_.readFile("tmp/registration_comms_check.ini"),
                  "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n");
        // Nothing secret on the console.
        for (const std::string secret : { "endpoint-secret", "jwt-abc", "deploy-token", "cust-token" })
        {
            EXPECT_EQ(outcome.out.find(secret), std::string::npos) << secret;
        }
    }

    TEST_F(InstallerEndToEndTest, FailureTable)
    {
        struct Case
        {
            std::string name;
            std::function<void()> prepare;
            std::vector<std::string> arguments;
            int exitCode;
            std::string printed;
        };
        const auto deadUrl = "http://127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort()) + "/";
        const std::vector<Case> cases{
            { "no credentials file argument", [] {}, {}, 40, "ERROR: Expecting a filename as an argument but none supplied" },
            { "credentials file missing", [] {}, { tree_ / "missing", "t", consoleUrl() }, 41, "ERROR: Cannot open credentials file" },
            { "no URL", [&] { tree_.writeFile("credentials", "MESSAGE_RELAYS=a:1,1,A\n"); }, { credentials_, "t", consoleUrl() }, 42,
              "ERROR: Didn't find pxr url in credentials file" },
            { "console unreachable", [&] { tree_.writeFile("credentials", "URL=" + deadUrl + "\n"); }, { credentials_, "t", consoleUrl() }, 44,
              "Attempting to connect to Tarvex Ondra" },
            { "bad command line", [] {}, { credentials_, "--products=all" }, 51, "Failed to process command line options" },
            { "registration refused", [&] { console_.on("POST", "/tarvex/management/ep/register", HttpReply::withStatus(401)); },
              { credentials_, "t", consoleUrl() }, 51, "UNAUTHORIZED registration" },
            { "tenant mismatch",
              [&] {
                  console_.on("POST", "/tarvex/management/ep/install/deployment-info/2",
                              HttpReply::ok(R"({"registrationToken":"x","lumorTenantId":"other"})"));
              },
              { credentials_, "t", consoleUrl(), "--customer-token", "c", "--lumor-tenant-id=mine" }, 58,
              "Local Lumor tenant ID: mine, does not match ondra Lumor tenant ID: other. Aborting installation." },
            { "empty chunk list", [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[]})")); },
              { credentials_, "t", consoleUrl() }, 54, "" },
            { "hostile chunk id",
              [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[{"chunkId":"../../escape"}]})")); },
              { credentials_, "t", consoleUrl() }, 54, "" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            console_.clearRules();
            answerTheWholeRoad();
            tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\n");
            c.prepare();
            const auto outcome = run(c.arguments);
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
            EXPECT_NE(outcome.out.find(c.printed), std::string::npos) << outcome.out;
            EXPECT_FALSE(fs::exists(work("update_config.json")));
            EXPECT_FALSE(fs::exists(tree_ / "install/escape"));
        }
    }

    TEST_F(InstallerEndToEndTest, DeregistrationEndsTheRun)
    {
        tree_.writeFile("install/base/etc/pxr.config", "PXRID=endpoint-1\n");
        const auto outcome = run({ credentials_, "--deregister" });
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        EXPECT_NE(tree_.readFile("install/base/etc/pxr.config").find("reregister"), std::string::npos);
        EXPECT_FALSE(fs::exists(work("update_config.json")));
    }

    TEST_F(InstallerEndToEndTest, RegistersThroughAProxy)
    {
        TestSupport::TinyproxyServer proxy(TestSupport::TinyproxyOptions{ "pu", "pp" });
        const auto outcome = run({ credentials_, "t", consoleUrl() },
                                 { { "https_proxy", "http://pu:pp@" + proxy.hostAndPort() } });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.out.find("pp@"), std::string::npos) << outcome.out;
        const auto settings = nlohmann::json::parse(tree_.readFile("work/update_config.json"));
        EXPECT_EQ(settings["proxy"]["url"], "http://" + proxy.hostAndPort());
        EXPECT_EQ(settings["proxy"]["credential"]["username"], "pu");
        EXPECT_NE(tree_.readFile("tmp/registration_comms_check.ini").find("usedProxy = true"), std::string::npos);
    }
} // namespace
