#pragma once

#include "Common/PXR/MessageRelay.h"
#include "Common/PXR/Proxy.h"

#include <optional>
#include <string>
#include <vector>

namespace pxr::OndraConfigImpl
{
    // The raw keys of one relay group while pxr_policy.config is read.
    struct MessageRelayStruct
    {
        std::string port;
        std::string address;
        std::string priority = "0";
        std::string id;
    };

    // The group number of a relay line: the first run of digits directly followed by "=", as
    // Common::StringUtils::stringToInt reads it (0 when it does not fit 32 bits), or -1 when
    // the line has none.
    int extractRelayIndex(const std::string& line);

    // The key name of the group's first missing field, testing the address, the id and the
    // port in that order, or "" when the group is complete (the priority is never missing).
    std::string checkMessageRelayStruct(const MessageRelayStruct& group);

    // The message relays and the policy proxy of the management connection, kept in the path
    // manager's pxr_policy.config.
    //
    // File: for each relay, numbered from 1 in list order, "message_relay_id<N>",
    // "message_relay_priority<N>", "message_relay_address<N>" and "message_relay_port<N>";
    // then "policy_proxy" (address:port, or the address alone) and
    // "pxr_policy_proxy_credentials" (user name and password, obfuscated). Relays are stored
    // without credentials: once loaded, each carries the policy proxy's.
    //
    // save replaces the file atomically with mode 0640. load appends the file's complete relay
    // groups to the stored list (a group without address, id or port is dropped with a WARN;
    // a group number outside 1 to 1000 is ignored with a WARN) and takes the proxy and its
    // credentials. File-system and deobfuscation failures are logged and the operation
    // returns; any other exception reaches the caller.
    class PXRPolicyConfig
    {
    public:
        // The highest relay group number that a file may use.
        static constexpr int maxRelayNumber = 1000;

        PXRPolicyConfig();

        void save() const;
        void load();

        // Sorts the stored relays by priority (the stored order changes), then returns them.
        std::vector<Common::PXR::MessageRelay> getMessageRelays();
        void setMessageRelays(const std::vector<Common::PXR::MessageRelay>& relays) { messageRelays_ = relays; }

        std::optional<Common::PXR::Proxy> getPolicyProxy() const { return policyProxy_; }
        // Stores the proxy and the obfuscation of its user name and password, also when both
        // are empty.
        void setPolicyProxy(const Common::PXR::Proxy& proxy);
        // Unsets the proxy and empties the stored credentials.
        void clearPolicyProxy();

        std::string getObfuscatedPolicyProxyCredentials() const { return obfuscatedCredentials_; }
        void setObfuscatedPolicyProxyCredentials(const std::string& credentials) { obfuscatedCredentials_ = credentials; }

    private:
        std::vector<Common::PXR::MessageRelay> messageRelays_;
        std::string obfuscatedCredentials_;
        std::string path_;
        std::optional<Common::PXR::Proxy> policyProxy_;
    };
} // namespace pxr::OndraConfigImpl
