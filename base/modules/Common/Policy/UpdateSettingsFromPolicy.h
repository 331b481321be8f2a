#pragma once

#include "Common/Policy/IServerProximitySorter.h"
#include "Common/Policy/Policy.h"
#include "Common/Policy/UpdateSettings.h"

namespace Common::Policy
{
    // Update settings made from the console policy: the manifest names, the service and
    // content-server URLs, update caches, subscriptions, fixed version, policy proxy, features,
    // message relays ("address:port"), release groups, suite names and the three flags. Every
    // other member keeps its default; the installer fills JWT, tenant, device and paths itself.
    // Throws PolicyParseException when the subscriptions are missing or unusable, and the JSON
    // library's type error for a non-string entry of a preference list.
    UpdateSettings updateSettingsFromPolicy(const Policy& policy, const IServerProximitySorter& sorter);
    UpdateSettings updateSettingsFromPolicy(const Policy& policy);
} // namespace Common::Policy
