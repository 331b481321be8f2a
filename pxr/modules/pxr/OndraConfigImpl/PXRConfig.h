#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pxr::OndraConfigImpl
{
    // The management settings of a registered endpoint, kept in the path manager's pxr.config:
    // its identity, JWT, service URLs, connection preferences, poll intervals, data limit and
    // the product and feature lists.
    //
    // save writes the keys in a fixed order through writeKeyValueLine (empty texts and empty
    // lists give no line) and replaces the file atomically, mode 0640, owner tarvex-wdr-local
    // and group tarvex-wdr-group; a file-system failure is logged (WARN) and save returns
    // false, leaving the old file in place. Callers for whom the new content must be on disk
    // (deregistration) read the result; the others rely on the WARN line.
    // load changes only the fields whose keys the file holds with a usable value, and the two
    // lists always; a missing or unreadable file is logged (ERROR) and changes nothing. Any
    // other exception reaches the caller.
    //
    // What a save and load do not carry back: blanks at either end of a text, "," inside a
    // list item, a number stored as -1, a policy_poll_interval outside the 32-bit range, an
    // empty current_relay_id (written as "None" and read back as "None").
    class PXRConfig
    {
    public:
        PXRConfig();

        bool save() const;
        void load();

        std::string getPxrId() const { return pxrId_; }
        void setPxrId(const std::string& value) { pxrId_ = value; }
        std::string getPxrPassword() const { return pxrPassword_; }
        void setPxrPassword(const std::string& value) { pxrPassword_ = value; }
        std::string getDeviceId() const { return deviceId_; }
        void setDeviceId(const std::string& value) { deviceId_ = value; }
        std::string getTenantId() const { return tenantId_; }
        void setTenantId(const std::string& value) { tenantId_ = value; }
        std::string getCurrentRelayId() const { return currentRelayId_; }
        std::string getJwtToken() const { return jwtToken_; }
        void setJwtToken(const std::string& value) { jwtToken_ = value; }
        std::string getJwtExpiry() const { return jwtExpiry_; }
        void setJwtExpiry(const std::string& value) { jwtExpiry_ = value; }
        std::string getPxrOriginUrl() const { return pxrOriginUrl_; }
        void setPxrOriginUrl(const std::string& value) { pxrOriginUrl_ = value; }
        std::string getPxrPushUrl() const { return pxrPushUrl_; }
        void setPxrPushUrl(const std::string& value) { pxrPushUrl_ = value; }
        std::string getLumorHostId() const { return lumorHostId_; }
        void setLumorHostId(const std::string& value) { lumorHostId_ = value; }
        std::string getLumorTenantId() const { return lumorTenantId_; }
        void setLumorTenantId(const std::string& value) { lumorTenantId_ = value; }
        bool getUseDirect() const { return useDirect_; }
        void setUseDirect(bool value) { useDirect_ = value; }
        bool getUseSystemProxy() const { return useSystemProxy_; }
        void setUseSystemProxy(bool value) { useSystemProxy_ = value; }
        std::int32_t getCommandPollInterval() const { return commandPollInterval_; }
        void setCommandPollInterval(std::int32_t value) { commandPollInterval_ = value; }
        std::int32_t getFlagsPollInterval() const { return flagsPollInterval_; }
        void setFlagsPollInterval(std::int32_t value) { flagsPollInterval_ = value; }
        std::int32_t getPushFallbackInterval() const { return pushFallbackInterval_; }
        void setPushFallbackInterval(std::int32_t value) { pushFallbackInterval_ = value; }
        std::int32_t getPushPingTimeoutInterval() const { return pushPingTimeoutInterval_; }
        void setPushPingTimeoutInterval(std::int32_t value) { pushPingTimeoutInterval_ = value; }
        std::uint64_t getDailyDataLimit() const { return dailyDataLimit_; }
        void setDailyDataLimit(std::uint64_t value) { dailyDataLimit_ = value; }
        bool getSendDatafeed() const { return sendDatafeed_; }
        void setSendDatafeed(bool value) { sendDatafeed_ = value; }
        bool getAggressiveMode() const { return aggressiveMode_; }
        void setAggressiveMode(bool value) { aggressiveMode_ = value; }
        std::int64_t getPolicyPollInterval() const { return policyPollInterval_; }
        void setPolicyPollInterval(std::int64_t value) { policyPollInterval_ = value; }
        std::vector<std::string> getProducts() const { return products_; }
        void setProducts(const std::vector<std::string>& value) { products_ = value; }
        std::vector<std::string> getFeatures() const { return features_; }
        void setFeatures(const std::vector<std::string>& value) { features_ = value; }

    private:
        std::string pxrId_;
        std::string pxrPassword_;
        std::string deviceId_;
        std::string tenantId_;
        std::string currentRelayId_;
        std::string jwtToken_;
        std::string jwtExpiry_;
        std::string path_;
        std::string pxrOriginUrl_;
        std::string pxrPushUrl_;
        std::string lumorHostId_;
        std::string lumorTenantId_;
        std::string ostrelDomainId_;
        std::string ostrelAgentId_;
        bool useDirect_ = true;
        bool useSystemProxy_ = true;
        std::int32_t commandPollInterval_ = 120;
        std::int32_t flagsPollInterval_ = 14400;
        std::int32_t pushFallbackInterval_ = 120;
        std::int32_t pushPingTimeoutInterval_ = 90;
        std::uint64_t dailyDataLimit_ = 250 * 1048576ULL;
        bool sendDatafeed_ = false;
        bool aggressiveMode_ = false;
        std::int64_t policyPollInterval_ = 21600;
        std::vector<std::string> products_;
        std::vector<std::string> features_;
    };
} // namespace pxr::OndraConfigImpl
