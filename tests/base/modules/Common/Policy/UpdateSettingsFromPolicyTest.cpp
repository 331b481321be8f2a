/*
 * Checks updateSettingsFromPolicy, which builds UpdateSettings from an UpdatePolicy and a
 * proximity sorter that orders update caches. A whole console policy fills the policy-driven
 * members and leaves the installer-owned ones at their defaults. A policy with only subscriptions
 * falls back to the default KOV and CDN URLs. Unusable proxy credentials clear only the proxy and
 * the relays, and relays merge into a sorted set. A policy without subscriptions throws
 * PolicyParseException before later extractors run, which the log capture shows.
 */
#include "Common/Policy/PolicyParseException.h"
#include "Common/Policy/UpdateSettingsFromPolicy.h"

#include "PolicyFixture.h"
#include "RankedProximitySorter.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Common::Policy;
using nlohmann::json;

namespace
{
    // Fixed manifest lists that every result carries, even one built from a policy holding only
    // subscriptions.
    const std::vector<std::string> ManifestNames{"manifest.dat"};
    const std::vector<std::string> OptionalManifestNames{"flags_manifest.dat", "tarvex-scheduled-query-pack.manifest.dat"};

    // The smallest policy the assembly accepts: one subscription with rigidName, tag and id.
    json subscriptionsOnly()
    {
        return json::parse(R"({"updating_cloudSubscriptions": [{"rigidName": "Wendra-Base", "tag": "T", "id": "1"}]})");
    }
} // namespace

TEST(UpdateSettingsFromPolicy, WholeConsolePolicy)
{
    // The sorter is given gw1 before gw2, yet the update caches come out gw2 first, so their order
    // comes from the sorter and not from the policy.
    const TestSupport::RankedProximitySorter sorter({"gw1.example.com", "gw2.example.com"});
    const auto settings = updateSettingsFromPolicy(UpdatePolicy(TestSupport::consolePolicy()), sorter);

    EXPECT_EQ(settings.manifestNames, ManifestNames);
    EXPECT_EQ(settings.optionalManifestNames, OptionalManifestNames);
    EXPECT_EQ(settings.tarvexKovURL, "https://kov.example.com:8443");
    EXPECT_EQ(settings.tarvexCdnURLs,
              (std::vector<std::string>{"https://cdn1.example.com", "https://cdn2.example.com:8080"}));
    EXPECT_EQ(settings.updateCache, (std::vector<std::string>{"gw2.example.com:8191", "gw1.example.com:8191"}));
    // The fields are rigidName, baseVersion, tag, fixedVersion and id. Here the base has a base
    // version but no fixed version.
    EXPECT_EQ(settings.primarySubscription, (ProductSubscription{"Wendra-Base", "2026.1", "RECOMMENDED", "", "sub-base"}));
    EXPECT_EQ(settings.products,
              (std::vector<ProductSubscription>{{"Wendra-Plugin-Edr", "", "RECOMMENDED", "1.4.2", "sub-edr"},
                                                {"Wendra-Plugin-Rtd", "", "BETA", "", "sub-rtd"}}));
    EXPECT_EQ(settings.pvxVersion, (PvxVersion{"LTS 2026.1", "lts-token-1"}));
    EXPECT_EQ(settings.policyProxy.getAddress(), "http://proxy.example.com:3128");
    EXPECT_EQ(settings.policyProxy.getCredentials().getUsername(), TestSupport::ProxyUser);
    EXPECT_EQ(settings.policyProxy.getCredentials().getProxyType(), ProxyCredentials::ObfuscatedType);
    // The password is held in a form other than the plain text. The getter for the plain text
    // matches the fixture, and the stored value does not.
    EXPECT_EQ(settings.policyProxy.getCredentials().getDeobfuscatedPassword(), TestSupport::ProxyPassword);
    EXPECT_NE(settings.policyProxy.getCredentials().getPassword(), TestSupport::ProxyPassword);
    EXPECT_EQ(settings.features, (std::vector<std::string>{"CORE", "ALPHA", "BETA"}));
    EXPECT_EQ(settings.messageRelay, (std::set<std::string>{"gw1.example.com:8190", "gw3.example.com:8190"}));
    EXPECT_EQ(settings.releaseGroups, (std::set<std::string>{"GroupA", "GroupB"}));
    EXPECT_EQ(settings.suiteNames, (std::set<std::string>{"suite-a", "suite-b"}));
    EXPECT_TRUE(settings.forceUpdate);
    EXPECT_FALSE(settings.forcePausedUpdate);
    EXPECT_TRUE(settings.useVesk3DeltaV3);

    // What the installer fills itself stays at its default.
    const UpdateSettings defaults;
    EXPECT_EQ(settings.JWToken, defaults.JWToken);
    EXPECT_EQ(settings.updateCacheCertPath, defaults.updateCacheCertPath);
    EXPECT_EQ(settings.installArguments, defaults.installArguments);
    EXPECT_EQ(settings.logLevel, defaults.logLevel);
    // Building settings from a policy does not mark them verified.
    EXPECT_FALSE(settings.isVerified());
}

