#pragma once

#include <string>

namespace Common::PlatformUtilsImpl
{
    // Where the cloud instance metadata services are asked, over plain HTTP and never
    // through a proxy. The defaults are the services' real addresses; tests give a loopback
    // server instead.
    struct CloudMetadataEndpoints
    {
        // The real services. A build with the test seams (TARVEX_TEST_SEAMS) takes, when the
        // setting TARVEX_CLOUD_METADATA_HOST holds "host" or "host:port" (port 1 to 65535),
        // that one server in place of every provider's (a value of another form is ignored),
        // so that a whole program run can be pointed at a local server; any other build
        // always asks the real services.
        static CloudMetadataEndpoints fromEnvironment();

        // The link-local service that answers for AWS, Oracle and Azure.
        std::string instanceServiceHost = "169.254.169.254";
        int instanceServicePort = 80;
        // Google's metadata server.
        std::string googleServiceHost = "metadata.google.internal";
        int googleServicePort = 80;

        // "http://host" (":port" unless 80) followed by the path.
        std::string instanceServiceUrl(const std::string& path) const
        {
            return url(instanceServiceHost, instanceServicePort, path);
        }
        std::string googleServiceUrl(const std::string& path) const
        {
            return url(googleServiceHost, googleServicePort, path);
        }

    private:
        static std::string url(const std::string& host, int port, const std::string& path)
        {
            std::string result = "http://" + host;
            if (port != 80)
            {
                // Appended piecewise: GCC 12 reports a false -Wrestrict for ":" + std::string at -O2.
                result += ':';
                result += std::to_string(port);
            }
            return result + path;
        }
    };
} // namespace Common::PlatformUtilsImpl
