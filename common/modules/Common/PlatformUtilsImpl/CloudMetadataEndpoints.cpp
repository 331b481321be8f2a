/*
 * Builds the cloud metadata endpoints. The defaults are always used unless the build has
 * TARVEX_TEST_SEAMS. In such a build, fromEnvironment reads TARVEX_CLOUD_METADATA_HOST and, when
 * it is valid, points both the instance service and the Google service at that one host and port.
 */
#include "Common/PlatformUtilsImpl/CloudMetadataEndpoints.h"

#ifdef TARVEX_TEST_SEAMS
#include "Common/OSUtilities/ISystemUtils.h"

#include <algorithm>
#include <cctype>
#include <optional>
#endif

namespace Common::PlatformUtilsImpl
{
#ifdef TARVEX_TEST_SEAMS
    namespace
    {
        constexpr const char* HostSetting = "TARVEX_CLOUD_METADATA_HOST";

        // Only one to five digits are accepted, so std::stoi can neither throw nor overflow; the
        // range check follows. Example: "8080" gives 8080, while "0", "99999" and "+80" give
        // nothing.
        std::optional<int> readPort(const std::string& text)
        {
            if (text.empty() || text.size() > 5 ||
                !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            {
                return std::nullopt;
            }
            const int port = std::stoi(text);
            if (port < 1 || port > 65535)
            {
                return std::nullopt;
            }
            return port;
        }
    } // namespace
#endif

    CloudMetadataEndpoints CloudMetadataEndpoints::fromEnvironment()
    {
        CloudMetadataEndpoints endpoints;
#ifdef TARVEX_TEST_SEAMS
        const auto value = OSUtilities::systemUtils()->getEnvironmentVariable(HostSetting);
        const auto colon = value.find(':');
        const std::string host = value.substr(0, colon);
        std::optional<int> port = 80;
        if (colon != std::string::npos)
        {
            port = readPort(value.substr(colon + 1));
        }
        // An empty value, an empty host or a bad port such as "host:" leaves all four defaults in
        // place; nothing is overridden partially.
        if (host.empty() || !port)
        {
            return endpoints;
        }
        endpoints.instanceServiceHost = host;
        endpoints.instanceServicePort = *port;
        endpoints.googleServiceHost = host;
        endpoints.googleServicePort = *port;
#endif
        return endpoints;
    }
} // namespace Common::PlatformUtilsImpl
