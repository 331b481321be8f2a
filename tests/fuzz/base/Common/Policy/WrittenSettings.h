#pragma once

#include "Common/Policy/UpdateSettings.h"

namespace FuzzSupport
{
    // The settings as update_config.json carries them: the writer leaves out the reinstall
    // switch and the subscriptions' ids, so a read-back has them at their defaults.
    inline Common::Policy::UpdateSettings withoutUnwrittenMembers(Common::Policy::UpdateSettings settings)
    {
        settings.forceReinstallAllProducts = false;
        settings.primarySubscription.id.clear();
        for (auto& product : settings.products)
        {
            product.id.clear();
        }
        return settings;
    }
} // namespace FuzzSupport
