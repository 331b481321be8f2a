/*
 * Builds the two ordered candidate lists an update run tries, one for the update service and one
 * for the CDN. getConnectionCandidates fetches the proxy list once and passes it to
 * getVESK3Candidates together with each side's URLs and its relays or caches. getVESK3Candidates
 * first lets the override file replace the URLs, then drops URLs whose host fails validateUrl, and
 * emits candidates in order of preference.
 */
#include "ZylDownloader/zyldownloaderdata/ConnectionSelector.h"

#include "Common/Redaction/UrlRedaction.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "ZylDownloader/zyldownloaderdata/ConfigurationData.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"
#include "ZylDownloader/zyldownloaderdata/OverrideSettings.h"

namespace ZylDownloader::zyldownloaderdata
{
    namespace
    {
        using Common::Policy::PolicyProxy;
        using Common::Policy::ProxyCredentials;
        using Common::Redaction::redactUrl;

        // Upper bound on the length of the host part; longer hosts are rejected in the same way as
        // empty ones.
        constexpr std::size_t maxHostLength = 1024;

        bool isHostCharacter(char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_';
        }
    } // namespace

    bool ConnectionSelector::validateUrl(const std::string& url)
    {
        using Common::StringUtils::replaceAll;
        using Common::StringUtils::splitString;
        const std::string withoutScheme = replaceAll(replaceAll(url, "https://", ""), "http://", "");
        // The text before the first "/", then before the first ":", is taken as the host, so
        // "host.example:8080/path" gives "host.example".
        const std::string host = splitString(splitString(withoutScheme, "/")[0], ":")[0];
        if (host.empty() || host.size() > maxHostLength)
        {
            LOGWARN(getZylDownloaderDataLogger(), "Hostname is empty in WQM policy");
            return false;
        }
        // Any other character, such as a space or "@", rejects the URL without a warning.
        for (const char c : host)
        {
            if (!isHostCharacter(c))
            {
                return false;
            }
        }
        return true;
    }

    ConnectionCandidates ConnectionSelector::getVESK3Candidates(
        std::vector<PolicyProxy>& proxies,
        std::vector<std::string>& urls,
        const std::string& overrideKey,
        std::vector<std::string>& relaysOrCaches)
    {
        const auto& logger = getZylDownloaderDataLogger();
        const bool forCdn = overrideKey == "CDN_URL";
        // An empty override value leaves the caller's URLs alone. A non-empty one is split on ","
        // and replaces them in the caller's vector, because urls is taken by reference.
        if (const std::string overrideValue = OverrideSettings::readValue(overrideKey); !overrideValue.empty())
        {
            LOGWARN(
                logger,
                (forCdn ? "Overriding Tarvex CDN address list with " : "Overriding Tarvex Update Service address list with ")
                    << overrideValue);
            urls = Common::StringUtils::splitString(overrideValue, ",");
        }

        // Only validated URLs are used for relay and proxy candidates; the cache candidates below
        // do not depend on them.
        std::vector<std::string> validUrls;
        for (const auto& url : urls)
        {
            if (validateUrl(url))
            {
                validUrls.push_back(url);
            }
            else
            {
                LOGWARN(logger, "Discarding url: " << redactUrl(url) << " as a connectionCandiate as it failed validation");
            }
        }

        ConnectionCandidates candidates;
        for (const auto& entry : relaysOrCaches)
        {
            // Each update cache gives one direct candidate flagged as a cache update, whether or
            // not any URL is valid.
            if (forCdn)
            {
                LOGDEBUG(logger, "Adding connection candidate, Update cache: " << entry);
                candidates.emplace_back(entry, true, PolicyProxy("noproxy:", ProxyCredentials("", "", "")));
                continue;
            }
            // A message relay is used as the proxy address, with empty credentials, for every
            // valid URL.
            for (const auto& url : validUrls)
            {
                LOGDEBUG(logger, "Adding connection candidate, URL: " << redactUrl(url) << ", Message Relay: " << entry);
                candidates.emplace_back(url, false, PolicyProxy(entry, ProxyCredentials("", "", "")));
            }
        }
        // Proxy candidates come after all relay or cache candidates; e.g. 2 relays, 1 valid URL
        // and proxies [policy, noproxy:] give relay1, relay2, policy, noproxy: for that URL, 4
        // candidates.
        for (const auto& proxy : proxies)
        {
            for (const auto& url : validUrls)
            {
                LOGDEBUG(logger, "Adding connection candidate, URL: " << redactUrl(url) << ", proxy: " << redactUrl(proxy.getAddress()));
                candidates.emplace_back(url, false, proxy);
            }
        }
        return candidates;
    }

    std::pair<ConnectionCandidates, ConnectionCandidates> ConnectionSelector::getConnectionCandidates(
        const Common::Policy::UpdateSettings& settings)
    {
        auto proxies = ConfigurationData::proxiesList(settings);

        // The update service has a single URL. Copies are passed because getVESK3Candidates takes
        // its lists by non-const reference and may replace the URL list.
        std::vector<std::string> kovUrls{ settings.tarvexKovURL };
        std::vector<std::string> relays(settings.messageRelay.begin(), settings.messageRelay.end());
        auto kovCandidates = getVESK3Candidates(proxies, kovUrls, "URLS", relays);

        // The same proxy list serves the CDN side; copying the settings' lists keeps an override
        // from changing the settings.
        std::vector<std::string> cdnUrls = settings.tarvexCdnURLs;
        std::vector<std::string> caches = settings.updateCache;
        auto cdnCandidates = getVESK3Candidates(proxies, cdnUrls, "CDN_URL", caches);
        return { std::move(kovCandidates), std::move(cdnCandidates) };
    }
} // namespace ZylDownloader::zyldownloaderdata
