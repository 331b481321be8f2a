#include "InstallerEndToEndFixture.h"

namespace
{
    using namespace InstallerEndToEnd;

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

    // A console or metadata service that streams without end: each request fails at once on
    // the reply's size, as any transport failure does, and the installer stays small.
    TEST_F(InstallerEndToEndTest, EndlessRepliesEndQuicklyAndKeepTheInstallerSmall)
    {
        const auto registrationBody = [this] {
            for (const auto& request : console_.requests())
            {
                if (request.path == "/tarvex/management/ep/register")
                {
                    return request.body;
                }
            }
            return std::string("<none>");
        };
        struct Case
        {
            std::string name;
            std::function<void()> prepare;
            int exitCode;
            std::string printed;
            bool instanceInStatus; // the registration's status document names the cloud instance
        };
        const std::vector<Case> cases{
            // The failed check leaves the direct way, on which the rest of the road works.
            { "connectivity check", [&] { console_.on("GET", "/pxr/v3", HttpReply::endless()); }, 0,
              "evaluateConnectionMethods: Cannot connect to Tarvex Ondra", true },
            { "cloud metadata", [&] { cloud_.on("PUT", "/latest/api/token", HttpReply::endless()); }, 0,
              "Successfully verified connection to Tarvex Ondra", false },
            { "registration", [&] { console_.on("POST", "/tarvex/management/ep/register", HttpReply::endless()); }, 51,
              "Connection error during registration: Maximum file size exceeded: ", true },
            { "policy", [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::endless()); }, 54,
              "ERROR: getChunkIds for install failed: Maximum file size exceeded: ", true },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            console_.clearRules();
            console_.clearRequests();
            answerTheWholeRoad();
            cloud_.clearRules();
            cloud_.on("PUT", "/latest/api/token", HttpReply::ok("token-1"));
            cloud_.on("GET", "/latest/dynamic/instance-identity/document", HttpReply::ok(InstanceIdentity));
            c.prepare();
            const auto started = std::chrono::steady_clock::now();
            const auto outcome = run({ credentials_, "t", consoleUrl() });
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
            EXPECT_NE(outcome.out.find(c.printed), std::string::npos) << outcome.out;
            EXPECT_EQ(registrationBody().find("<instanceId>i-0e2e</instanceId>") != std::string::npos, c.instanceInStatus);
            // Near the installer's usual size (the sanitizers double it); the stream would have
            // taken it past half a GiB.
            EXPECT_LT(outcome.maxResidentKiB, 200 * 1024);
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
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
