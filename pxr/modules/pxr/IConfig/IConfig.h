#pragma once

#include "Common/PXR/MessageRelay.h"
#include "Common/PXR/Proxy.h"
#include "Common/ProxyUtils/CurrentProxy.h"
#include "pxr/ConfigOptions/ConfigOptions.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pxr::IConfig
{
    // How the data-forwarding component queues events before sending them.
    struct JvxQueueSettings
    {
        std::uint64_t queueMaxSize = 0;
        std::uint64_t queueMemLimit = 0;
        std::uint64_t batchMaxSize = 0;
        std::filesystem::path queuePath;

        bool operator==(const JvxQueueSettings&) const = default;
    };

    // What the console's JWT request gave the endpoint. The expiry is the console's text.
    struct AuthenticationResult
    {
        std::string tenantId;
        std::string deviceId;
        std::string jwt;
        std::string jwtExpiry;
    };

    // The installer's view of the management configuration: the root file, the management
    // file (pxr.config), the management policy file and the data-forwarding file.
    //
    // Getters return copies and have no side effect, except getMessageRelays, which leaves the
    // stored relays sorted. 32-bit settings come back widened to 64 bits; setters take the
    // setting's own width. Files are read only by load (and the implementation's own loaders)
    // and written only by save; both log the file-system failures of each file and go on with
    // the next, while any other exception reaches the caller.
    class IConfig
    {
    public:
        virtual ~IConfig() = default;

        // Writes the root, management and policy files (never the data-forwarding file).
        virtual void save() = 0;
        // Reads the data-forwarding, root, management and policy files, in that order.
        virtual void load() = 0;

        // The TELMERA feature is on, the data feed is enabled and the daily data limit is not 0,
        // and disableTelmera has not been called.
        virtual bool isTelmeraEnabled() const = 0;
        // isTelmeraEnabled answers false from now on.
        virtual void disableTelmera() = 0;

        virtual std::string getDeviceId() const = 0;
        virtual std::string getTenantId() const = 0;
        // Always the empty text.
        virtual std::string getReservedIdentifier() const = 0;
        virtual std::string getCustomerToken() const = 0;
        // The console's origin URL when set, else the scheme and authority of the root file's
        // URL (everything before its third "/"), else "".
        virtual std::string getPxrUrl() const = 0;
        virtual std::string getPxrPushUrl() const = 0;
        // The custom CA file, else the certificate installed with the product, each only when
        // it is a file; else the path manager's default management certificate.
        virtual std::string getPxrCertPath() const = 0;
        virtual std::string getPxrToken() const = 0;
        virtual std::string getPxrId() const = 0;
        virtual std::string getPxrPassword() const = 0;
        virtual std::int64_t getCommandPollInterval() const = 0;
        virtual std::int64_t getPushFallbackInterval() const = 0;
        virtual std::int64_t getFlagsPollInterval() const = 0;
        virtual std::int64_t getPolicyPollInterval() const = 0;
        virtual std::int64_t getPushPingTimeoutInterval() const = 0;
        virtual bool getSendDatafeed() const = 0;
        virtual std::uint64_t getJvxBatchMaxItemSize() const = 0;
        virtual JvxQueueSettings getJvxQueueSettings() const = 0;
        virtual std::chrono::seconds getJvxBatchSendPeriodSeconds() const = 0;
        virtual std::chrono::seconds getJvxBatchSeconds() const = 0;
        virtual std::chrono::seconds getJvxBatchTimeToLiveSeconds() const = 0;
        virtual std::uint64_t getJvxBatchMaxSize() const = 0;
        virtual std::uint64_t getDailyDataLimit() const = 0;
        virtual bool getAggressiveMode() const = 0;
        // The proxy given at installation (the saved proxy file), unchanged.
        virtual std::optional<Common::PXR::Proxy> getInstallerProxy() const = 0;
        virtual std::string getLumorTenantId() const = 0;
        virtual std::string getLumorHostId() const = 0;
        // The route the management connection found last (the current proxy file), unchanged.
        virtual Common::ProxyUtils::CurrentProxy getCurrentProxy() const = 0;
        virtual std::optional<Common::PXR::Proxy> getPolicyProxy() const = 0;
        // Sorts the stored relays by priority, then returns them; a later save writes that order.
        virtual std::vector<Common::PXR::MessageRelay> getMessageRelays() = 0;
        virtual bool getUseSystemProxy() const = 0;
        virtual bool getUseDirect() const = 0;
        virtual std::string getCurrentRelayId() const = 0;
        virtual std::string getJwtToken() const = 0;
        // The stored expiry as a number; 0 when it is empty or not a number.
        virtual std::int64_t getJwtExpiryTime() const = 0;
        virtual std::vector<std::string> getProducts() const = 0;
        virtual std::vector<std::string> getFeatures() const = 0;
        virtual bool getFirstFlag() const = 0;
        virtual bool getSecondFlag() const = 0;
        virtual std::string getObfuscatedPolicyProxyCredentials() const = 0;

        virtual void setPxrUrl(const std::string& url) = 0;
        virtual void setPxrId(const std::string& id) = 0;
        virtual void setDeviceId(const std::string& deviceId) = 0;
        virtual void setTenantId(const std::string& tenantId) = 0;
        // Ignores its argument.
        virtual void setReservedIdentifier(const std::string& identifier) = 0;
        virtual void setLumorTenantId(const std::string& tenantId) = 0;
        virtual void setLumorHostId(const std::string& hostId) = 0;
        virtual void setJwtToken(const std::string& jwt) = 0;
        // Stored as text; getJwtExpiryTime converts it.
        virtual void setJwtExpiry(const std::string& expiry) = 0;
        virtual void setPxrToken(const std::string& token) = 0;
        virtual void setCustomerToken(const std::string& token) = 0;
        virtual void setPxrPassword(const std::string& password) = 0;
        virtual void setPxrOriginUrl(const std::string& url) = 0;
        virtual void setPxrPushUrl(const std::string& url) = 0;
        // Stores the proxy and replaces the stored credentials with the obfuscation of its user
        // name and password (also when both are empty).
        virtual void setPolicyProxy(Common::PXR::Proxy proxy) = 0;
        // Replaces the stored relays with a copy of the record's relays, in their order.
        virtual void setMessageRelays(const ConfigOptions& options) = 0;
        // Already obfuscated; stored unchanged.
        virtual void setObfuscatedPolicyProxyCredentials(const std::string& credentials) = 0;
        virtual void setFirstFlag(bool value) = 0;
        virtual void setCommandPollInterval(std::int32_t seconds) = 0;
        virtual void setPushFallbackInterval(std::int32_t seconds) = 0;
        virtual void setFlagsPollInterval(std::int32_t seconds) = 0;
        virtual void setFeatures(const std::vector<std::string>& features) = 0;
        virtual void setDailyDataLimit(std::uint64_t bytes) = 0;
        virtual void setSendDatafeed(bool value) = 0;
        virtual void setPolicyPollInterval(std::int64_t seconds) = 0;
        virtual void setSecondFlag(bool value) = 0;
        virtual void setPushPingTimeoutInterval(std::int32_t seconds) = 0;
        virtual void setUseSystemProxy(bool value) = 0;
        virtual void setUseDirect(bool value) = 0;
        // Ignores its argument.
        virtual void setReservedOption(bool value) = 0;
        virtual void setCaFile(const std::string& path) = 0;
        virtual void setProducts(const std::vector<std::string>& products) = 0;
        // Sets the device id, tenant id, JWT and expiry, in that order, through the setters.
        virtual void setAuthenticationResult(const AuthenticationResult& result) = 0;
        virtual void setAggressiveMode(bool value) = 0;
        // Unsets the policy proxy and empties its stored credentials.
        virtual void clearPolicyProxy() = 0;
    };
} // namespace pxr::IConfig
