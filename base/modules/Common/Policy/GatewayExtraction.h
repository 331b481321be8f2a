#pragma once

#include "Common/PXR/MessageRelay.h"
#include "Common/PXR/Proxy.h"
#include "Common/Policy/IServerProximitySorter.h"
#include "Common/Policy/Policy.h"

#include <optional>
#include <string>
#include <vector>

// Extraction of the update-cache certificates, the policy proxy, the feature flags, the update
// caches and the message relays from the console policy.
namespace Common::Policy
{
    // The "cert" texts of "updating_updateCache_intermediateCertificates", each with "&#13;" and
    // "\r" removed and blank lines collapsed, joined with "\n" (none after the last); the empty
    // text when there are none.
    std::string getUpdateCertificatesContent(const Policy& policy);

    // The proxy of "proxy"."url" as Common::ProxyUtils::proxyFromString reads it, with the user
    // name and password of the obfuscated "proxy"."credentials" when given. Nothing when the url
    // is missing or not a proxy, or the credentials cannot be read or lack a user name or a
    // password (the password is never logged).
    std::optional<Common::PXR::Proxy> extractProxyDetails(const Policy& policy);

    // The boolean member of "flags" with that (whole) name; nothing when it is missing or not a
    // boolean.
    std::optional<bool> extractFlag(const Policy& policy, const std::string& flagName);

    // "hostname:port" of every gateway of "communication_managementGateways" with a valid
    // "uc_port" (1 to 65535): the gateways named in "communication_preferredUpdateCaches" first,
    // each group in the sorter's order (gateways sharing a host name together, in policy order).
    // A non-string preference entry throws the JSON library's type error.
    std::vector<std::string> extractUpdateCaches(const Policy& policy, const IServerProximitySorter& sorter);
    std::vector<std::string> extractUpdateCaches(const Policy& policy);

    // One relay per gateway with a valid "mr_port" (1 to 65535): priority 0 when named in
    // "communication_preferredMessageRelays", else 1, each carrying the user name and password of
    // the policy proxy's credentials, ordered by sortMessageRelays. Empty when the credentials
    // cannot be used. A non-string preference entry throws the JSON library's type error.
    std::vector<Common::PXR::MessageRelay> extractMessageRelays(const Policy& policy);

    // The port of a gateway member: an integral JSON number from 1 to 65535, else nothing.
    std::optional<int> gatewayPort(const nlohmann::json& value);
} // namespace Common::Policy
