#pragma once

#include "Common/Policy/UpdateSettings.h"

namespace UpdateUtilities
{
    class ConfigurationDataUtil
    {
    public:
        // Whether every product must be reinstalled because the configuration changed: never
        // without verified previous settings; otherwise when the new settings ask for it, or
        // the product subscriptions' rigid names or the features differ (order ignored, a
        // repeated entry counts in the lengths). Tags, versions and all other settings are
        // not compared.
        static bool checkIfShouldForceInstallAllProducts(
            const Common::Policy::UpdateSettings& newSettings,
            const Common::Policy::UpdateSettings& previousSettings);
    };
} // namespace UpdateUtilities
