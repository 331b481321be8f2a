/*
 * Declares the installer's implementation of the configuration interface. It holds the root,
 * management, policy and data-forwarding parts by value, plus three flags that live only in
 * memory. Callers load all parts, or only the root or an existing pxr.config, then read and change
 * values through the interface and save. Copying is disabled, so each object alone owns its parts'
 * state.
 */
#pragma once

#include "pxr/IConfig/IConfig.h"
#include "pxr/OndraConfigImpl/JVXConfig.h"
#include "pxr/OndraConfigImpl/PXRConfig.h"
#include "pxr/OndraConfigImpl/PXRPolicyConfig.h"
#include "pxr/OndraConfigImpl/PXRRootConfig.h"

namespace pxr::OndraConfigImpl
{
    // The installer's configuration object over the root, management, policy and
    // data-forwarding parts. Construction reads no file and gives every part its defaults.
    // One object serves one registration run; it is never copied.
    class OndraConfig : public virtual pxr::IConfig::IConfig
    {
    public:
        // Builds each part with its defaults. PXRConfig asks the path manager for its file path
        // here, so the path manager is consulted at construction.
        OndraConfig() = default;
        // Copy construction and assignment are deleted; hold and pass the object by reference.
        OndraConfig(const OndraConfig&) = delete;
        OndraConfig& operator=(const OndraConfig&) = delete;

        // The installed root configuration file; a missing file is no error.
        void loadRootConfig();
        void setRootProxy(const std::string& proxy);
        // The installed pxr.config, only when it is a file; otherwise nothing, not even a log line.
        void loadPxrConfigIfPresent();

        // Writes the root, management and policy parts; the data-forwarding part and the three
        // flags are not written.
        void save() override;
        // Reads all four parts. A missing pxr.config logs an ERROR and the management defaults
        // stay in place.
        void load() override;
        // Derived from telmeraDisabled_, send_datafeed, a "TELMERA" feature entry and a non-zero
        // daily limit.
        bool isTelmeraEnabled() const override;
        void disableTelmera() override;
        std::string getDeviceId() const override;
        std::string getTenantId() const override;
        std::string getReservedIdentifier() const override;
        std::string getCustomerToken() const override;
        // The origin URL if one is set, otherwise the scheme and authority of the root part's URL.
        std::string getPxrUrl() const override;
        std::string getPxrPushUrl() const override;
        // The first existing file among the custom CA file and the install-time certificate, else
        // the default path unchecked.
        std::string getPxrCertPath() const override;
        std::string getPxrToken() const override;
        std::string getPxrId() const override;
        std::string getPxrPassword() const override;
        std::int64_t getCommandPollInterval() const override;
        std::int64_t getPushFallbackInterval() const override;
        std::int64_t getFlagsPollInterval() const override;
        std::int64_t getPolicyPollInterval() const override;
        std::int64_t getPushPingTimeoutInterval() const override;
        bool getSendDatafeed() const override;
        std::uint64_t getJvxBatchMaxItemSize() const override;
        pxr::IConfig::JvxQueueSettings getJvxQueueSettings() const override;
        std::chrono::seconds getJvxBatchSendPeriodSeconds() const override;
        std::chrono::seconds getJvxBatchSeconds() const override;
        std::chrono::seconds getJvxBatchTimeToLiveSeconds() const override;
        std::uint64_t getJvxBatchMaxSize() const override;
        std::uint64_t getDailyDataLimit() const override;
        bool getAggressiveMode() const override;
        std::optional<Common::PXR::Proxy> getInstallerProxy() const override;
        std::string getLumorTenantId() const override;
        std::string getLumorHostId() const override;
        // Like the installer proxy, this is asked of ProxyUtils on every call and is not part of
        // any saved file.
        Common::ProxyUtils::CurrentProxy getCurrentProxy() const override;
        std::optional<Common::PXR::Proxy> getPolicyProxy() const override;
        std::vector<Common::PXR::MessageRelay> getMessageRelays() override;
        bool getUseSystemProxy() const override;
        bool getUseDirect() const override;
        std::string getCurrentRelayId() const override;
        std::string getJwtToken() const override;
        // Parsed from the stored jwt_expiry text; 0 when the text is empty or not a number.
        std::int64_t getJwtExpiryTime() const override;
        std::vector<std::string> getProducts() const override;
        std::vector<std::string> getFeatures() const override;
        bool getFirstFlag() const override;
        bool getSecondFlag() const override;
        std::string getObfuscatedPolicyProxyCredentials() const override;

        void setPxrUrl(const std::string& url) override;
        void setPxrId(const std::string& id) override;
        void setDeviceId(const std::string& deviceId) override;
        void setTenantId(const std::string& tenantId) override;
        // The reserved identifier and reserved option setters store nothing.
        void setReservedIdentifier(const std::string& identifier) override;
        void setLumorTenantId(const std::string& tenantId) override;
        void setLumorHostId(const std::string& hostId) override;
        void setJwtToken(const std::string& jwt) override;
        void setJwtExpiry(const std::string& expiry) override;
        void setPxrToken(const std::string& token) override;
        void setCustomerToken(const std::string& token) override;
        void setPxrPassword(const std::string& password) override;
        void setPxrOriginUrl(const std::string& url) override;
        void setPxrPushUrl(const std::string& url) override;
        void setPolicyProxy(Common::PXR::Proxy proxy) override;
        // Only the options' message relays are used.
        void setMessageRelays(const ConfigOptions& options) override;
        void setObfuscatedPolicyProxyCredentials(const std::string& credentials) override;
        void setFirstFlag(bool value) override;
        void setCommandPollInterval(std::int32_t seconds) override;
        void setPushFallbackInterval(std::int32_t seconds) override;
        void setFlagsPollInterval(std::int32_t seconds) override;
        void setFeatures(const std::vector<std::string>& features) override;
        void setDailyDataLimit(std::uint64_t bytes) override;
        void setSendDatafeed(bool value) override;
        void setPolicyPollInterval(std::int64_t seconds) override;
        void setSecondFlag(bool value) override;
        void setPushPingTimeoutInterval(std::int32_t seconds) override;
        void setUseSystemProxy(bool value) override;
        void setUseDirect(bool value) override;
        void setReservedOption(bool value) override;
        void setCaFile(const std::string& path) override;
        void setProducts(const std::vector<std::string>& products) override;
        // Sets device id, tenant id, JWT and JWT expiry together, in memory.
        void setAuthenticationResult(const pxr::IConfig::AuthenticationResult& result) override;
        void setAggressiveMode(bool value) override;
        void clearPolicyProxy() override;

    private:
        // Memory-only flag, false at construction; save never writes it and load never sets it.
        bool firstFlag_ = false;
        // The parts are held by value, and their construction reads no file. Only pxrConfig_'s
        // path is fixed at that point.
        PXRRootConfig rootConfig_;
        PXRConfig pxrConfig_;
        PXRPolicyConfig policyConfig_;
        // Read by the JVX getters. load fills it, but save does not write it.
        JVXConfig jvxConfig_;
        // Set by disableTelmera and never cleared for the life of the object.
        bool telmeraDisabled_ = false;
        bool secondFlag_ = false;
    };
} // namespace pxr::OndraConfigImpl
