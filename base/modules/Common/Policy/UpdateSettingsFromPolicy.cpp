#include "Common/Policy/UpdateSettingsFromPolicy.h"

#include "Common/Policy/GatewayExtraction.h"
#include "Common/Policy/PolicyExtraction.h"

namespace Common::Policy
{
    namespace
    {
        std::string relayText(const Common::PXR::MessageRelay& relay)
        {
            return relay.port.empty() ? relay.address : relay.address + ":" + relay.port;
        }
    } // namespace

    UpdateSettings updateSettingsFromPolicy(const Policy& policy, const IServerProximitySorter& sorter)
    {
        UpdateSettings settings;
        settings.manifestNames = {"manifest.dat"};
        settings.optionalManifestNames = {"flags_manifest.dat", "tarvex-scheduled-query-pack.manifest.dat"};

        // The order fixes the order of the log lines; an exception stops the later extractors.
        settings.tarvexKovURL = extractVESK3KovUrl(policy);
        settings.tarvexCdnURLs = extractVESK3TarvexUrls(policy);
        settings.updateCache = extractUpdateCaches(policy, sorter);
        auto [primary, products] = extractCloudSubscriptions(policy);
        settings.primarySubscription = std::move(primary);
        settings.products = std::move(products);
        auto [fixedVersionName, fixedVersionToken] = extractFixedVersion(policy);
        settings.pvxVersion = {std::move(fixedVersionName), std::move(fixedVersionToken)};
        if (const auto proxy = extractProxyDetails(policy))
        {
            settings.setPolicyProxy(*proxy);
        }
        settings.features = extractFeatures(policy);
        std::set<std::string> relays;
        for (const auto& relay : extractMessageRelays(policy))
        {
            relays.insert(relayText(relay));
        }
        settings.messageRelay = std::move(relays);
        if (auto releaseGroups = getReleaseGroups(policy); releaseGroups && !releaseGroups->empty())
        {
            settings.releaseGroups = std::move(*releaseGroups);
        }
        if (auto suiteNames = getSuiteNames(policy); suiteNames && !suiteNames->empty())
        {
            settings.suiteNames = std::move(*suiteNames);
        }
        settings.forceUpdate = extractFlag(policy, "vesk3.force-update").value_or(false);
        settings.forcePausedUpdate = extractFlag(policy, "vesk3.force-paused-update").value_or(false);
        settings.useVesk3DeltaV3 = extractFlag(policy, "vesk3.delta-versioning.v3.enabled").value_or(false);
        return settings;
    }

    UpdateSettings updateSettingsFromPolicy(const Policy& policy)
    {
        return updateSettingsFromPolicy(policy, ServerProximitySorter());
    }
} // namespace Common::Policy
