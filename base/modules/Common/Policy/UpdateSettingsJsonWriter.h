#pragma once

#include "Common/Policy/ProductSubscription.h"
#include "Common/Policy/UpdateSettings.h"

#include <string>

namespace PolicyProto
{
    class ConfigurationSettings_Subscription;
}

namespace Common::Policy
{
    // The update configuration document (the JSON form of PolicyProto.ConfigurationSettings)
    // of the settings, as fromJsonSettings reads it back. Every text, switch, the log level
    // (NORMAL for 0, VERBOSE otherwise) and the proxy, primary subscription and fixed version are
    // always set, even when empty; the proxy password is written as ProxyCredentials stores it
    // (obfuscated with its proxy type). vigrelPath, forceReinstallAllProducts and the
    // subscriptions' ids are not written. Throws what protobuf's JSON printer raises.
    std::string toJsonSettings(const UpdateSettings& settings);

    // Sets rigidName, baseVersion, tag and fixedVersion of the message, also when empty; the id
    // is not copied.
    void copySubscriptionToProto(
        const ProductSubscription& subscription,
        PolicyProto::ConfigurationSettings_Subscription* message);
} // namespace Common::Policy
