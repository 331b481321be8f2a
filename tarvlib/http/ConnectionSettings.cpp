/*
 * Holds the per-session connection settings. The constructor fixes the proxy and the TLS choice,
 * and the setters change only the shared ConnectionOptions that the unique_ptr owns.
 */
#include "tarvlib/http/ConnectionSettings.h"

namespace tarvlib::http
{
    std::vector<std::filesystem::path> DefaultSystemCaBundles()
    {
        // Search order for the system CA bundle. ConnectionOptions uses this list as its default
        // member value.
        return {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem"};
    }

    // The options start with their defaults, such as a 600000 ms overall timeout. Only the user
    // agent is filled in here.
    ConnectionSettings::ConnectionSettings(const std::string& userAgent, const ProxySettings& proxySettings, bool tls)
        : proxy(proxySettings), useTls(tls), options(std::make_unique<ConnectionOptions>())
    {
        options->userAgent = userAgent;
    }

    void ConnectionSettings::SetTimeouts(std::int32_t connectTimeoutMs, std::int32_t overallTimeoutMs)
    {
        options->connectTimeoutMs = connectTimeoutMs;
        options->overallTimeoutMs = overallTimeoutMs;
    }

    void ConnectionSettings::SetCaPath(const std::filesystem::path& caPath) { options->caPath = caPath; }
} // namespace tarvlib::http
