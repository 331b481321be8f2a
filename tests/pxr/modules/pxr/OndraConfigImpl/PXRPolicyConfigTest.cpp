#include "ConfigTestFixture.h"

#include "pxr/OndraConfigImpl/PXRPolicyConfig.h"

#include "Common/ProxyUtils/ProxyUtils.h"

#include <gmock/gmock.h>

using Common::PXR::MessageRelay;
using Common::PXR::Proxy;
using pxr::OndraConfigImpl::PXRPolicyConfig;
using namespace ConfigTest;

namespace
{
    const std::string policyFile = "base/etc/pxr_policy.config";
    // Component name the captured log lines are filtered by.
    const std::string logger = "OndraConfigImpl";

    class PXRPolicyConfigTest : public InstallRootTest
    {
    protected:
        // Each call loads into a new object, because load appends to the relays already held.
        std::vector<MessageRelay> loadRelays(const std::vector<std::string>& lines)
        {
            write(policyFile, linesOf(lines));
            PXRPolicyConfig config;
            config.load();
            return config.getMessageRelays();
        }
    };

    // Builds the warning load logs for a group whose first missing field, as
    // checkMessageRelayStruct picks it, is field.
    std::string missing(const std::string& field)
    {
        return "PXR policy config file contains message relay with " + field + " missing";
    }
} // namespace

TEST_F(PXRPolicyConfigTest, SavesNumberedRelayGroupsThenTheProxy)
{
    PXRPolicyConfig config;
    // Per-relay usernames and passwords are not saved, and priorities are written as given, -5
    // included.
    config.setMessageRelays({ { "relay1.example", "8190", "ignored", "ignored", 2, "id-1" },
                              { "relay2.example", "8191", "", "", -5, "id-2" } });
    config.setPolicyProxy({ "http://proxy.example", "3128", "user", "secret" });
    // Groups are numbered from 1 in the list's stored order; nothing here calls getMessageRelays,
    // which would sort it first.
    config.save();

    auto lines = root.dir().readFile(policyFile);
    const std::string relayLines = linesOf({ "message_relay_id1=id-1",
                                             "message_relay_priority1=2",
                                             "message_relay_address1=relay1.example",
                                             "message_relay_port1=8190",
                                             "message_relay_id2=id-2",
                                             "message_relay_priority2=-5",
                                             "message_relay_address2=relay2.example",
                                             "message_relay_port2=8191",
                                             "policy_proxy=http://proxy.example:3128" });
    ASSERT_EQ(lines.substr(0, relayLines.size()), relayLines);
    const std::string credentialsLine = lines.substr(relayLines.size());
    const std::string key = "pxr_policy_proxy_credentials=";
    ASSERT_EQ(credentialsLine.substr(0, key.size()), key);
    ASSERT_EQ(credentialsLine.back(), '\n');
    EXPECT_THAT(credentialsLine, ::testing::Not(::testing::HasSubstr("secret")));
    const auto credentials = Common::ProxyUtils::deobfuscateProxyCreds(
        credentialsLine.substr(key.size(), credentialsLine.size() - key.size() - 1));
    EXPECT_EQ(credentials.username, "user");
    EXPECT_EQ(credentials.password, "secret");

    // 0640 gives the owner read and write and the group read only.
    EXPECT_EQ(ownershipOf(pathOf(policyFile)).mode, 0640u);
    EXPECT_TRUE(logs.has(logger, log4cplus::DEBUG_LOG_LEVEL, "Saved PXR Policy Config to " + pathOf(policyFile)));
}

// Relay r2 has no port, so load drops its group with one warning; the others come back by
// ascending priority, -5 before 3, each with user and pa:ss from the proxy. The proxy saved
// without a port comes back with an empty port.
TEST_F(PXRPolicyConfigTest, SaveAndLoadCarryRelaysAndTheProxyWithItsCredentials)
{
    PXRPolicyConfig saved;
    saved.setMessageRelays({ { "r1", "8190", "", "", 3, "id-1" }, { "r2", "", "", "", 1, "id-2" }, { "r3", "81", "", "", -5, "id-3" } });
    saved.setPolicyProxy({ "proxy.example", "", "user", "pa:ss" });
    saved.save();

    PXRPolicyConfig loaded;
    loaded.load();
    // The relay without a port does not come back; each relay carries the proxy's credentials.
    EXPECT_EQ(
        loaded.getMessageRelays(),
        (std::vector<MessageRelay>{ { "r3", "81", "user", "pa:ss", -5, "id-3" }, { "r1", "8190", "user", "pa:ss", 3, "id-1" } }));
    EXPECT_EQ(loaded.getPolicyProxy(), (Proxy{ "proxy.example", "", "user", "pa:ss" }));
    EXPECT_EQ(warnings(), std::vector<std::string>{ missing("message_relay_port") });

    // Loading again appends the same relays once more.
    loaded.load();
    // Three relays were saved but r2 is dropped again, so the second load takes the count from 2
    // to 4.
    EXPECT_EQ(loaded.getMessageRelays().size(), 4u);
}

