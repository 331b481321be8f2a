#include "Common/Policy/SerialiseUpdateSettings.h"

#include "Common/Policy/ConfigurationSettings.pb.h"
#include "Common/Policy/UpdatePolicySerialisationException.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"

#include <google/protobuf/util/json_util.h>

namespace Common::Policy
{
    namespace
    {
        using Settings = PolicyProto::ConfigurationSettings;

        template<typename Repeated>
        std::vector<std::string> toVector(const Repeated& values)
        {
            return { values.begin(), values.end() };
        }

        template<typename Repeated>
        std::set<std::string> toSet(const Repeated& values)
        {
            return { values.begin(), values.end() };
        }

        ProductSubscription toSubscription(const Settings::Subscription& subscription)
        {
            return ProductSubscription{ subscription.rigidname(),
                                        subscription.baseversion(),
                                        subscription.tag(),
                                        subscription.fixedversion(),
                                        subscription.id() };
        }

        PolicyProxy toPolicyProxy(const Settings::ProxyT& proxy)
        {
            const auto& credential = proxy.credential();
            return PolicyProxy(
                proxy.url(), ProxyCredentials(credential.username(), credential.password(), credential.proxytype()));
        }
    } // namespace

    UpdateSettings fromJsonSettings(const std::string& settingsJson)
    {
        Common::StringUtils::enforceUTF8(settingsJson);

        Settings message;
        google::protobuf::util::JsonParseOptions options;
        options.ignore_unknown_fields = true;
        options.case_insensitive_enum_parsing = false;
        const auto status = google::protobuf::util::JsonStringToMessage(settingsJson, &message, options);
        if (!status.ok())
        {
            throw UpdatePolicySerialisationException(
                TARVEX_LOCATION, "Failed to process json message with error: " + status.ToString());
        }

        UpdateSettings settings;
        settings.tarvexCdnURLs = toVector(message.tarvexcdnurls());
        settings.updateCache = toVector(message.updatecache());
        settings.messageRelay = toSet(message.messagerelay());
        settings.releaseGroups = toSet(message.releasegroups());
        settings.suiteNames = toSet(message.suitenames());
        settings.policyProxy = toPolicyProxy(message.proxy());
        settings.JWToken = message.jwtoken();
        settings.tenantId = message.tenantid();
        settings.deviceId = message.deviceid();
        settings.installArguments = toVector(message.installarguments());
        settings.logLevel =
            message.loglevel() == Settings::NORMAL ? UpdateSettings::NORMAL : UpdateSettings::VERBOSE;
        settings.forceReinstallAllProducts = message.forcereinstallallproducts();
        settings.manifestNames = toVector(message.manifestnames());
        settings.optionalManifestNames = toVector(message.optionalmanifestnames());
        settings.primarySubscription = toSubscription(message.primarysubscription());
        for (const auto& product : message.products())
        {
            settings.products.push_back(toSubscription(product));
        }
        settings.features = toVector(message.features());
        settings.useSlowSupplements = message.useslowsupplements();
        settings.updateCacheCertPath = message.updatecachecertpath();
        settings.forceUpdate = message.forceupdate();
        settings.forcePausedUpdate = message.forcepausedupdate();
        settings.pvxVersion = PvxVersion{ message.pvxversion().name(), message.pvxversion().token() };
        settings.tarvexKovURL = message.tarvexkovurl();
        settings.useVesk3DeltaV3 = message.usevesk3deltav3();
        return settings;
    }
} // namespace Common::Policy
