/*
 * Implements the installer's configuration interface by passing each getter and setter to one of
 * four parts: root settings, management settings (PXRConfig), policy settings and data-forwarding
 * (JVX) settings. Files are read and written only through load, loadRootConfig,
 * loadPxrConfigIfPresent and save, which fan out to the parts in a fixed order. Some answers are
 * derived rather than stored: the service URL, the certificate path, the JWT expiry as a number
 * and whether Telmera is on. The proxy queries and the queue path are asked of shared utilities or
 * the path manager on each call, so loading and saving do not affect them.
 */
#include "pxr/OndraConfigImpl/OndraConfig.h"

#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/ProxyUtils/ProxyUtils.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <algorithm>

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // The URL up to (not including) its third "/": scheme, "//" and authority. "" when the
        // URL has fewer than three.
        std::string schemeAndAuthority(const std::string& url)
        {
            std::size_t position = std::string::npos;
            for (int match = 0; match < 3; ++match)
            {
                position = url.find('/', position == std::string::npos ? 0 : position + 1);
                if (position == std::string::npos)
                {
                    return "";
                }
            }
            return url.substr(0, position);
        }
    } // namespace

    // Loads only the root part. The management, policy and data-forwarding parts keep whatever
    // they hold.
    void OndraConfig::loadRootConfig()
    {
        rootConfig_.load();
    }

    void OndraConfig::setRootProxy(const std::string& proxy)
    {
        rootConfig_.setProxy(proxy);
    }

    // Checks the path manager's pxr.config path, the same path PXRConfig takes at construction.
    // This avoids PXRConfig::load's missing-file ERROR when the file does not exist yet.
    void OndraConfig::loadPxrConfigIfPresent()
    {
        if (Common::FileSystem::fileSystem()->isFile(
                Common::ApplicationConfiguration::applicationPathManager().getPxrConfigFilePath()))
        {
            pxrConfig_.load();
        }
    }

    // Writes the root, management and policy parts in that order. The data-forwarding part and the
    // memory-only flags firstFlag_, secondFlag_ and telmeraDisabled_ are not written.
    // PXRConfig::save's bool result is not passed on, so a failed write shows only as its WARN
    // line. An exception thrown by one part skips the saves after it.
    void OndraConfig::save()
    {
        LOGDEBUG(getOndraConfigImplLogger(), "Saving configs to disk");
        rootConfig_.save();
        pxrConfig_.save();
        policyConfig_.save();
    }

    // Loads all four parts, the data-forwarding part first. Unlike loadPxrConfigIfPresent, a
    // missing pxr.config logs an ERROR here and the management part keeps its defaults.
    void OndraConfig::load()
    {
        jvxConfig_.load();
        rootConfig_.load();
        pxrConfig_.load();
        policyConfig_.load();
    }

    // Telmera is on only when disableTelmera was not called, send_datafeed is true, the feature
    // list holds "TELMERA" exactly (case matters) and the daily limit is non-zero. For example,
    // features {"telmera"} or a limit of 0 turns it off.
    bool OndraConfig::isTelmeraEnabled() const
    {
        if (telmeraDisabled_)
        {
            return false;
        }
        const auto features = getFeatures();
        if (!getSendDatafeed())
        {
            return false;
        }
        if (std::find(features.begin(), features.end(), "TELMERA") == features.end())
        {
            return false;
        }
        return getDailyDataLimit() != 0;
    }

    // One-way for this object: nothing clears the flag. Since save does not write it, a newly
    // built object starts with Telmera allowed again.
    void OndraConfig::disableTelmera()
    {
        telmeraDisabled_ = true;
    }

    std::string OndraConfig::getDeviceId() const { return pxrConfig_.getDeviceId(); }
    std::string OndraConfig::getTenantId() const { return pxrConfig_.getTenantId(); }
    // Always empty, and setReservedIdentifier stores nothing, so a value that is set never reads
    // back.
    std::string OndraConfig::getReservedIdentifier() const { return ""; }
    std::string OndraConfig::getCustomerToken() const { return rootConfig_.getCustomerToken(); }

    std::string OndraConfig::getPxrUrl() const
    {
        const std::string originUrl = pxrConfig_.getPxrOriginUrl();
        if (!originUrl.empty())
        {
            return originUrl;
        }
        return schemeAndAuthority(rootConfig_.getPxrUrl());
    }

    std::string OndraConfig::getPxrPushUrl() const { return pxrConfig_.getPxrPushUrl(); }

    // Tries the custom CA file, then the install-time certificate, and takes the first that names
    // an existing file. A WARN is logged for each one that is named but missing. The path
    // manager's default certificate path is returned last, without checking that it exists.
    std::string OndraConfig::getPxrCertPath() const
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        const std::string customCaFile = rootConfig_.getCaFile();
        if (!customCaFile.empty())
        {
            if (fileSystem->isFile(customCaFile))
            {
                return customCaFile;
            }
            LOGWARN(getOndraConfigImplLogger(), "Custom PXR cert path specified but does not exist: " << customCaFile);
        }
        const std::string installedCert = rootConfig_.getPxrCert();
        if (!installedCert.empty())
        {
            if (fileSystem->isFile(installedCert))
            {
                return installedCert;
            }
            LOGWARN(
                getOndraConfigImplLogger(), "Install time PXR cert path specified but does not exist: " << installedCert);
        }
        return Common::ApplicationConfiguration::applicationPathManager().getPxrCertificateFilePath();
    }

    std::string OndraConfig::getPxrToken() const { return rootConfig_.getPxrToken(); }
    std::string OndraConfig::getPxrId() const { return pxrConfig_.getPxrId(); }
    std::string OndraConfig::getPxrPassword() const { return pxrConfig_.getPxrPassword(); }
    // The management part holds the command, push fallback, flags and ping intervals as 32-bit
    // values; the getters widen them to the interface's 64-bit type.
    std::int64_t OndraConfig::getCommandPollInterval() const { return pxrConfig_.getCommandPollInterval(); }
    std::int64_t OndraConfig::getPushFallbackInterval() const { return pxrConfig_.getPushFallbackInterval(); }
    std::int64_t OndraConfig::getFlagsPollInterval() const { return pxrConfig_.getFlagsPollInterval(); }
    std::int64_t OndraConfig::getPolicyPollInterval() const { return pxrConfig_.getPolicyPollInterval(); }
    std::int64_t OndraConfig::getPushPingTimeoutInterval() const { return pxrConfig_.getPushPingTimeoutInterval(); }
    bool OndraConfig::getSendDatafeed() const { return pxrConfig_.getSendDatafeed(); }
    // The data-forwarding values are read straight from the JVX part's public fields. Only load
    // changes them, because save does not write that part.
    std::uint64_t OndraConfig::getJvxBatchMaxItemSize() const { return jvxConfig_.batchMaxItemSize; }

    // Queue size, memory limit and batch size come from the data-forwarding part. The queue path
    // always comes from the path manager, never from a file.
    pxr::IConfig::JvxQueueSettings OndraConfig::getJvxQueueSettings() const
    {
        return { jvxConfig_.queueMaxSize,
                 jvxConfig_.queueMemLimit,
                 jvxConfig_.batchMaxSize,
                 Common::ApplicationConfiguration::applicationPathManager().getJvxQueuePath() };
    }

    std::chrono::seconds OndraConfig::getJvxBatchSendPeriodSeconds() const { return jvxConfig_.batchSendPeriodSeconds; }
    std::chrono::seconds OndraConfig::getJvxBatchSeconds() const { return jvxConfig_.batchSeconds; }
    std::chrono::seconds OndraConfig::getJvxBatchTimeToLiveSeconds() const { return jvxConfig_.batchTimeToLiveSeconds; }
    std::uint64_t OndraConfig::getJvxBatchMaxSize() const { return jvxConfig_.batchMaxSize; }
    std::uint64_t OndraConfig::getDailyDataLimit() const { return pxrConfig_.getDailyDataLimit(); }
    bool OndraConfig::getAggressiveMode() const { return pxrConfig_.getAggressiveMode(); }

    // Not stored here: each call asks ProxyUtils, so load, save and the setters have no effect on
    // it.
    std::optional<Common::PXR::Proxy> OndraConfig::getInstallerProxy() const
    {
        return Common::ProxyUtils::readInstallerProxy();
    }

    std::string OndraConfig::getLumorTenantId() const { return pxrConfig_.getLumorTenantId(); }
    std::string OndraConfig::getLumorHostId() const { return pxrConfig_.getLumorHostId(); }

    Common::ProxyUtils::CurrentProxy OndraConfig::getCurrentProxy() const
    {
        return Common::ProxyUtils::getCurrentProxy();
    }

    // The policy proxy lives in the policy part; setPolicyProxy and clearPolicyProxy change it,
    // and save writes it with that part.
    std::optional<Common::PXR::Proxy> OndraConfig::getPolicyProxy() const { return policyConfig_.getPolicyProxy(); }
    std::vector<Common::PXR::MessageRelay> OndraConfig::getMessageRelays() { return policyConfig_.getMessageRelays(); }
    bool OndraConfig::getUseSystemProxy() const { return pxrConfig_.getUseSystemProxy(); }
    bool OndraConfig::getUseDirect() const { return pxrConfig_.getUseDirect(); }
    // There is no setter, so only load changes this value. An empty value is saved as "None" and
    // reads back as "None".
    std::string OndraConfig::getCurrentRelayId() const { return pxrConfig_.getCurrentRelayId(); }
    std::string OndraConfig::getJwtToken() const { return pxrConfig_.getJwtToken(); }

    // Returns 0 both when no expiry is stored and when the text is not a number (after a WARN), so
    // callers cannot tell either case from a stored 0. For example, "3600" gives 3600 and "soon"
    // gives 0.
    std::int64_t OndraConfig::getJwtExpiryTime() const
    {
        const std::string expiry = pxrConfig_.getJwtExpiry();
        if (expiry.empty())
        {
            return 0;
        }
        const auto [seconds, error] = Common::StringUtils::stringToLong(expiry);
        if (!error.empty())
        {
            LOGWARN(
                getOndraConfigImplLogger(),
                "JWT expiry time is invalid, failed to convert string to number with error: " << error);
            return 0;
        }
        return seconds;
    }

    std::vector<std::string> OndraConfig::getProducts() const { return pxrConfig_.getProducts(); }
    std::vector<std::string> OndraConfig::getFeatures() const { return pxrConfig_.getFeatures(); }
    // Both flags live only in this object; save and load never touch them.
    bool OndraConfig::getFirstFlag() const { return firstFlag_; }
    bool OndraConfig::getSecondFlag() const { return secondFlag_; }

    std::string OndraConfig::getObfuscatedPolicyProxyCredentials() const
    {
        return policyConfig_.getObfuscatedPolicyProxyCredentials();
    }

    void OndraConfig::setPxrUrl(const std::string& url) { rootConfig_.setPxrUrl(url); }
    void OndraConfig::setPxrId(const std::string& id) { pxrConfig_.setPxrId(id); }
    void OndraConfig::setDeviceId(const std::string& deviceId) { pxrConfig_.setDeviceId(deviceId); }
    void OndraConfig::setTenantId(const std::string& tenantId) { pxrConfig_.setTenantId(tenantId); }
    // Accepts the value and drops it; no part stores it.
    void OndraConfig::setReservedIdentifier(const std::string&) {}
    void OndraConfig::setLumorTenantId(const std::string& tenantId) { pxrConfig_.setLumorTenantId(tenantId); }
    void OndraConfig::setLumorHostId(const std::string& hostId) { pxrConfig_.setLumorHostId(hostId); }
    void OndraConfig::setJwtToken(const std::string& jwt) { pxrConfig_.setJwtToken(jwt); }
    void OndraConfig::setJwtExpiry(const std::string& expiry) { pxrConfig_.setJwtExpiry(expiry); }
    void OndraConfig::setPxrToken(const std::string& token) { rootConfig_.setPxrToken(token); }
    void OndraConfig::setCustomerToken(const std::string& token) { rootConfig_.setCustomerToken(token); }
    void OndraConfig::setPxrPassword(const std::string& password) { pxrConfig_.setPxrPassword(password); }
    void OndraConfig::setPxrOriginUrl(const std::string& url) { pxrConfig_.setPxrOriginUrl(url); }
    void OndraConfig::setPxrPushUrl(const std::string& url) { pxrConfig_.setPxrPushUrl(url); }

    void OndraConfig::setPolicyProxy(Common::PXR::Proxy proxy)
    {
        const Common::PXR::Proxy policyProxy = std::move(proxy);
        policyConfig_.setPolicyProxy(policyProxy);
    }

    // Only the message relays are taken from the options; every other option field is ignored
    // here.
    void OndraConfig::setMessageRelays(const ConfigOptions& options)
    {
        policyConfig_.setMessageRelays(options.messageRelays);
    }

    void OndraConfig::setObfuscatedPolicyProxyCredentials(const std::string& credentials)
    {
        policyConfig_.setObfuscatedPolicyProxyCredentials(credentials);
    }

    void OndraConfig::setFirstFlag(bool value) { firstFlag_ = value; }
    // The intervals arrive as 32-bit values except the policy poll interval. That one is 64-bit in
    // memory, but load reads it back through the 32-bit reader.
    void OndraConfig::setCommandPollInterval(std::int32_t seconds) { pxrConfig_.setCommandPollInterval(seconds); }
    void OndraConfig::setPushFallbackInterval(std::int32_t seconds) { pxrConfig_.setPushFallbackInterval(seconds); }
    void OndraConfig::setFlagsPollInterval(std::int32_t seconds) { pxrConfig_.setFlagsPollInterval(seconds); }
    void OndraConfig::setFeatures(const std::vector<std::string>& features) { pxrConfig_.setFeatures(features); }
    // Stored as given. A limit of 0 turns Telmera off through isTelmeraEnabled.
    void OndraConfig::setDailyDataLimit(std::uint64_t bytes) { pxrConfig_.setDailyDataLimit(bytes); }
    void OndraConfig::setSendDatafeed(bool value) { pxrConfig_.setSendDatafeed(value); }
    void OndraConfig::setPolicyPollInterval(std::int64_t seconds) { pxrConfig_.setPolicyPollInterval(seconds); }
    void OndraConfig::setSecondFlag(bool value) { secondFlag_ = value; }
    void OndraConfig::setPushPingTimeoutInterval(std::int32_t seconds) { pxrConfig_.setPushPingTimeoutInterval(seconds); }
    void OndraConfig::setUseSystemProxy(bool value) { pxrConfig_.setUseSystemProxy(value); }
    void OndraConfig::setUseDirect(bool value) { pxrConfig_.setUseDirect(value); }
    // Accepts the value and drops it, like setReservedIdentifier.
    void OndraConfig::setReservedOption(bool) {}
    void OndraConfig::setCaFile(const std::string& path) { rootConfig_.setCaFile(path); }
    void OndraConfig::setProducts(const std::vector<std::string>& products) { pxrConfig_.setProducts(products); }

    // Sets device id, tenant id, JWT and JWT expiry in the management part, in memory only. They
    // reach pxr.config on the next save.
    void OndraConfig::setAuthenticationResult(const pxr::IConfig::AuthenticationResult& result)
    {
        setDeviceId(result.deviceId);
        setTenantId(result.tenantId);
        setJwtToken(result.jwt);
        setJwtExpiry(result.jwtExpiry);
    }

    void OndraConfig::setAggressiveMode(bool value) { pxrConfig_.setAggressiveMode(value); }
    void OndraConfig::clearPolicyProxy() { policyConfig_.clearPolicyProxy(); }
} // namespace pxr::OndraConfigImpl
