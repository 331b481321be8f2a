#include "Common/ProxyUtils/ProxyUtils.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/UpdateConfigProtobufReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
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

    const std::string PolicyProxyUser = "policy-user";
    const std::string PolicyProxyPassword = "policy-secret";

    // A policy with the base subscription, features, the update service and CDN, a gateway
    // (update cache and message relay), a proxy and update-cache certificates. Every host is
    // a loopback address that nothing listens on: the installer only passes them on.
    nlohmann::json consolePolicy()
    {
        return {
            { "serverNames_vesk3", { { "kov", "127.0.0.1:9" }, { "contentServers", { "https://127.0.0.1:9" } } } },
            { "updating_cloudSubscriptions", { { { "rigidName", "Wendra-Base" }, { "tag", "RECOMMENDED" }, { "id", "sub-base" } } } },
            { "updating_features", { "CORE" } },
            { "updating_updateCache_intermediateCertificates", { { { "cert", "-----BEGIN CERTIFICATE-----&#13;\nMIIB\n-----END CERTIFICATE-----" } } } },
            { "proxy",
              { { "url", "http://127.0.0.2:3128" },
                { "credentials", Common::ProxyUtils::obfuscateProxyCreds(PolicyProxyUser, PolicyProxyPassword) } } },
            { "communication_managementGateways", { { { "hostname", "127.0.0.3" }, { "id", "gw-1" }, { "uc_port", 8191 }, { "mr_port", 8190 } } } },
        };
    }

    // What a cloud instance's metadata service tells about the instance.
    const std::string InstanceIdentity = R"({"region":"eu-west-1","accountId":"123456789012","instanceId":"i-0e2e"})";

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
            // A fresh installation root: nothing of the product is installed yet.
            fs::create_directories(tree_ / "install");
            fs::create_directories(tree_ / "tmp");
            fs::copy_file(INSTALLER_PROGRAM, tree_ / "bin/installer");
            fs::copy_file(TestSupport::TestPki::shared().caPath(), tree_ / "pxr_rootca.crt");
            answerTheWholeRoad();
            credentials_ = tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\n");
            cloud_.on("PUT", "/latest/api/token", HttpReply::ok("token-1"));
            cloud_.on("GET", "/latest/dynamic/instance-identity/document", HttpReply::ok(InstanceIdentity));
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
                        HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy_ } } } } }.dump()));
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
                { "TARVEX_CLOUD_METADATA_HOST", "127.0.0.1:" + std::to_string(cloud_.port()) },
                // Test builds only: the pauses between repeated console requests.
                { "TARVEX_TEST_RETRY_PAUSE_MS", "20" },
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

        std::size_t requestsTo(const std::string& path) const
        {
            std::size_t count = 0;
            for (const auto& request : console_.requests())
            {
                count += request.path == path ? 1 : 0;
            }
            return count;
        }

        static constexpr const char* JwtPath = "/tarvex/management/ep/authenticate/endpoint/endpoint-1/role/endpoint";
        static constexpr const char* ChunksPath = "/pxr/v3/devices/dev-1/policy/chunks";

        TestSupport::TempDir tree_{ "installer-e2e" };
        // Made once: its proxy credentials are obfuscated with a fresh nonce each time.
        const nlohmann::json policy_ = consolePolicy();
        TestSupport::HttpsTestServer console_;
        // The pre-check trusts the system's CA store only, so its URL is plain HTTP here.
        TestSupport::HttpTestServer precheck_;
        // Every cloud provider's metadata service; it answers as an AWS instance.
        TestSupport::HttpTestServer cloud_;
        std::string credentials_;
    };

    TEST_F(InstallerEndToEndTest, RegistersFetchesThePolicyAndWritesItsFiles)
    {
        const auto outcome = run({ credentials_, "reg-token", consoleUrl(), "--customer-token", "cust-token", "--products", "all" });
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

        // The document the downloader reads, as protobuf's own parser sees it.
        const auto reading = TestSupport::readUpdateConfigWithProtobuf(work("update_config.json"));
        auto settings = reading.message;
        EXPECT_EQ(settings["JWToken"], "jwt-abc");
        EXPECT_EQ(settings["tenantId"], "ten-1");
        EXPECT_EQ(settings["deviceId"], "dev-1");
        EXPECT_EQ(settings["updateCacheCertPath"], work("installer/uc_certs.crt"));
        EXPECT_EQ(settings["primarySubscription"]["rigidName"], "Wendra-Base") << settings.dump(2);
        EXPECT_EQ(settings["features"], nlohmann::json::array({ "CORE" }));
        EXPECT_EQ(settings["proxy"]["url"], "http://127.0.0.2:3128");
        EXPECT_EQ(settings["proxy"]["credential"]["username"], PolicyProxyUser);
        EXPECT_EQ(settings["updateCache"], nlohmann::json::array({ "127.0.0.3:8191" }));
        EXPECT_EQ(settings["messageRelay"], nlohmann::json::array({ "127.0.0.3:8190" }));
        EXPECT_EQ(tree_.readFile("work/installer/uc_certs.crt"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");
        EXPECT_EQ(tree_.readFile("work/pxr_policy.config"),
                  "message_relay_address1=127.0.0.3\nmessage_relay_id1=gw-1\nmessage_relay_port1=8190\nmessage_relay_priority1=1\n");
        // The registration's status document carries what the (loopback) metadata service said.
        const auto registrations = console_.requests();
        const auto registration = std::find_if(registrations.begin(), registrations.end(), [](const auto& request) {
            return request.path == "/tarvex/management/ep/register";
        });
        ASSERT_NE(registration, registrations.end());
        EXPECT_NE(registration->body.find("<instanceId>i-0e2e</instanceId>"), std::string::npos) << registration->body;
        for (const std::string file : { "update_config.json", "pxr.config", "pxrPolicy.config", "pxr_policy.config" })
        {
            EXPECT_EQ(modeOf(work(file)), 0600u) << file;
        }
        EXPECT_EQ(tree_.readFile("install/base/pxr/policy/chunk-1"), policy_.dump());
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
        for (const std::string secret : { "endpoint-secret", "jwt-abc", "deploy-token", "cust-token", PolicyProxyPassword.c_str() })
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

    TEST_F(InstallerEndToEndTest, RegistersThroughAMessageRelay)
    {
        TestSupport::TinyproxyServer relay;
        const auto relayEntry = relay.hostAndPort() + ",1,relay-1";
        tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\nMESSAGE_RELAYS=" + relayEntry + "\n");
        const auto outcome = run({ credentials_, "t", consoleUrl(), "--message-relay", relayEntry });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;

        EXPECT_NE(outcome.out.find("Successfully verified connection to Tarvex Ondra via Message Relay: " + relay.hostAndPort()),
                  std::string::npos)
            << outcome.out;
        // The pre-check's GET and the tunnels of the console requests all went through it.
        const auto lines = relay.requestLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind("GET " + precheck_.url("/"), 0) == 0; }))
            << relay.log();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.rfind("CONNECT 127.0.0.1:" + std::to_string(console_.port()), 0) == 0;
        })) << relay.log();

        EXPECT_EQ(tree_.readFile("tmp/registration_comms_check.ini"),
                  "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = true\nproxyOrMessageRelayURL = " +
                      relay.hostAndPort() + "\n");
        const auto settings = nlohmann::json::parse(tree_.readFile("work/update_config.json"));
        EXPECT_EQ(settings["proxy"]["url"], relay.hostAndPort());
        // The credentials file's relay first, then the policy's gateway.
        EXPECT_EQ(settings["messageRelay"], nlohmann::json::array({ relay.hostAndPort(), "127.0.0.3:8190" }));
        const auto relayOptions = tree_.readFile("work/pxr_policy.config");
        EXPECT_NE(relayOptions.find("message_relay_address1=127.0.0.1\nmessage_relay_address2=127.0.0.3\n"), std::string::npos)
            << relayOptions;
        EXPECT_NE(relayOptions.find("message_relay_id1=relay-1\n"), std::string::npos) << relayOptions;
        EXPECT_NE(tree_.readFile("work/pxr.config").find("pxrConnectedProxy=" + relay.hostAndPort() + "\n"), std::string::npos);
    }

    // The JWT is asked for at most five times; the last answer decides the text and the code.
    TEST_F(InstallerEndToEndTest, JwtRequests)
    {
        const HttpReply jwt =
            HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"dev-1","tenant_id":"ten-1","expires_in":3600})");
        struct Case
        {
            std::string name;
            std::vector<HttpReply> replies;
            int exitCode;
            std::string printed;
            std::size_t requests;
        };
        const std::vector<Case> cases{
            { "refused", { HttpReply::withStatus(401) }, 52, "UNAUTHORIZED jwt", 5 },
            { "server error", { HttpReply::withStatus(500) }, 52, "FAILED jwt", 5 },
            { "refused, then an error", { HttpReply::withStatus(401), HttpReply::withStatus(401), HttpReply::withStatus(401),
                                          HttpReply::withStatus(401), HttpReply::withStatus(503) }, 52, "FAILED jwt", 5 },
            { "reply without a token", { HttpReply::ok(R"({"device_id":"dev-1","tenant_id":"ten-1"})") }, 52, "FAILED jwt", 5 },
            { "fifth try succeeds",
              { HttpReply::withStatus(500), HttpReply::withStatus(500), HttpReply::withStatus(500), HttpReply::withStatus(500), jwt },
              0, "", 5 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            console_.clearRules();
            answerTheWholeRoad();
            console_.on("POST", JwtPath, c.replies);
            console_.clearRequests();
            const auto outcome = run({ credentials_, "t", consoleUrl() });
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
            EXPECT_NE(outcome.out.find(c.printed), std::string::npos) << outcome.out;
            EXPECT_EQ(requestsTo(JwtPath), c.requests);
            EXPECT_EQ(fs::exists(work("update_config.json")), c.exitCode == 0);
            fs::remove(work("update_config.json"));
        }
    }

    TEST_F(InstallerEndToEndTest, PolicyChunksAreAskedAgainUntilTheDeadline)
    {
        // Two failures, then the chunks: the run goes on with the same ids.
        console_.on("POST", ChunksPath,
                    { HttpReply::withStatus(503), HttpReply::withStatus(503),
                      HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy_ } } } } }.dump()) });
        auto outcome = run({ credentials_, "t", consoleUrl() });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        EXPECT_EQ(requestsTo(ChunksPath), 3u);
        EXPECT_EQ(requestsTo("/pxr/v3/devices/dev-1/policy"), 1u);
        for (const auto& request : console_.requests())
        {
            if (request.path == ChunksPath)
            {
                EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{ { "chunkIds", { "chunk-1" } } }));
            }
        }
        std::size_t announced = 0;
        for (auto at = outcome.out.find("Response instructed a re-request of chunk ids"); at != std::string::npos;
             at = outcome.out.find("Response instructed a re-request of chunk ids", at + 1))
        {
            ++announced;
        }
        EXPECT_EQ(announced, 2u) << outcome.out;

        // Chunks that never come: the run gives up once the (here shortened) deadline passed.
        fs::remove(work("update_config.json"));
        console_.on("POST", ChunksPath, HttpReply::withStatus(503));
        console_.clearRequests();
        const auto started = std::chrono::steady_clock::now();
        outcome = run({ credentials_, "t", consoleUrl() }, { { "TARVEX_TEST_CHUNK_DEADLINE_MS", "600" } });
        ASSERT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 54) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("ERROR: getChunks failed: "), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("Request to getPolicyChunks Failed: "), std::string::npos) << outcome.out;
        EXPECT_GT(requestsTo(ChunksPath), 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
        EXPECT_FALSE(fs::exists(work("update_config.json")));
    }
} // namespace