TEST_F(PXRPolicyConfigTest, RelayGroupsFromHandWrittenFiles)
{
    const std::string ignored = ", which is not between 1 and 1000, ignoring the line";
    // In groups 1 and 3 only, group 2 is reported as missing its address, the first field
    // checkMessageRelayStruct tests on an empty group. Each of the three group 0 lines is refused
    // on its own. A leading zero makes extractRelayIndex read 1 while the key itself stays
    // unmatched. In the bound case the warning quotes the digits as written, even those beyond 32
    // bits.
    const struct
    {
        std::string name;
        std::vector<std::string> lines;
        std::vector<std::string> relayIds;  // in priority order
        std::vector<std::string> warnings;
    } cases[] = {
        { "groups in any line order",
          { "message_relay_port2=2", "message_relay_id1=a", "message_relay_address2=h2", "message_relay_port1=1",
            "message_relay_id2=b", "message_relay_address1=h1" },
          { "a", "b" },
          {} },
        { "groups 1 and 3 only",
          { "message_relay_id1=a", "message_relay_address1=h", "message_relay_port1=1", "message_relay_id3=c",
            "message_relay_address3=h", "message_relay_port3=3" },
          { "a", "c" },
          { missing("message_relay_address") } },
        { "a group without its id",
          { "message_relay_address1=h", "message_relay_port1=1" },
          {},
          { missing("message_relay_id") } },
        { "a leading zero does not name the group's key",
          { "message_relay_id01=a", "message_relay_address1=h", "message_relay_port1=1" },
          {},
          { missing("message_relay_id") } },
        { "group 0",
          { "message_relay_id0=a", "message_relay_address0=h", "message_relay_port0=1" },
          {},
          { "PXR policy config file " + pathOf(policyFile) + " contains message relay number 0" + ignored,
            "PXR policy config file " + pathOf(policyFile) + " contains message relay number 0" + ignored,
            "PXR policy config file " + pathOf(policyFile) + " contains message relay number 0" + ignored } },
        { "a number above the bound, and one beyond 32 bits",
          { "message_relay_id1001=a", "message_relay_id99999999999=b", "message_relay_id1=c", "message_relay_address1=h",
            "message_relay_port1=1" },
          { "c" },
          { "PXR policy config file " + pathOf(policyFile) + " contains message relay number 1001" + ignored,
            "PXR policy config file " + pathOf(policyFile) + " contains message relay number 99999999999" + ignored } },
        { "a blank before the equals sign leaves the line without a number",
          { "message_relay_id1 =a", "message_relay_address1=h", "message_relay_port1=1" },
          {},
          { missing("message_relay_id") } },
        { "priority without a value",
          { "message_relay_id1=a", "message_relay_address1=h", "message_relay_port1=1", "message_relay_priority1=" },
          { "a" },
          { "Priority is pxr_policy.conf could not be converted to integer, defaulting to zero" } },
        { "other keys and prefixes are not relay lines",
          { "xmessage_relay_id1=a", "policy_proxy=", "message_relay_id1=a", "message_relay_address1=h",
            "message_relay_port1=1", "message_relay_colour1=red" },
          { "a" },
          {} },
    };
    for (const auto& c : cases)
    {
        // Warnings are compared per case, so the capture is cleared first.
        logs.clear();
        std::vector<std::string> ids;
        for (const auto& relay : loadRelays(c.lines))
        {
            ids.push_back(relay.id);
            // No case gives a usable priority and the empty one falls back to zero, so every relay
            // has priority 0.
            EXPECT_EQ(relay.priority, 0) << c.name;
        }
        EXPECT_EQ(ids, c.relayIds) << c.name;
        EXPECT_EQ(warnings(), c.warnings) << c.name << "\n" << logs.dump();
    }
}

// extractRelayIndex returns the number formed by the first run of digits directly followed by '=',
// -1 when there is none, and 0 when the digits do not fit in 32 bits. checkMessageRelayStruct
// tests the address, then the id, then the port, and returns the key name of the first empty one,
// or an empty string when all three are set.
TEST(PXRPolicyConfigLinesTest, RelayIndexOfALineAndTheFirstMissingFieldOfAGroup)
{
    using pxr::OndraConfigImpl::checkMessageRelayStruct;
    using pxr::OndraConfigImpl::extractRelayIndex;
    using pxr::OndraConfigImpl::MessageRelayStruct;

    // message_relay_id=7 gives -1 because its digits follow the '=' instead of preceding it.
    const std::pair<std::string, int> lines[] = {
        { "message_relay_address2=h", 2 },
        { "message_relay_id1001=a", 1001 },
        { "message_relay_id0=a", 0 },
        { "message_relay_id01=a", 1 },
        { "message_relay_id99999999999=a", 0 }, // beyond 32 bits
        { "message_relay_id1 =a", -1 },
        { "message_relay_id=7", -1 },
        { "message_relay_id=a12=b", 12 },       // the first digits directly followed by "="
        { "", -1 },
    };
    for (const auto& [line, index] : lines)
    {
        EXPECT_EQ(extractRelayIndex(line), index) << line;
    }

    // As the expected results show, the first value is the port, the second the address and the
    // fourth the id; the third takes no part in the check.
    const std::pair<MessageRelayStruct, std::string> groups[] = {
        { { "", "", "0", "" }, "message_relay_address" },
        { { "", "h", "0", "" }, "message_relay_id" },
        { { "", "h", "0", "a" }, "message_relay_port" },
        { { "1", "", "0", "a" }, "message_relay_address" },
        { { "1", "h", "", "a" }, "" },
    };
    for (const auto& [group, missing] : groups)
    {
        EXPECT_EQ(checkMessageRelayStruct(group), missing) << group.address << "," << group.id << "," << group.port;
    }
}

