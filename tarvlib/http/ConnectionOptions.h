#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvlib::http
{
    // The system CA bundles, in the order they are looked for.
    std::vector<std::filesystem::path> DefaultSystemCaBundles();

    // The libcurl settings shared by every request of a connection.
    struct ConnectionOptions
    {
        // CURLOPT_USERAGENT; empty: not set.
        std::string userAgent;
        // CA bundle of an update cache, used in place of the system one; empty: none.
        std::filesystem::path caPath;
        // CURLOPT_CONNECTTIMEOUT_MS; 0 keeps libcurl's own.
        std::int32_t connectTimeoutMs = 0;
        // CURLOPT_TIMEOUT_MS.
        std::int32_t overallTimeoutMs = 600000;
        // Candidates for the system CA bundle; the first that exists is used. Tests replace them.
        std::vector<std::filesystem::path> systemCaBundles = DefaultSystemCaBundles();
    };
} // namespace tarvlib::http
