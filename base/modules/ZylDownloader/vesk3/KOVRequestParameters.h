#pragma once

#include "Common/Policy/PolicyProxy.h"
#include "Common/Policy/ProductSubscription.h"
#include "Common/Policy/UpdateSettings.h"

#include <string>
#include <vector>

namespace ZylDownloader
{
    // What one Kov request says about the endpoint, and where and how to send it.
    struct KOVRequestParameters
    {
        std::string product;
        bool isServer = false;
        std::string platformToken;
        // Primary subscription first, then the product subscriptions.
        std::vector<Common::Policy::ProductSubscription> subscriptions;
        // Path elements of the URL; only [A-Za-z0-9._-] is accepted (see EndpointIdentifier.h).
        std::string tenantId;
        std::string deviceId;
        std::string baseUrl;
        std::string jwt; // sent as the bearer credential, never logged
        int timeout = 0; // seconds
        // Address "", "noproxy:" (direct), "environment:" or a proxy URL; the password as stored.
        Common::Policy::PolicyProxy proxy;
        // Fixed-version selection; its token is sent only when name and token are both set.
        Common::Policy::PvxVersion pvxVersion;
    };
} // namespace ZylDownloader
