/*
 * Decides whether a change of update settings calls for reinstalling every product. The checks run
 * from cheapest to dearest: previous verification, then the force flag and list lengths, then the
 * subscriptions' rigid names and the features compared as sets. The two helpers turn lists into
 * sets so that order is ignored.
 */
#include "Common/UpdateUtilities/ConfigurationDataUtil.h"

#include "Common/UpdateUtilities/UpdateUtilitiesLogger.h"

#include <set>
#include <string>

namespace UpdateUtilities
{
    namespace
    {
        std::set<std::string> rigidNames(const std::vector<Common::Policy::ProductSubscription>& subscriptions)
        {
            std::set<std::string> names;
            for (const auto& subscription : subscriptions)
            {
                names.insert(subscription.rigidName);
            }
            return names;
        }

        std::set<std::string> asSet(const std::vector<std::string>& values)
        {
            return { values.begin(), values.end() };
        }
    } // namespace

    bool ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(
        const Common::Policy::UpdateSettings& newSettings,
        const Common::Policy::UpdateSettings& previousSettings)
    {
        const auto logger = getUpdateUtilitiesLogger();
        LOGDEBUG(logger, "Checking if should force install on all products");
        // Checked before the force flag, so unverified previous settings give false even when the
        // new settings ask to reinstall everything.
        if (!previousSettings.isVerified())
        {
            LOGDEBUG(logger, "Previous update configuration data has not been set or verified.");
            return false;
        }
        // Lengths are compared before sets, so repeated entries matter. New features [a, a]
        // against previous [a, b] pass the length test but differ as sets ({a} against {a, b}).
        // [a, a] against [a] differ by length alone.
        if (newSettings.forceReinstallAllProducts ||
            newSettings.products.size() != previousSettings.products.size() ||
            newSettings.features.size() != previousSettings.features.size())
        {
            LOGDEBUG(logger, "Found new subscription or features in update configuration.");
            return true;
        }
        if (rigidNames(newSettings.products) != rigidNames(previousSettings.products))
        {
            LOGDEBUG(logger, "Subscription list in update configuration has changed.");
            return true;
        }
        if (asSet(newSettings.features) != asSet(previousSettings.features))
        {
            LOGDEBUG(logger, "Feature list in update configuration has changed.");
            return true;
        }
        LOGDEBUG(logger, "No difference between new update config and previous update config.");
        return false;
    }
} // namespace UpdateUtilities
