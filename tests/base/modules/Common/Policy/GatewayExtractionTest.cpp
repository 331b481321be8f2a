/*
 * Tests how policy extraction reads certificates, proxy settings, flags, update caches and message
 * relays from an UpdatePolicy built over JSON. Each test captures the Policy logger for two
 * reasons. Bad entries are skipped rather than rejected and must leave a line naming the field and
 * the reason, and proxy passwords must never reach the log. TestSupport::RankedProximitySorter
 * orders hosts by a given ranking and records the hosts it was asked to sort. This lets the cache
 * tests check both the result and what reached the sorter.
 */
#include "Common/Policy/GatewayExtraction.h"
#include "Common/ProxyUtils/ProxyUtils.h"

#include "RankedProximitySorter.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Common::Policy;
using Common::PXR::MessageRelay;
using nlohmann::json;

namespace
{
    const std::string PolicyLogger = "Policy";
    // The log level at which the update cache sort reports its duration.
    constexpr log4cplus::LogLevel SupportLevel = 10001;

    UpdatePolicy policyFrom(const std::string& text)
    {
        return UpdatePolicy(json::parse(text));
    }

    UpdatePolicy policyWith(const std::string& key, json value)
    {
        return UpdatePolicy(json{{key, std::move(value)}});
    }

    // Adds the gateway list under communication_managementGateways to any other members given.
    UpdatePolicy gatewayPolicy(json gateways, json extra = json::object())
    {
        extra["communication_managementGateways"] = std::move(gateways);
        return UpdatePolicy(std::move(extra));
    }

    // The arguments put priority and id before the optional credentials, while MessageRelay takes
    // username and password before them.
    MessageRelay relay(std::string address, std::string port, std::int32_t priority, std::string id,
                       std::string username = "", std::string password = "")
    {
        return {std::move(address), std::move(port), std::move(username), std::move(password), priority, std::move(id)};
    }
} // namespace

TEST(PolicyCertificates, CertificatesAreCleanedAndJoined)
{
    // The first cert shows "&#13;" and carriage returns removed and blank lines dropped. Empty and
    // non-string entries are skipped with an info line, and each kept certificate ends in one
    // newline.
    const auto policy = policyWith("updating_updateCache_intermediateCertificates",
                                   {{{"cert", "-----BEGIN A-----&#13;\r\nAAA&#13;\r\n\r\nBBB\r\n-----END A-----"}},
                                    {{"cert", ""}},
                                    {{"cert", 12}},
                                    {{"cert", "B1\n\nB2\n"}}});
    TestSupport::LogCapture logs;
    EXPECT_EQ(getUpdateCertificatesContent(policy), "-----BEGIN A-----\nAAA\nBBB\n-----END A-----\nB1\nB2\n");
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::INFO_LOG_LEVEL,
                         "Encountered error extracting update cache certs: value is an empty string"));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::INFO_LOG_LEVEL,
                         "Encountered error extracting update cache certs: value is not of type: string, actual type: number"));

    logs.clear();
    // An empty array gives "" and no log line. An object in place of the array also gives "", but
    // logs an error naming the key and a trace line.
    EXPECT_EQ(getUpdateCertificatesContent(policyWith("updating_updateCache_intermediateCertificates", json::array())), "");
    EXPECT_TRUE(logs.records().empty()) << logs.dump();

    EXPECT_EQ(getUpdateCertificatesContent(policyWith("updating_updateCache_intermediateCertificates", json::object())), "");
    EXPECT_TRUE(logs.contains(PolicyLogger, log4cplus::ERROR_LOG_LEVEL, "updating_updateCache_intermediateCertificates"));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::TRACE_LOG_LEVEL,
                         "Unable to find updating_updateCache_intermediateCertificates in policy json"));
}

