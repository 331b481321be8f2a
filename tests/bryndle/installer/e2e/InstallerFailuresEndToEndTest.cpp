#include "InstallerEndToEndFixture.h"

#include "tests/support/ChallengingProxy.h"

#include <csignal>
#include <sys/resource.h>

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
            std::string printed;    // must be in the output ("" for none)
            std::string notPrinted; // must not be in the output ("" for none)
            // Refused before the console was asked anything (the pre-check, which carries
            // only the credentials file's values, may have run).
            bool consoleUntouched = false;
            // Refused before the pre-check too.
            bool precheckUntouched = false;
            std::map<std::string, std::string> environment = {};
        };
        // Asks every client for Digest credentials; the pre-check answers with
        // PROXY_CREDENTIALS, whose user name Digest quotes but does not escape.
        TestSupport::ChallengingProxy proxy;
        const auto deadUrl = "http://127.0.0.1:" + std::to_string(TestSupport::pickFreeLoopbackPort()) + "/";
        const auto policyWith = [&](const nlohmann::json& policy) {
            console_.on("POST", ChunksPath, HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy } } } } }.dump()));
        };
        const std::vector<Case> cases{
            { "no credentials file argument", [] {}, {}, 40, "ERROR: Expecting a filename as an argument but none supplied", "", true, true },
            { "credentials file missing", [] {}, { tree_ / "missing", "t", consoleUrl() }, 41, "ERROR: Cannot open credentials file", "", true, true },
            { "no URL", [&] { tree_.writeFile("credentials", "MESSAGE_RELAYS=a:1,1,A\n"); }, { credentials_, "t", consoleUrl() }, 42,
              "ERROR: Didn't find pxr url in credentials file", "", true, true },
            { "console unreachable", [&] { tree_.writeFile("credentials", "URL=" + deadUrl + "\n"); }, { credentials_, "t", consoleUrl() }, 44,
              "Attempting to connect to Tarvex Ondra" },
            { "bad command line", [] {}, { credentials_, "--products=all" }, 51, "Failed to process command line options", "", true },
            { "registration refused", [&] { console_.on("POST", "/tarvex/management/ep/register", HttpReply::withStatus(401)); },
              { credentials_, "t", consoleUrl() }, 51, "UNAUTHORIZED registration" },
            { "tenant mismatch",
              [&] {
                  console_.on("POST", "/tarvex/management/ep/install/deployment-info/2",
                              HttpReply::ok(R"({"registrationToken":"x","lumorTenantId":"other"})"));
              },
              { credentials_, "t", consoleUrl(), "--customer-token", "c", "--lumor-tenant-id=mine" }, 58,
              "Local Lumor tenant ID: mine, does not match ondra Lumor tenant ID: other. Aborting installation." },
            // Exit 54 without a message of its own: not the failure of a request.
            { "empty chunk list", [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[]})")); },
              { credentials_, "t", consoleUrl() }, 54, "", "getChunk" },
            // It would land in install/base/escape; nothing at all may be written.
            { "hostile chunk id",
              [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[{"chunkId":"../../escape"}]})")); },
              { credentials_, "t", consoleUrl() }, 54, R"(Chunk id "../../escape" is not usable as a policy file name)" },

            // Values the key=value files cannot hold. From local input: refused by the step
            // that read them, before the first request that would carry them.
            { "group with a line feed", [] {}, { credentials_, "t", consoleUrl(), "--group=a\nb" }, 51,
              "Option ondraGroup holds a line break", "", true },
            { "customer token with CR LF", [] {}, { credentials_, "t", consoleUrl(), "--customer-token", "cust-secret\r\n" }, 51,
              "Option customerToken holds a line break", "cust-secret", true },
            { "relay id with a carriage return inside",
              [&] { tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\nMESSAGE_RELAYS=127.0.0.1:9,1,re\rlay\n"); },
              { credentials_, "t", consoleUrl() }, 41, "ERROR: Credentials file: MESSAGE_RELAYS holds a line break", "", true, true },
            // From the console: refused before the first file.
            { "registration token with CR LF",
              [&] {
                  console_.on("POST", "/tarvex/management/ep/install/deployment-info/2",
                              HttpReply::ok(R"({"registrationToken":"deploy-secret\r\nPXRID=x"})"));
              },
              { credentials_, "t", consoleUrl(), "--customer-token", "c" }, 51,
              "ERROR: Refusing to write ./pxr.config: option PXRToken holds a line break", "deploy-secret" },
            { "policy relay id with a line feed",
              [&] {
                  auto policy = policy_;
                  policy["communication_managementGateways"][0]["id"] = "gw-1\nmessage_relay_address9=elsewhere";
                  policyWith(policy);
              },
              { credentials_, "t", consoleUrl() }, 51,
              "ERROR: Refusing to write ./pxr_policy.config: option message_relay_id1 holds a line break", "elsewhere" },

            // Proxy values of the environment, which requests to a proxy would carry as they
            // are: refused before anything is sent, naming the variable and not the value.
            { "proxy credentials with CR LF", [] {}, { credentials_, "t", consoleUrl() }, 51,
              "Environment variable PROXY_CREDENTIALS holds a control character", "secret-pw", true, true,
              { { "PROXY_CREDENTIALS", "user\r\nX-Injected: yes:secret-pw" }, { "https_proxy", proxy.url() } } },
            { "https_proxy with a tab", [] {}, { credentials_, "t", consoleUrl() }, 51,
              "Environment variable https_proxy holds a control character", "refused-host", true, true,
              { { "https_proxy", "http://refused-host:3128\t" } } },
            { "HTTPS_PROXY with an escape character", [] {}, { credentials_, "t", consoleUrl() }, 51,
              "Environment variable HTTPS_PROXY holds a control character", "refused-host", true, true,
              { { "HTTPS_PROXY", "http://refused-host:3128/\x1b[2J" } } },
            { "http_proxy with a delete character", [] {}, { credentials_, "t", consoleUrl() }, 51,
              "Environment variable http_proxy holds a control character", "refused-host", true, true,
              { { "http_proxy", "http://refused-host:3128\x7f" } } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.printed.empty() && c.notPrinted.empty()) << "a row must say what it shows";
            console_.clearRules();
            answerTheWholeRoad();
            console_.clearRequests();
            precheck_.clearRequests();
            clearWrittenFiles();
            tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\n");
            c.prepare();
            const auto outcome = run(c.arguments, c.environment);
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
            if (!c.printed.empty())
            {
                EXPECT_NE(outcome.out.find(c.printed), std::string::npos) << outcome.out;
            }
            if (!c.notPrinted.empty())
            {
                EXPECT_EQ(outcome.out.find(c.notPrinted), std::string::npos) << outcome.out;
                EXPECT_EQ(outcome.err.find(c.notPrinted), std::string::npos) << outcome.err;
            }
            if (c.consoleUntouched)
            {
                EXPECT_EQ(console_.requestCount(), 0u);
            }
            if (c.precheckUntouched)
            {
                EXPECT_EQ(precheck_.requestCount(), 0u);
            }
            EXPECT_EQ(writtenFiles(), std::vector<std::string>{});
            EXPECT_FALSE(consoleReceivedHeader("X-Injected"));
            for (const auto& line : proxy.headLines())
            {
                EXPECT_NE(line.rfind("X-Injected", 0), 0u) << line;
            }
            if (c.precheckUntouched)
            {
                EXPECT_EQ(proxy.requestCount(), 0u);
            }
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
            // Ids and tokens become headers and a path element of the policy requests.
            { "tenant id that adds a header",
              { HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"dev-1","tenant_id":"ten-1\r\nX-Injected: yes"})") },
              52, "FAILED jwt", 5 },
            { "device id that adds a header",
              { HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"dev-1\r\nX-Injected: yes","tenant_id":"ten-1"})") },
              52, "FAILED jwt", 5 },
            { "device id that leaves its path element",
              { HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"../../tarvex","tenant_id":"ten-1"})") }, 52, "FAILED jwt", 5 },
            { "token that adds a header",
              { HttpReply::ok(R"({"access_token":"jwt-abc\r\nX-Injected: yes","device_id":"dev-1","tenant_id":"ten-1"})") },
              52, "FAILED jwt", 5 },
            { "fifth try succeeds",
              { HttpReply::withStatus(500), HttpReply::withStatus(500), HttpReply::withStatus(500), HttpReply::withStatus(500), jwt },
              0, "Could not get authentication info", 5 },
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
            // A run without its JWT asks nothing of the policy service; what a bad reply said
            // reaches no request.
            const auto requests = console_.requests();
            EXPECT_EQ(std::any_of(requests.begin(), requests.end(), [](const auto& request) { return request.path.rfind("/pxr/v3/devices/", 0) == 0; }),
                      c.exitCode == 0);
            EXPECT_FALSE(consoleReceivedHeader("X-Injected"));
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
    // A deployment reply that cannot be read is a failed pre-registration: registration goes
    // on with the command line's token, and no log line quotes what the reply held.
    TEST_F(InstallerEndToEndTest, PreregistrationRepliesThatCannotBeRead)
    {
        const std::string cutBody = R"({"registrationToken":"deploy-secret-0123456789","products":[]})";
        HttpReply cut = HttpReply::ok(cutBody);
        cut.truncateAfter = 40; // ends inside the token
        struct Case
        {
            std::string name;
            HttpReply reply;
            std::string printed;
            std::string token; // the registration token used afterwards
        };
        const std::vector<Case> cases{
            { "cut inside the token", cut, "Deployment API call failed: PXR HTTP Error: code=", "t" },
            { "server error with a broken body", HttpReply::withStatus(500, cutBody.substr(0, 40)),
              "Json exception caught while attempting preregister: [json.exception.parse_error.101] parse error at byte ", "t" },
            // Whatever the status, a whole reply with a token is a successful pre-registration.
            { "server error with a token", HttpReply::withStatus(500, R"({"registrationToken":"deploy-500"})"), "", "deploy-500" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            console_.clearRules();
            answerTheWholeRoad();
            console_.on("POST", "/tarvex/management/ep/install/deployment-info/2", c.reply);
            console_.clearRequests();
            const auto outcome = run({ credentials_, "t", consoleUrl(), "--customer-token", "cust" });
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
            EXPECT_NE(outcome.out.find(c.printed), std::string::npos) << outcome.out;
            EXPECT_EQ(outcome.out.find("secret"), std::string::npos) << outcome.out;
            EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << outcome.err;
            const auto requests = console_.requests();
            const auto registration = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
                return request.path == "/tarvex/management/ep/register";
            });
            ASSERT_NE(registration, requests.end());
            // Identity and password are still empty: "::" and the token.
            EXPECT_EQ(registration->header("Authorization"), "Basic " + base64("::" + c.token));
            EXPECT_NE(tree_.readFile("work/pxr.config").find("PXRToken=" + c.token + "\n"), std::string::npos);
        }
    }

    // A failed write of pxr.config (here a disk with no room) leaves the endpoint registered:
    // the run says so instead of reporting a deregistration.
    TEST_F(InstallerEndToEndTest, DeregistrationThatCannotWriteItsConfigurationFails)
    {
        const std::string registered = "PXRID=endpoint-1\nPXRPassword=endpoint-secret\njwt_token=jwt-abc\n";
        tree_.writeFile("install/base/etc/pxr.config", registered);
        tree_.writeFile("install/base/pxr/config/a.json", "{}");
        const auto outcome = run({ credentials_, "--deregister" }, {}, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit noRoom{ 0, 0 };
            ::setrlimit(RLIMIT_FSIZE, &noRoom);
        });
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.exitCode, 51) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("Could not mark the endpoint for re-registration: "), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("FAILED deregistration"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("Successfully deregistered"), std::string::npos) << outcome.out;
        EXPECT_EQ(tree_.readFile("install/base/etc/pxr.config"), registered);
        EXPECT_TRUE(fs::exists(tree_ / "install/base/pxr/config/a.json"));
    }

    // The files of a run are replaced together: a run that cannot write one of them (here the
    // update configuration, on a disk that takes no larger file) leaves the set of the run
    // before it whole, not a mix of old and new.
    TEST_F(InstallerEndToEndTest, OutputFilesAreReplacedAsASet)
    {
        auto outcome = run({ credentials_, "t", consoleUrl() });
        ASSERT_TRUE(outcome.exited);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
        std::map<std::string, std::string> before;
        for (const auto& file : writtenFiles())
        {
            before[file] = tree_.readFile(file);
        }
        ASSERT_EQ(before.count("install/base/pxr/policy/chunk-1"), 1u);
        ASSERT_EQ(before.count("work/installer/uc_certs.crt"), 1u);

        // A second run with another policy and JWT, on a disk that takes files up to the size
        // of its chunk file: the chunk and certificate files fit, the update configuration
        // does not.
        auto policy = policy_;
        policy["updating_features"] = { "CORE", "EXTRA" };
        const auto chunk = policy.dump();
        ASSERT_GT(before.at("work/update_config.json").size(), chunk.size() + 64);
        console_.on("POST", ChunksPath, HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy } } } } }.dump()));
        console_.on("POST", JwtPath, HttpReply::ok(R"({"access_token":"jwt-second","device_id":"dev-1","tenant_id":"ten-1"})"));
        const rlim_t room = chunk.size();
        outcome = run({ credentials_, "t", consoleUrl() }, {}, [room] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{ room, room };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.exitCode, 53) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("ERROR: Failed to write to update config from translated WQM/PXR Policy"), std::string::npos)
            << outcome.out;
        std::map<std::string, std::string> after;
        for (const auto& file : writtenFiles())
        {
            after[file] = tree_.readFile(file);
        }
        EXPECT_EQ(after, before);
    }

    // A run killed while staging its files leaves staging files beside the targets; the next
    // run removes them before anything else, whether it gets as far as writing files or not.
    // Only staging files of the run's targets go, and a link among them goes, not what it
    // points to.
    TEST_F(InstallerEndToEndTest, StagedLeftoversOfAKilledRunAreRemovedByTheNextRun)
    {
        const std::vector<std::string> leftovers{ "work/.update_config.json~staged", "work/.pxr.config~staged",
                                                  "work/.pxrPolicy.config~staged",   "work/.pxr_policy.config~staged",
                                                  "work/installer/.uc_certs.crt~staged", "install/base/pxr/policy/.chunk-1~staged",
                                                  "install/base/pxr/policy/.chunk-0~staged" };
        const std::vector<std::string> others{ "work/.notes~staged", "work/installer/notes", "install/base/pxr/policy/.chunk-dir~staged/x" };
        struct Case
        {
            std::string name;
            std::function<void()> prepare;
            int exitCode;
        };
        const std::vector<Case> cases{
            { "a run that writes its files", [] {}, 0 },
            { "a run that ends before it writes anything",
              [&] { console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::withStatus(503)); }, 54 },
        };
        tree_.writeFile("outside", "not the run's");
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            console_.clearRules();
            answerTheWholeRoad();
            clearWrittenFiles();
            for (const auto& leftover : leftovers)
            {
                tree_.writeFile(leftover, "half written");
            }
            fs::remove(tree_ / "work/.pxr.config~staged");
            fs::create_symlink(tree_ / "outside", tree_ / "work/.pxr.config~staged");
            for (const auto& other : others)
            {
                tree_.writeFile(other, "kept");
            }
            c.prepare();
            const auto outcome = run({ credentials_, "t", consoleUrl() });
            ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out << outcome.err;
            for (const auto& leftover : leftovers)
            {
                EXPECT_FALSE(fs::exists(fs::symlink_status(tree_ / leftover))) << leftover;
            }
            for (const auto& other : others)
            {
                EXPECT_EQ(tree_.readFile(other), "kept") << other;
            }
            EXPECT_EQ(tree_.readFile("outside"), "not the run's");
        }
    }

    // A target that cannot be replaced (here a directory in the way) ends the run with an
    // error that names it.
    TEST_F(InstallerEndToEndTest, ATargetThatCannotBeReplacedIsNamed)
    {
        tree_.writeFile("work/pxr.config/inside", "kept");
        const auto outcome = run({ credentials_, "t", consoleUrl() });
        ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.exitCode, 51) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("ERROR: Could not replace ./pxr.config: "), std::string::npos) << outcome.out << outcome.err;
        EXPECT_EQ(tree_.readFile("work/pxr.config/inside"), "kept");
        for (const auto& file : writtenFiles())
        {
            EXPECT_EQ(file.find("~staged"), std::string::npos) << file;
        }
    }
} // namespace
