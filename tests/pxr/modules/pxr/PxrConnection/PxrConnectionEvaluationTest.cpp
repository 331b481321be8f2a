/*
 * Tests how the connection chooses a route to the console. It covers the candidate lists, the
 * order in which relays, proxies, the install-time proxy, direct and the stored method are tried,
 * what gets logged and persisted, and how the connectivity check handles non-200 and endless
 * answers. EvaluationFixture extends ConsoleFixture with a scoped install root for the proxy
 * files, a loopback port used as a target that refuses connections, and a console whose check
 * answer carries a cookie. Tests read back the persisted method and compare the INFO lines from
 * the PxrConnection logger against the expected sequence of evaluation steps.
 */
#include "ConsoleFixture.h"

#include "Common/ApplicationConfigurationImpl/ApplicationPathManager.h"
#include "Common/ProxyUtils/CurrentProxy.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/TinyproxyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace TestSupport;
using Common::PXR::ConnectionMethod;
using Common::PXR::MessageRelay;
using Common::PXR::Proxy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
    // Threshold used by infoLines: records from the connection logger at INFO or above count as
    // one step of the evaluation trace.
    constexpr auto Info = log4cplus::INFO_LOG_LEVEL;

    std::string loopbackPort(int port) { return std::to_string(port); }

    // An installation root with the folders the current proxy file needs.
    struct EvaluationFixture : ConsoleFixture
    {
        ScopedInstallRoot root;
        // Used as a target that is expected to refuse connections, so any relay, proxy or direct
        // URL aimed at it fails.
        int closedPort = pickFreeLoopbackPort();

        EvaluationFixture()
        {
            // The proxy files the tests read and write live under this root, so their directories
            // are created before any evaluation runs.
            std::filesystem::create_directories(root.str() + "/base/etc");
            std::filesystem::create_directories(root.str() + "/tmp");
            // Default check answer is 200 with a cookie, so a successful route leaves check=1 in
            // the cookie store, as the relay test asserts.
            console.on("GET", "/pxr/v3", withCookie(HttpReply::ok("up"), "check=1"));
        }

        static HttpReply withCookie(HttpReply reply, const std::string& setCookie)
        {
            reply.headers.emplace_back("Set-Cookie", setCookie);
            return reply;
        }

        // Makes the direct route fail, so evaluation must succeed through another candidate or
        // fail as a whole.
        void pointDirectAtClosedPort() { connection->setV3BaseUrl("https://127.0.0.1:" + loopbackPort(closedPort)); }

        std::string currentProxyFile() const
        {
            return Common::ApplicationConfiguration::applicationPathManager().getCurrentProxyFilePath();
        }

        // Returns nullopt when no current proxy file exists, so tests can assert that a failed
        // evaluation persists nothing. A file that exists but cannot be read back fails the test
        // through EXPECT_TRUE and also yields nullopt.
        std::optional<ConnectionMethod> persisted() const
        {
            if (!std::filesystem::exists(currentProxyFile()))
            {
                return std::nullopt;
            }
            auto stored = Common::ProxyUtils::getCurrentProductConnectionMethod(currentProxyFile());
            EXPECT_TRUE(stored.isOk());
            return stored.isOk() ? std::optional(stored.value()) : std::nullopt;
        }

        // Keeps only INFO and higher records of the connection logger, dropping DEBUG detail and
        // other loggers such as ENVELOPE, so ElementsAre can match the exact sequence of steps.
        std::vector<std::string> infoLines(const LogCapture& logs) const
        {
            std::vector<std::string> lines;
            for (const auto& record : logs.records())
            {
                if (record.logger == "PxrConnection" && record.level >= Info)
                {
                    lines.push_back(record.message);
                }
            }
            return lines;
        }
    };
} // namespace

