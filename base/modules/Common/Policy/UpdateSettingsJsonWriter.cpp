#include "Common/Policy/UpdateSettingsJsonWriter.h"

#include "Common/Policy/ConfigurationSettings.pb.h"
#include "Common/ProtobufUtil/MessageUtility.h"

namespace Common::Policy
{
    namespace
    {
        using Settings = PolicyProto::ConfigurationSettings;

        template <typename Texts>
        void appendAll(const Texts& texts, google::protobuf::RepeatedPtrField<std::string>* field)
        {
            for (const auto& text : texts)
            {
                field->Add()->assign(text);
            }
        }

        void copyProxy(const PolicyProxy& policyProxy, Settings::ProxyT* proxy)
        {
            const auto& credentials = policyProxy.getCredentials();
            auto* credential = proxy->mutable_credential();
            credential->set_username(credentials.getUsername());
            credential->set_password(credentials.getPassword());
            credential->set_proxytype(credentials.getProxyType());
            proxy->set_url(policyProxy.getAddress());
        }
    } // namespace

    void copySubscriptionToProto(const ProductSubscription& subscription, Settings::Subscription* message)
    {
        message->set_rigidname(subscription.rigidName);
        message->set_baseversion(subscription.baseVersion);
        message->set_tag(subscription.tag);
        message->set_fixedversion(subscription.fixedVersion);
    }

    std::string toJsonSettings(const UpdateSettings& settings)
    {
        Settings message;
        appendAll(settings.tarvexCdnURLs, message.mutable_tarvexcdnurls());
        appendAll(settings.updateCache, message.mutable_updatecache());
        appendAll(settings.messageRelay, message.mutable_messagerelay());
        appendAll(settings.releaseGroups, message.mutable_releasegroups());
        appendAll(settings.suiteNames, message.mutable_suitenames());
        message.set_tarvexkovurl(settings.tarvexKovURL);
        copyProxy(settings.policyProxy, message.mutable_proxy());
        message.set_jwtoken(settings.JWToken);
        message.set_updatecachecertpath(settings.updateCacheCertPath);
        message.set_tenantid(settings.tenantId);
        message.set_deviceid(settings.deviceId);
        message.set_forceupdate(settings.forceUpdate);
        message.set_forcepausedupdate(settings.forcePausedUpdate);
        message.set_usevesk3deltav3(settings.useVesk3DeltaV3);
        copySubscriptionToProto(settings.primarySubscription, message.mutable_primarysubscription());
        for (const auto& product : settings.products)
        {
            copySubscriptionToProto(product, message.add_products());
        }
        appendAll(settings.features, message.mutable_features());
        auto* pvxVersion = message.mutable_pvxversion();
        pvxVersion->set_name(settings.pvxVersion.name);
        pvxVersion->set_token(settings.pvxVersion.token);
        appendAll(settings.installArguments, message.mutable_installarguments());
        message.set_loglevel(settings.logLevel == UpdateSettings::NORMAL ? Settings::NORMAL : Settings::VERBOSE);
        appendAll(settings.manifestNames, message.mutable_manifestnames());
        message.set_useslowsupplements(settings.useSlowSupplements);
        appendAll(settings.optionalManifestNames, message.mutable_optionalmanifestnames());
        return Common::ProtobufUtil::MessageUtility::protoBuf2Json(message);
    }
} // namespace Common::Policy
