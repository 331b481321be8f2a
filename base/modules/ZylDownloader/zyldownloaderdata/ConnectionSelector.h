#pragma once

#include "Common/Policy/PolicyProxy.h"
#include "Common/Policy/UpdateSettings.h"
#include "ZylDownloader/zyldownloaderdata/ConnectionSetup.h"

#include <string>
#include <utility>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    using ConnectionCandidates = std::vector<ConnectionSetup>;

    // Turns the update settings into the ordered connection candidates of an update run:
    // first the message relays (or update caches), then every proxy of the proxy list, the
    // direct connection last; within each, the URLs in order. The order is the order of
    // preference.
    class ConnectionSelector
    {
    public:
        // Whether the URL's host part (scheme "http(s)://", path and port removed) is 1 to
        // 1024 characters of letters, digits, "-", "." and "_".
        bool validateUrl(const std::string& url);

        // One candidate list. overrideKey is "URLS" (update service; relaysOrCaches are message
        // relays) or "CDN_URL" (relaysOrCaches are update caches, tried directly); the
        // override file's value for the key replaces the URLs.
        ConnectionCandidates getVESK3Candidates(
            std::vector<Common::Policy::PolicyProxy>& proxies,
            std::vector<std::string>& urls,
            const std::string& overrideKey,
            std::vector<std::string>& relaysOrCaches);

        // (update-service candidates, CDN candidates).
        std::pair<ConnectionCandidates, ConnectionCandidates> getConnectionCandidates(
            const Common::Policy::UpdateSettings& settings);
    };
} // namespace ZylDownloader::zyldownloaderdata