// Adding an identical proxy twice keeps one entry, but a password that differs only in case counts
// as distinct, so three adds give two entries. Of the five relays, the exact duplicate (r1, 5, a)
// is dropped and the rest come back in ascending priority: (1,b), (4,a), (5,a), (5,other-id).
TEST(PxrConnectionEvaluation, CandidateListsKeepOneOfEachAndRelaysSorted)
{
    ConsoleFixture f;
    const Proxy proxy{ "p", "1", "u", "pw" };
    f.connection->addProxy(proxy);
    f.connection->addProxy(proxy);
    f.connection->addProxy({ "p", "1", "u", "PW" });
    EXPECT_EQ(f.connection->getProxies().size(), 2u);

    ConfigOptions options;
    options.messageRelays = { { "r1", "1", "", "", 5, "a" }, { "r2", "1", "", "", 1, "b" }, { "r1", "1", "", "", 5, "a" },
                              { "r1", "1", "", "", 5, "other-id" }, { "r1", "1", "", "", 4, "a" } };
    f.connection->addMessageRelaysFromOptions(options);
    std::vector<std::pair<int, std::string>> order;
    for (const auto& relay : f.connection->getMessageRelays())
    {
        order.emplace_back(relay.priority, relay.id);
    }
    EXPECT_THAT(order, ElementsAre(std::pair{ 1, std::string("b") }, std::pair{ 4, std::string("a") },
                                   std::pair{ 5, std::string("a") }, std::pair{ 5, std::string("other-id") }));
}

// With no relays, no proxies and the direct URL on the closed port, every stage fails. Evaluation
// returns false, logs each stage in order, leaves direct as the current method and writes no
// current proxy file.
TEST(PxrConnectionEvaluation, NothingWorksLeavesTheMethodDirectAndWritesNothing)
{
    EvaluationFixture f;
    f.pointDirectAtClosedPort();
    LogCapture logs;
    EXPECT_FALSE(f.connection->evaluateConnectionMethods());
    EXPECT_THAT(f.infoLines(logs), ElementsAre("Evaluating connection methods", "There are no Message Relays to try",
                                               "There are no Proxies to try", "Trying direct connection",
                                               "Failed to connect directly", "Cannot connect to Tarvex Ondra"));
    EXPECT_TRUE(logs.has("PxrConnection", log4cplus::DEBUG_LOG_LEVEL,
                         "No other connection candidate in stored current connection method"));
    EXPECT_TRUE(logs.contains("PxrConnection", log4cplus::DEBUG_LOG_LEVEL, "Failed to connect while evaluating connection: "));
    EXPECT_EQ(f.connection->getCurrentConnectionMethod(), ConnectionMethod::direct());
    EXPECT_FALSE(f.persisted());
}

// The relays are added in the order of priority 3, 2, 1 but are tried by priority. The closed
// relay (priority 1) fails and the authenticated one (priority 2) succeeds. The priority 3 relay
// is never logged as tried, because evaluation stops at the first success.
TEST(PxrConnectionEvaluation, TheFirstWorkingRelayIsUsedThroughItsCredentialsAndPersisted)
{
    EvaluationFixture f;
    TinyproxyServer relay({ "relayuser", "relay-pw" });
    const MessageRelay closed{ "127.0.0.1", loopbackPort(f.closedPort), "", "", 1, "closed" };
    const MessageRelay working{ "127.0.0.1", loopbackPort(relay.port()), "relayuser", "relay-pw", 2, "good" };
    const MessageRelay never{ "127.0.0.1", loopbackPort(f.closedPort), "", "", 3, "never" };
    f.connection->addMessageRelay(never);
    f.connection->addMessageRelay(working);
    f.connection->addMessageRelay(closed);
    LogCapture logs;

    EXPECT_TRUE(f.connection->evaluateConnectionMethods());
    const std::string closedText = "127.0.0.1:" + loopbackPort(f.closedPort);
    const std::string workingText = relay.hostAndPort();
    EXPECT_THAT(f.infoLines(logs),
                ElementsAre("Evaluating connection methods", "Trying Message Relay: " + closedText,
                            "Failed to connect via Message Relay: " + closedText, "Trying Message Relay: " + workingText,
                            "Successful connection via Message Relay: " + workingText,
                            "Connection method: Message Relay (" + workingText + ")"));
    EXPECT_EQ(f.connection->getCurrentConnectionMethod(), ConnectionMethod::viaMessageRelay(working));
    EXPECT_EQ(f.persisted(), ConnectionMethod::viaMessageRelay(working));
    // The cookie from the successful check reply is kept after evaluation.
    EXPECT_EQ(f.connection->getCookies(), (std::map<std::string, std::string>{ { "check", "1" } }));

    // Later requests take the relay.
    f.connection->setDeviceId("d");
    f.console.on("POST", "/pxr/v3/devices/d/policy", HttpReply::ok("{}"));
    // The relay is expected to see two request lines: one for the check during evaluation and one
    // CONNECT to the console for this policy request. This shows that the chosen route is used for
    // later requests.
    EXPECT_EQ(f.connection->getChunkIds(true).status, 200);
    const auto lines = relay.requestLines();
    ASSERT_EQ(lines.size(), 2u) << relay.log();
    EXPECT_THAT(lines[1], HasSubstr("CONNECT 127.0.0.1:" + std::to_string(f.console.port())));
    // The first console request is the evaluation check: a GET on the bare v3 path with the plain
    // user agent and no capabilities header.
    const auto check = f.console.requests().front();
    EXPECT_EQ(check.method, "GET");
    EXPECT_EQ(check.path, "/pxr/v3");
    EXPECT_EQ(check.header("User-Agent"), "Tarvex PXR Client/1.5.0 Linux sessions");
    EXPECT_FALSE(check.header("X-Tarvex-Capabilities"));
}