TEST(UpdateSettingsFromPolicy, PolicyWithOnlyTheSubscriptions)
{
    TestSupport::LogCapture logs;
    const TestSupport::RankedProximitySorter sorter;
    const auto settings = updateSettingsFromPolicy(UpdatePolicy(subscriptionsOnly()), sorter);

    UpdateSettings expected;
    expected.manifestNames = ManifestNames;
    expected.optionalManifestNames = OptionalManifestNames;
    // With no URLs in the policy, the UpdateSettings defaults are used for both KOV and CDN.
    expected.tarvexKovURL = UpdateSettings::DefaultTarvexKovUrl();
    expected.tarvexCdnURLs = UpdateSettings::DefaultTarvexCDNUrls();
    expected.primarySubscription = {"Wendra-Base", "", "T", "", "1"};
    EXPECT_EQ(settings, expected);

    // The extractors run in a fixed order: the KOV URL first, the CDN URLs second.
    const auto messages = logs.messages("Policy");
    // Gives the index of the first log line equal to text, or messages.size() when no line
    // matches.
    const auto position = [&messages](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    EXPECT_LT(position("Using default tarvex kov url"), position("No Tarvex urls in policy"));
}

TEST(UpdateSettingsFromPolicy, UnusableCredentialsDropOnlyTheProxyAndTheRelays)
{
    json document = subscriptionsOnly();
    // The credentials string here cannot yield a usable credential.
    document["proxy"] = {{"url", "proxy.example.com:3128"}, {"credentials", "QOB1:corrupt"}};
    // Gateway 1 has both ports and gateway 2 only a relay port, so one update cache is expected
    // while two relay entries would have been possible.
    document["communication_managementGateways"] = json::parse(R"([
        {"hostname": "gw1", "id": "1", "uc_port": 8191, "mr_port": 8190},
        {"hostname": "gw1", "id": "2", "mr_port": 8190}])");
    document["updating_features"] = {"CORE"};
    const TestSupport::RankedProximitySorter sorter;
    const auto settings = updateSettingsFromPolicy(UpdatePolicy(std::move(document)), sorter);

    EXPECT_TRUE(settings.messageRelay.empty());
    EXPECT_EQ(settings.policyProxy, UpdateSettings().policyProxy);
    // A cache entry is host:uc_port, and gateway 2 adds none because it has no uc_port.
    EXPECT_EQ(settings.updateCache, std::vector<std::string>{"gw1:8191"});
    EXPECT_EQ(settings.features, std::vector<std::string>{"CORE"});
}

TEST(UpdateSettingsFromPolicy, RelaysBecomeOneSortedSetOfTexts)
{
    json document = subscriptionsOnly();
    // relay-b appears twice with different ids, and the set keeps a single relay-b:8190 entry.
    document["communication_managementGateways"] = json::parse(R"([
        {"hostname": "relay-b", "id": "1", "mr_port": 8190},
        {"hostname": "relay-a", "id": "2", "mr_port": 8190},
        {"hostname": "relay-b", "id": "3", "mr_port": 8190}])");
    document["updating_suiteFileNames"] = {""}; // present but empty: the default set stays
    const TestSupport::RankedProximitySorter sorter;
    const auto settings = updateSettingsFromPolicy(UpdatePolicy(std::move(document)), sorter);
    EXPECT_EQ(settings.messageRelay, (std::set<std::string>{"relay-a:8190", "relay-b:8190"}));
    EXPECT_TRUE(settings.suiteNames.empty());
}

TEST(UpdateSettingsFromPolicy, MissingSubscriptionsStopTheAssembly)
{
    // Features are given without CORE, so a feature extractor would have logged the missing-CORE
    // message had it run.
    json document = json::parse(R"({"updating_features": ["ALPHA"]})");
    TestSupport::LogCapture logs;
    const TestSupport::RankedProximitySorter sorter;
    EXPECT_THROW(updateSettingsFromPolicy(UpdatePolicy(std::move(document)), sorter), PolicyParseException);
    // Extractors after the subscriptions never ran.
    EXPECT_FALSE(logs.containsText("CORE not in the features of the policy."));
}