TEST_F(PXRPolicyConfigTest, CredentialsFieldFollowsTheProxySetters)
{
    PXRPolicyConfig config;
    config.setPolicyProxy({ "proxy.example", "3128", "", "" });
    const auto emptyCredentials = Common::ProxyUtils::deobfuscateProxyCreds(config.getObfuscatedPolicyProxyCredentials());
    EXPECT_EQ(emptyCredentials.username, "");
    EXPECT_EQ(emptyCredentials.password, "");

    // A proxy without its own credentials saves the stored field as it is.
    const std::string stored = Common::ProxyUtils::obfuscateProxyCreds("stored", "pw");
    config.setObfuscatedPolicyProxyCredentials(stored);
    config.save();
    EXPECT_EQ(read(policyFile), linesOf({ "policy_proxy=proxy.example:3128", "pxr_policy_proxy_credentials=" + stored }));

    PXRPolicyConfig loaded;
    loaded.load();
    // load puts the decoded credentials into the proxy itself.
    EXPECT_EQ(loaded.getPolicyProxy(), (Proxy{ "proxy.example", "3128", "stored", "pw" }));

    // clearPolicyProxy empties both the proxy and the credentials field, so the next save writes
    // an empty file.
    config.clearPolicyProxy();
    EXPECT_EQ(config.getPolicyProxy(), std::nullopt);
    EXPECT_EQ(config.getObfuscatedPolicyProxyCredentials(), "");
    config.save();
    EXPECT_EQ(read(policyFile), "");
}

// The relay group still loads, without credentials, and the proxy set before load is kept because
// its credentials failed to decode; each of the two paths that decode them logs one error.
TEST_F(PXRPolicyConfigTest, CorruptCredentialsAreLoggedAndLeaveRelaysWithoutThem)
{
    write(
        policyFile,
        linesOf({ "message_relay_id1=a", "message_relay_address1=h", "message_relay_port1=1",
                  "policy_proxy=proxy.example:3128", "pxr_policy_proxy_credentials=QOB1:corrupt" }));
    PXRPolicyConfig config;
    const Proxy earlier{ "earlier", "1", "", "" };
    config.setPolicyProxy(earlier);
    config.load();
    EXPECT_EQ(config.getMessageRelays(), (std::vector<MessageRelay>{ { "h", "1", "", "", 0, "a" } }));
    EXPECT_EQ(config.getPolicyProxy(), earlier);
    EXPECT_EQ(
        logs.find(logger, log4cplus::ERROR_LOG_LEVEL, "Failed to deobfuscate proxy credentials, not adding them to Message Relay settings: ")
            .size(),
        1u)
        << logs.dump();
    EXPECT_EQ(
        logs.find(logger, log4cplus::ERROR_LOG_LEVEL, "Failed to deobfuscate proxy credentials while loading policy config with error: ")
            .size(),
        1u)
        << logs.dump();
}

// Unlike PXRConfig, a missing policy file is silent and leaves the relays set before load.
TEST_F(PXRPolicyConfigTest, MissingFileChangesNothingAndLogsNothing)
{
    PXRPolicyConfig config;
    config.setMessageRelays({ { "h", "1", "", "", 0, "a" } });
    config.load();
    EXPECT_EQ(config.getMessageRelays().size(), 1u);
    EXPECT_TRUE(messages().empty()) << logs.dump();
}

// getMessageRelays sorts the stored list itself, not a copy, so the later save writes relay a,
// priority 1, as group 1.
TEST_F(PXRPolicyConfigTest, GettingTheRelaysSortsTheStoredListForTheNextSave)
{
    PXRPolicyConfig config;
    config.setMessageRelays({ { "h2", "2", "", "", 9, "b" }, { "h1", "1", "", "", 1, "a" } });
    const auto first = config.getMessageRelays();
    EXPECT_EQ(first[0].id, "a");
    EXPECT_EQ(config.getMessageRelays(), first);
    config.save();
    EXPECT_THAT(read(policyFile), ::testing::StartsWith("message_relay_id1=a\n"));
}

// On a failed write save logs an error and never logs its success line.
TEST_F(PXRPolicyConfigTest, FailedWriteIsLogged)
{
    write("base/etc/pxr_policy.config/entry", "");
    PXRPolicyConfig().save();
    EXPECT_EQ(logs.find(logger, log4cplus::ERROR_LOG_LEVEL, "Failed to write policy config file with error: ").size(), 1u)
        << logs.dump();
    EXPECT_TRUE(logs.find(logger, log4cplus::DEBUG_LOG_LEVEL, "Saved PXR Policy Config").empty());
}