// Three evaluations in turn show the fallback order: configured proxies first, then the
// install-time proxy from the saved proxy file, then direct.
TEST(PxrConnectionEvaluation, ProxiesThenTheInstallTimeProxyThenDirect)
{
    EvaluationFixture f;
    TinyproxyServer proxy;
    TinyproxyServer authProxy({ "puser", "ppw" });
    {
        // Writes authProxy with credentials into the saved proxy file. The scope closes the
        // stream, so the content is flushed before evaluation reads it.
        std::ofstream saved(Common::ApplicationConfiguration::applicationPathManager().getSavedProxyFilePath());
        saved << "http://puser:ppw@" << authProxy.hostAndPort() << "\n";
    }
    // A proxy that refuses our missing credentials, then a working plain one.
    f.connection->addProxy({ "127.0.0.1", loopbackPort(authProxy.port()), "", "" });
    f.connection->addProxy({ "127.0.0.1", loopbackPort(proxy.port()), "", "" });
    LogCapture logs;
    EXPECT_TRUE(f.connection->evaluateConnectionMethods());
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Connection method: Proxy (" + proxy.hostAndPort() + ")")) << logs.dump();
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Failed to connect via proxy: " + authProxy.hostAndPort()));

    // Without the plain proxy the install-time proxy (with its credentials) is next.
    proxy.stop();
    logs.clear();
    EXPECT_TRUE(f.connection->evaluateConnectionMethods());
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Trying via install time proxy: http://127.0.0.1")) << logs.dump();
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Successful connection via install time proxy: http://127.0.0.1"));
    const auto method = f.connection->getCurrentConnectionMethod();
    // The install-time proxy becomes a proxy method that carries the saved username, and that same
    // method is what gets persisted.
    ASSERT_EQ(method.type, ConnectionMethod::PROXY);
    EXPECT_EQ(method.proxy->username, "puser");
    EXPECT_EQ(f.persisted(), method);

    // Without any proxy, direct.
    authProxy.stop();
    logs.clear();
    EXPECT_TRUE(f.connection->evaluateConnectionMethods());
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Connection method: Direct")) << logs.dump();
    // Direct succeeds because the fixture's console is reachable, and persisting it replaces the
    // earlier proxy record.
    EXPECT_EQ(f.persisted(), ConnectionMethod::direct());
}

// For 204, 302 and 404 the check fails, logs the status at ERROR and clears the cookies set by the
// earlier passing check. Nothing is logged to ENVELOPE during the failing check.
TEST(PxrConnectionEvaluation, OnlyStatus200PassesTheCheckAndOthersClearTheCookies)
{
    for (const int status : { 204, 302, 404 })
    {
        EvaluationFixture f;
        // Registers the passing answer again, so the first check stores a cookie that the failing
        // check must then clear.
        f.console.on("GET", "/pxr/v3", EvaluationFixture::withCookie(HttpReply::ok("up"), "check=1"));
        ASSERT_TRUE(f.connection->checkConnectivity());
        ASSERT_FALSE(f.connection->getCookies().empty());
        f.console.on("GET", "/pxr/v3", HttpReply::withStatus(status));
        LogCapture logs;
        EXPECT_FALSE(f.connection->checkConnectivity()) << status;
        EXPECT_TRUE(f.connection->getCookies().empty()) << status;
        EXPECT_TRUE(logs.has("PxrConnection", log4cplus::ERROR_LOG_LEVEL,
                             "Did not get HTTP OK while evaluating connection, got: " + std::to_string(status)));
        EXPECT_TRUE(logs.messages("ENVELOPE").empty());
    }
}

