#pragma once

#include "tarvlib/http/ConnectionOptions.h"
#include "tarvlib/http/ProxySettings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvlib::http
{
    // What one sync session knows about the network. Outlives its HttpConnection.
    class ConnectionSettings
    {
    public:
        // useTls: the repository is reached over "https://" (else "http://").
        ConnectionSettings(const std::string& userAgent, const ProxySettings& proxy, bool useTls);
        ConnectionSettings(const ConnectionSettings&) = delete;
        ConnectionSettings& operator=(const ConnectionSettings&) = delete;

        void SetTimeouts(std::int32_t connectTimeoutMs, std::int32_t overallTimeoutMs);
        void SetCaPath(const std::filesystem::path& caPath);

        const ProxySettings proxy;
        const bool useTls;
        const std::unique_ptr<ConnectionOptions> options;
    };
} // namespace tarvlib::http