TEST(PolicyProxy, ProxyWithAndWithoutCredentials)
{
    const std::string credentials = Common::ProxyUtils::obfuscateProxyCreds("alice", "pa55word");
    const auto plain = Common::ProxyUtils::proxyFromString("http://proxy.example:3128");
    ASSERT_TRUE(plain);

    EXPECT_EQ(extractProxyDetails(policyFrom(R"({"proxy": {"url": "http://proxy.example:3128"}})")), plain);
    // An empty credentials string counts as no credentials.
    EXPECT_EQ(extractProxyDetails(policyFrom(R"({"proxy": {"url": "http://proxy.example:3128", "credentials": ""}})")), plain);

    auto withCredentials = *plain;
    withCredentials.username = "alice";
    withCredentials.password = "pa55word";
    EXPECT_EQ(extractProxyDetails(policyWith("proxy", {{"url", "http://proxy.example:3128"}, {"credentials", credentials}})),
              withCredentials);

    // A non-http URL, or no proxy member at all, gives no proxy.
    EXPECT_FALSE(extractProxyDetails(policyFrom(R"({"proxy": {"url": "ftp://proxy.example/x"}})")));
    EXPECT_FALSE(extractProxyDetails(policyFrom("{}")));
}

TEST(PolicyProxy, UnusableProxyDetailsGiveNoProxyAndNeverLogThePassword)
{
    struct Case
    {
        json proxy;
        log4cplus::LogLevel level;
        std::string line;
    };
    // A missing or empty url logs at info level. Credentials decoding to an empty username or
    // password log an error naming only the username, and an undecodable value logs a warning. No
    // line may hold the password.
    const std::vector<Case> cases{
        {{{"credentials", "x"}}, log4cplus::INFO_LOG_LEVEL,
         "Encountered error extracting proxy details, required field url: Key not found in json"},
        {{{"url", ""}}, log4cplus::INFO_LOG_LEVEL,
         "Encountered error extracting proxy details, required field url: value is an empty string"},
        {{{"url", "proxy.example:3128"}, {"credentials", Common::ProxyUtils::obfuscateProxyCreds("alice", "")}},
         log4cplus::ERROR_LOG_LEVEL, "Credentials are invalid username: alice"},
        {{{"url", "proxy.example:3128"}, {"credentials", Common::ProxyUtils::obfuscateProxyCreds("", "hunter2")}},
         log4cplus::ERROR_LOG_LEVEL, "Credentials are invalid username: "},
        {{{"url", "proxy.example:3128"}, {"credentials", "QOB1:not-base64-hunter2"}}, log4cplus::WARN_LOG_LEVEL,
         "Failed to deobfuscate proxy credentials: "},
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        EXPECT_FALSE(extractProxyDetails(policyWith("proxy", c.proxy))) << c.proxy;
        EXPECT_TRUE(logs.contains(PolicyLogger, c.level, c.line)) << c.proxy << "\n" << logs.dump();
        EXPECT_FALSE(logs.containsText("hunter2")) << logs.dump();
    }
}

TEST(PolicyFlags, FlagsAreBooleanMembersNamedWhole)
{
    // Flag names are looked up as whole member names of "flags", dots included, and only a JSON
    // boolean counts; the string "true" gives no value.
    const auto policy = policyFrom(R"({"flags": {"vesk3.force-update": true, "vesk3.force-paused-update": "true"}})");
    TestSupport::LogCapture logs;
    EXPECT_EQ(extractFlag(policy, "vesk3.force-update"), true);
    EXPECT_EQ(extractFlag(policy, "vesk3.force-paused-update"), std::nullopt);
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::INFO_LOG_LEVEL,
                         "Encountered error extracting flag vesk3.force-paused-update: value is not of type: boolean, "
                         "actual type: string"));
    EXPECT_EQ(extractFlag(policy, "vesk3.delta-versioning.v3.enabled"), std::nullopt);
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::INFO_LOG_LEVEL,
                         "Encountered error extracting flag vesk3.delta-versioning.v3.enabled: Key not found in json"));

    logs.clear();
    // Without a flags member there is no value and no info line.
    EXPECT_EQ(extractFlag(policyFrom("{}"), "vesk3.force-update"), std::nullopt);
    EXPECT_TRUE(logs.find(PolicyLogger, log4cplus::INFO_LOG_LEVEL, "").empty());
}

TEST(PolicyUpdateCaches, PreferredCachesComeFirstEachGroupInProximityOrder)
{
    // Only gateways with uc_port are caches, so relay-only is left out. near appears twice with
    // two ports and gives two entries.
    const json gateways = json::parse(R"([
        {"hostname": "far", "id": "g1", "uc_port": 8191},
        {"hostname": "near", "id": "g2", "uc_port": 8191},
        {"hostname": "relay-only", "id": "g3", "mr_port": 8190},
        {"hostname": "both", "id": "g4", "uc_port": 8191, "mr_port": 8190},
        {"hostname": "near", "id": "g5", "uc_port": 8192}
    ])");
    const TestSupport::RankedProximitySorter sorter({"near", "both", "far"});

    EXPECT_EQ(extractUpdateCaches(gatewayPolicy(gateways), sorter),
              (std::vector<std::string>{"near:8191", "near:8192", "both:8191", "far:8191"}));
    // The sorter gets one host per cache gateway, in policy order, duplicates included.
    EXPECT_EQ(sorter.given, (std::vector<std::string>{"far", "near", "both", "near"}));

    // Preferred ids form a first group, sorted by proximity within it (near:8192 before far:8191),
    // and the rest follow in proximity order. An unknown id is ignored.
    const auto preferFar = gatewayPolicy(gateways, {{"communication_preferredUpdateCaches", {"g1", "g5", "unknown"}}});
    EXPECT_EQ(extractUpdateCaches(preferFar, sorter),
              (std::vector<std::string>{"near:8192", "far:8191", "near:8191", "both:8191"}));

    const auto badPreference = gatewayPolicy(gateways, {{"communication_preferredUpdateCaches", {"g1", 2}}});
    // A non-string preference throws nlohmann's type_error instead of being skipped.
    EXPECT_THROW(extractUpdateCaches(badPreference, sorter), nlohmann::json::type_error);
}

TEST(PolicyUpdateCaches, BadGatewaysAreSkippedWithTheirReasons)
{
    // Each bad gateway gives one info line from extractUpdateCaches. Id is checked before
    // hostname, so the gateway lacking both reports id. Port problems name host and id and cover
    // zero, overflow, fractions, negatives and text.
    const json gateways = json::parse(R"([
        {"hostname": "no-id", "uc_port": 1},
        {"uc_port": 1},
        {"hostname": "relay-only", "id": "r", "mr_port": 8190},
        {"hostname": "zero", "id": "z", "uc_port": 0},
        {"hostname": "huge", "id": "h", "uc_port": 4294967297},
        {"hostname": "fraction", "id": "f", "uc_port": 443.5},
        {"hostname": "negative", "id": "n", "uc_port": -443},
        {"hostname": "text", "id": "t", "uc_port": "443"}
    ])");
    TestSupport::LogCapture logs;
    const TestSupport::RankedProximitySorter sorter;
    EXPECT_TRUE(extractUpdateCaches(gatewayPolicy(gateways), sorter).empty());

    const auto infoLines = logs.find(PolicyLogger, log4cplus::INFO_LOG_LEVEL, "");
    std::vector<std::string> messages;
    for (const auto& record : infoLines)
    {
        messages.push_back(record.message);
        EXPECT_EQ(record.function, "extractUpdateCaches");
    }
    const std::string required = "Encountered error extracting update caches, required field ";
    const std::string ignoring = "Encountered error extracting update cache, ignoring ";
    EXPECT_EQ(messages, (std::vector<std::string>{
                            required + "id: Key not found in json",
                            required + "hostname: Key not found in json",
                            required + "id: Key not found in json",
                            ignoring + "relay-only r: required field uc_port: Key not found in json",
                            ignoring + "zero z: required field uc_port: value is not a port number from 1 to 65535: 0",
                            ignoring + "huge h: required field uc_port: value is not a port number from 1 to 65535: 4294967297",
                            ignoring + "fraction f: required field uc_port: value is not a port number from 1 to 65535: 443.5",
                            ignoring + "negative n: required field uc_port: value is not a port number from 1 to 65535: -443",
                            ignoring + "text t: required field uc_port: value is not of type: number, actual type: string"}));
    // The sort runs, and is logged, also when no gateway is left.
    EXPECT_TRUE(logs.contains(PolicyLogger, SupportLevel, "Sort update cache took ")) << logs.dump();
    // The sorter was given no host.
    EXPECT_TRUE(sorter.given.empty());
}

TEST(PolicyGatewayPorts, OnlyIntegralNumbersFromOneTo65535AreAccepted)
{
    // Only integral values from 1 to 65535 are accepted, including 443.0 stored as a float. Large
    // integers such as 2^31 and the uint64 maximum are refused, as are 1e300, fractions, text and
    // null.
    const std::vector<std::pair<json, std::optional<int>>> cases{
        {1, 1}, {65535, 65535}, {443.0, 443}, {0, std::nullopt}, {65536, std::nullopt}, {-1, std::nullopt},
        {2147483648LL, std::nullopt}, {18446744073709551615ULL, std::nullopt}, {1e300, std::nullopt},
        {80.25, std::nullopt}, {"80", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& [value, expected] : cases)
    {
        EXPECT_EQ(gatewayPort(value), expected) << value;
    }
}

TEST(PolicyMessageRelays, RelaysCarryPriorityAndThePolicyProxyCredentials)
{
    // Gateways without a usable mr_port are skipped with a trace line.
    const json gateways = json::parse(R"([
        {"hostname": "r1", "id": "g1", "mr_port": 8190},
        {"hostname": "cache-only", "id": "g2", "uc_port": 8191},
        {"hostname": "r2", "id": "g3", "mr_port": 8190},
        {"hostname": "r3", "id": "g4", "mr_port": 8190, "uc_port": 8191},
        {"hostname": "r4", "id": "g5", "mr_port": -5}
    ])");
    {
        TestSupport::LogCapture logs;
        // Preferred relays get priority 0 and the others 1. The result lists priority 0 first and
        // keeps policy order within it, so g3 comes before g4 although g4 is preferred first. An
        // unknown id is ignored.
        const auto policy = gatewayPolicy(gateways, {{"communication_preferredMessageRelays", {"g4", "g3", "none"}}});
        EXPECT_EQ(extractMessageRelays(policy),
                  (std::vector<MessageRelay>{relay("r2", "8190", 0, "g3"), relay("r3", "8190", 0, "g4"),
                                             relay("r1", "8190", 1, "g1")}));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::TRACE_LOG_LEVEL,
                             "Encountered error extracting message relays, field mr_port: Key not found in json"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::TRACE_LOG_LEVEL,
                             "Encountered error extracting message relays, field mr_port: value is not a port number "
                             "from 1 to 65535: -5"));
    }

    // With no preference list every relay has priority 1, and the decoded proxy credentials are
    // copied into each relay.
    const auto withCredentials = gatewayPolicy(
        gateways, {{"proxy", {{"credentials", Common::ProxyUtils::obfuscateProxyCreds("bob", "hunter2")}}}});
    EXPECT_EQ(extractMessageRelays(withCredentials),
              (std::vector<MessageRelay>{relay("r1", "8190", 1, "g1", "bob", "hunter2"),
                                         relay("r2", "8190", 1, "g3", "bob", "hunter2"),
                                         relay("r3", "8190", 1, "g4", "bob", "hunter2")}));

    // Credentials that fail to decode, or that decode to an empty password, drop every relay and
    // log exactly one warning or error.
    for (const auto& badCredentials :
         {std::string("QOB1:broken"), Common::ProxyUtils::obfuscateProxyCreds("bob", "")})
    {
        TestSupport::LogCapture logs;
        EXPECT_TRUE(extractMessageRelays(gatewayPolicy(gateways, {{"proxy", {{"credentials", badCredentials}}}})).empty());
        EXPECT_EQ(logs.find(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Failed to deobfuscate proxy credentials: ").size() +
                      logs.find(PolicyLogger, log4cplus::ERROR_LOG_LEVEL, "Credentials are invalid username: bob").size(),
                  1u)
            << logs.dump();
    }

    TestSupport::LogCapture logs;
    // A gateway without hostname is skipped with a single info line from extractMessageRelays.
    EXPECT_TRUE(extractMessageRelays(gatewayPolicy(json::parse(R"([{"id": "x"}])"))).empty());
    const auto infoLines = logs.find(PolicyLogger, log4cplus::INFO_LOG_LEVEL, "");
    ASSERT_EQ(infoLines.size(), 1u) << logs.dump();
    EXPECT_EQ(infoLines[0].message, "Encountered error extracting message relays, required field hostname: Key not found in json");
    EXPECT_EQ(infoLines[0].function, "extractMessageRelays");
    // A non-string preferred relay id throws, as it does for update caches.
    EXPECT_THROW(extractMessageRelays(gatewayPolicy(gateways, {{"communication_preferredMessageRelays", {1}}})),
                 nlohmann::json::type_error);
}