// An answer that never ends must fail with the size-limit error well before the check's 30 s
// time-out. The measured memory growth must stay under 64 MiB (64 × 1024 KiB).
TEST(PxrConnectionEvaluation, AnEndlessAnswerFailsTheCheckAtOnceAndKeepsTheProcessSmall)
{
    EvaluationFixture f;
    f.console.on("GET", "/pxr/v3", HttpReply::endless());

    // This plain request runs as the first callable passed to runMeasuringMemory, ahead of the
    // check whose outcome is returned.
    Common::HttpRequests::RequestConfig ordinary;
    ordinary.url = f.console.url("/unknown");
    ordinary.certPath = TestPki::shared().caPath();
    const auto run = runMeasuringMemory(
        [&] { f.requester->get(ordinary); },
        [&]
        {
            LogCapture logs;
            const bool reached = f.connection->checkConnectivity();
            const auto failures =
                logs.find("PxrConnection", log4cplus::DEBUG_LOG_LEVEL, "Failed to connect while evaluating connection: ");
            // Reports the outcome together with the first DEBUG failure message as a single
            // string, which comes back as run.result.
            return std::string(reached ? "reached" : "failed") + (failures.empty() ? "" : " " + failures[0].message);
        });

    // If no usable growth figure is available, the failure message says whether the child timed
    // out or gives its error output.
    ASSERT_GE(run.peakGrowthKiB, 0) << (run.child.timedOut ? "the child did not finish in time" : run.child.err);
    EXPECT_THAT(run.result, HasSubstr("failed Failed to connect while evaluating connection: Maximum file size exceeded"));
    EXPECT_LT(run.peakGrowthKiB, 64 * 1024);
    EXPECT_LT(run.elapsed, std::chrono::seconds(20)) << "the check's time-out is 30 s";
}

// The stored relay is tried in its own final stage even though the relay stage already tried it.
// The console answers 500, 500, then 200. The first 500 fails the relay stage and the second fails
// the direct attempt, which does not go through the relay. The stored stage then gets the 200, so
// the relay sees exactly two requests.
TEST(PxrConnectionEvaluation, TheStoredMethodIsTriedLastEvenWhenAlreadyTried)
{
    EvaluationFixture f;
    TinyproxyServer relayProxy;
    const MessageRelay relay{ "127.0.0.1", loopbackPort(relayProxy.port()), "", "", 1, "r" };
    Common::ProxyUtils::writeCurrentProxyFile(ConnectionMethod::viaMessageRelay(relay), f.currentProxyFile());
    f.connection->addMessageRelay(relay);
    // The relay fails its first check (the console answers 500 once) and works the second time.
    f.console.on("GET", "/pxr/v3", { HttpReply::withStatus(500), HttpReply::withStatus(500), HttpReply::ok("up") });
    LogCapture logs;
    EXPECT_TRUE(f.connection->evaluateConnectionMethods());
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Failed to connect via Message Relay: " + relayProxy.hostAndPort()));
    EXPECT_TRUE(logs.has("PxrConnection", Info, "Trying Message Relay from stored current connection method"));
    EXPECT_EQ(f.connection->getCurrentConnectionMethod(), ConnectionMethod::viaMessageRelay(relay));
    EXPECT_EQ(relayProxy.requestLines().size(), 2u); // the relay stage and the stored-method stage
}

// A record that names a type but lacks its proxy or relay data is treated as no stored method, and
// so is unparsable text. tryCurrentProxy returns false and direct remains current.
TEST(PxrConnectionEvaluation, AStoredMethodWithoutItsRecordCountsAsAbsent)
{
    EvaluationFixture f;
    f.pointDirectAtClosedPort();
    for (const std::string& content : { std::string(R"({"type":"proxy"})"), std::string(R"({"type":"messageRelay"})"),
                                        std::string("garbage") })
    {
        std::ofstream(f.currentProxyFile()) << content;
        LogCapture logs;
        EXPECT_FALSE(f.connection->tryCurrentProxy()) << content;
        EXPECT_TRUE(logs.has("PxrConnection", log4cplus::DEBUG_LOG_LEVEL,
                             "No other connection candidate in stored current connection method"))
            << content;
        EXPECT_EQ(f.connection->getCurrentConnectionMethod(), ConnectionMethod::direct());
    }
}
