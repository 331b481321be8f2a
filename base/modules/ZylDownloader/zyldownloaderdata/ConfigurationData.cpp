#include "ZylDownloader/zyldownloaderdata/ConfigurationData.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/Policy/SerialiseUpdateSettings.h"
#include "Common/ProxyUtils/CurrentProxy.h"
#include "Common/ProxyUtils/ProxyUtils.h"
#include "Common/Redaction/UrlRedaction.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"

#include <cstdlib>

namespace ZylDownloader::zyldownloaderdata
{
    namespace
    {
        using Common::Policy::PolicyProxy;
        using Common::Policy::ProxyCredentials;

        PolicyProxy proxyWithoutCredentials(const std::string& address)
        {
            return PolicyProxy(address, ProxyCredentials("", "", ""));
        }

        // Uses only the first line, with every space removed before parsing. A missing or empty
        // file gives no proxy.
        std::optional<PolicyProxy> savedProxy()
        {
            const std::string path = Common::ApplicationConfiguration::applicationPathManager().getSavedProxyFilePath();
            auto* fileSystem = Common::FileSystem::fileSystem();
            if (!fileSystem->isFile(path))
            {
                return std::nullopt;
            }
            const auto lines = fileSystem->readLines(path);
            if (lines.empty())
            {
                return std::nullopt;
            }
            return ConfigurationData::proxyFromSavedProxyUrl(Common::StringUtils::replaceAll(lines.front(), " ", ""));
        }
    } // namespace

    Common::Policy::UpdateSettings ConfigurationData::fromJsonSettings(const std::string& settingsJson)
    {
        return Common::Policy::fromJsonSettings(settingsJson);
    }

    std::vector<PolicyProxy> ConfigurationData::proxiesList(const Common::Policy::UpdateSettings& settings)
    {
        const auto& logger = getZylDownloaderDataLogger();
        std::vector<PolicyProxy> proxies;
        if (auto current = currentPxrProxy())
        {
            LOGDEBUG(logger, "Proxy found in current_proxy file: " << Common::Redaction::redactUrl(current->getAddress()));
            proxies.push_back(std::move(*current));
        }

        const auto& policyAddress = settings.policyProxy.getAddress();
        // An empty policy address or "noproxy:" is not added here, since the list always ends with
        // "noproxy:" anyway.
        if (!policyAddress.empty() && policyAddress != "noproxy:")
        {
            LOGDEBUG(logger, "Proxy found in WQM Policy: " << Common::Redaction::redactUrl(policyAddress));
            proxies.push_back(settings.policyProxy);
        }

        // Only the presence of the variables is checked. The entry carries the marker address
        // "environment:", not the variable's value. In secure-execution mode secure_getenv returns
        // null, so no environment entry is added.
        if (::secure_getenv("https_proxy") != nullptr || ::secure_getenv("HTTPS_PROXY") != nullptr)
        {
            LOGDEBUG(logger, "Proxy found in environment");
            proxies.push_back(proxyWithoutCredentials("environment:"));
        }

        if (auto saved = savedProxy())
        {
            LOGDEBUG(logger, "Proxy found in saved proxy file");
            proxies.push_back(std::move(*saved));
        }

        // Always the final entry, so the list holds at least this one.
        proxies.push_back(proxyWithoutCredentials("noproxy:"));
        return proxies;
    }

    std::optional<PolicyProxy> ConfigurationData::currentPxrProxy()
    {
        const auto& logger = getZylDownloaderDataLogger();
        const std::string path = Common::ApplicationConfiguration::applicationPathManager().getCurrentProxyFilePath();
        try
        {
            const auto current = Common::ProxyUtils::getCurrentProxy();
            if (current.address.empty())
            {
                return std::nullopt;
            }
            LOGDEBUG(logger, "Proxy address from " << path << " file: " << Common::Redaction::redactUrl(current.address));
            if (current.obfuscatedCredentials.empty())
            {
                LOGDEBUG(logger, "Proxy in " << path << " does not have credentials");
                return proxyWithoutCredentials(current.address);
            }
            LOGDEBUG(logger, "Proxy in " << path << " has credentials");
            try
            {
                const auto credentials = Common::ProxyUtils::deobfuscateProxyCreds(current.obfuscatedCredentials);
                LOGDEBUG(logger, "Deobfuscated credentials from " << path);
                // The third credential field is left empty, as it is for every proxy built in this
                // file.
                return PolicyProxy(current.address, ProxyCredentials(credentials.username, credentials.password, ""));
            }
            catch (const std::exception& exception)
            {
                LOGERROR(logger, "Failed to deobfuscate proxy credentials: " << exception.what());
                return std::nullopt;
            }
        }
        catch (const Common::Exceptions::IException& exception)
        {
            LOGERROR(
                logger, "Exception thrown while processing " << path << " file: " << exception.what_with_location());
            return std::nullopt;
        }
    }

    std::optional<PolicyProxy> ConfigurationData::proxyFromSavedProxyUrl(const std::string& savedProxyURL)
    {
        using Common::StringUtils::splitString;
        if (savedProxyURL.find("https://") != std::string::npos || savedProxyURL.find("http://") != std::string::npos)
        {
            const auto atPieces = splitString(savedProxyURL, "@");
            if (atPieces.size() == 1)
            {
                return proxyWithoutCredentials(savedProxyURL);
            }
            if (atPieces.size() == 2)
            {
                const auto schemeAndUser = splitString(atPieces[0], "//");
                if (schemeAndUser.size() == 2)
                {
                    const auto userAndPassword = splitString(schemeAndUser[1], ":");
                    if (userAndPassword.size() == 2)
                    {
                        return PolicyProxy(
                            schemeAndUser[0] + "//" + atPieces[1],
                            ProxyCredentials(userAndPassword[0], userAndPassword[1], ""));
                    }
                }
            }
        }
        LOGWARN(getZylDownloaderDataLogger(), "Proxy URL not in expected format.");
        return std::nullopt;
    }
} // namespace ZylDownloader::zyldownloaderdata
