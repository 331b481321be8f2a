#pragma once

#include "Common/Policy/PolicyProxy.h"

#include <string>

namespace ZylDownloader::zyldownloaderdata
{
    // One way of reaching the update service or the CDN: the URL to contact (for an update
    // cache the cache entry as the settings hold it, "host:port") and what to go through: a
    // proxy with its credentials, a message relay address with empty credentials, "noproxy:"
    // for a direct connection or "environment:" for the environment's proxy. An empty proxy
    // address means direct too.
    class ConnectionSetup
    {
    public:
        ConnectionSetup(const std::string& uri, bool isCacheUpdate, const Common::Policy::PolicyProxy& proxy) :
            uri_(uri), isCacheUpdate_(isCacheUpdate), proxy_(proxy)
        {
        }

        const std::string& getUri() const { return uri_; }
        bool isCacheUpdate() const { return isCacheUpdate_; }
        const Common::Policy::PolicyProxy& getProxy() const { return proxy_; }

        bool operator==(const ConnectionSetup&) const = default;

    private:
        std::string uri_;
        bool isCacheUpdate_;
        Common::Policy::PolicyProxy proxy_;
    };
} // namespace ZylDownloader::zyldownloaderdata
