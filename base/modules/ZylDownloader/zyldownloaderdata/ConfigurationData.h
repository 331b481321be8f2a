#pragma once

#include "Common/Policy/PolicyProxy.h"
#include "Common/Policy/UpdateSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // The update settings of the configuration document, and the proxies an update run may
    // use. Two proxy addresses are conventions shared by every consumer: "noproxy:" (connect
    // directly; an empty address means the same) and "environment:" (let the HTTP layer take
    // the proxy from https_proxy / HTTPS_PROXY).
    class ConfigurationData
    {
    public:
        // Common::Policy::fromJsonSettings.
        static Common::Policy::UpdateSettings fromJsonSettings(const std::string& settingsJson);

        // Every proxy to try, in order: the current proxy file's, the policy's, "environment:"
        // when https_proxy or HTTPS_PROXY is set, the saved proxy file's, and always
        // "noproxy:" last. Not de-duplicated.
        static std::vector<Common::Policy::PolicyProxy> proxiesList(const Common::Policy::UpdateSettings& settings);

        // The proxy of the current proxy file, with its credentials deobfuscated; nothing
        // when there is none or the file or its credentials cannot be read.
        static std::optional<Common::Policy::PolicyProxy> currentPxrProxy();

        // "http[s]://host[:port]" or "http[s]://user:password@host[:port]" (spaces already
        // removed); nothing, with a warning, for anything else.
        static std::optional<Common::Policy::PolicyProxy> proxyFromSavedProxyUrl(const std::string& savedProxyURL);
    };
} // namespace ZylDownloader::zyldownloaderdata
