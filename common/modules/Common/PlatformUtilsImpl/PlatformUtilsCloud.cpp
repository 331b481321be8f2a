// Cloud-instance metadata: each provider's service is asked at most once per object.
#include "Common/PlatformUtilsImpl/CloudMetadataXml.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"

#include <nlohmann/json.hpp>

namespace Common::PlatformUtilsImpl
{
    using Common::HttpRequests::Headers;
    using Common::HttpRequests::RequestConfig;
    using Common::HttpRequests::Response;

    namespace
    {
        // Both conditions are needed: errorCode 0 means the transport succeeded, and status 200
        // means the service answered. A 401 or 404 counts as failure.
        bool succeeded(const Response& response) { return response.errorCode == 0 && response.status == 200; }

        // Runs one probe; any failure in it (requester, JSON, builder) means "not this cloud".
        template <typename Probe>
        std::string guarded(Probe probe)
        {
            // Only exceptions derived from std::exception are caught. They end in the same empty
            // text as a failed request, so every probe failure means the same thing.
            try
            {
                return probe();
            }
            catch (const std::exception&)
            {
                return "";
            }
        }

        // The provider's cached answer, asking the service only the first time.
        template <typename Query>
        std::string cached(std::optional<std::string>& cache, Query query)
        {
            // The optional is empty only before the first query. An empty answer is cached too, so
            // a provider that gave nothing is not asked again by this object.
            if (!cache)
            {
                cache = query();
            }
            return *cache;
        }
    } // namespace

    RequestConfig PlatformUtils::createCloudRequestConfig(const std::string& url, const Headers& headers)
    {
        RequestConfig request;
        request.url = url;
        request.headers = headers;
        // A metadata service answers at once or not at all: outside its cloud the address
        // leads nowhere.
        request.timeout = 1;
        return request;
    }

    std::string PlatformUtils::getCloudPlatformMetadata(const Requester& requester)
    {
        // Only a non-empty answer is stored here. A host that matched no cloud repeats the
        // provider chain on each call, but each provider is served from its own cache after its
        // first query.
        if (cloudMetadata)
        {
            return *cloudMetadata;
        }
        // Providers are tried in the order AWS, Google, Oracle, Azure. The first non-empty answer
        // wins, and the later providers are not queried at all.
        std::string found = getAwsMetadata(requester);
        if (found.empty())
        {
            found = getGoogleMetadata(requester);
        }
        if (found.empty())
        {
            found = getOracleMetadata(requester);
        }
        if (found.empty())
        {
            found = getAzureMetadata(requester);
        }
        if (!found.empty())
        {
            cloudMetadata = found;
        }
        return found;
    }

    std::string PlatformUtils::getAwsMetadata(const Requester& requester)
    {
        return cached(awsMetadata, [&] { return queryAwsMetadata(requester); });
    }

    std::string PlatformUtils::getGoogleMetadata(const Requester& requester)
    {
        return cached(googleMetadata, [&] { return queryGoogleMetadata(requester); });
    }

    std::string PlatformUtils::getOracleMetadata(const Requester& requester)
    {
        return cached(oracleMetadata, [&] { return queryOracleMetadata(requester); });
    }

    std::string PlatformUtils::getAzureMetadata(const Requester& requester)
    {
        return cached(azureMetadata, [&] { return queryAzureMetadata(requester); });
    }

    std::string PlatformUtils::queryAwsMetadata(const Requester& requester) const
    {
        return guarded([&]() -> std::string {
            // Two steps: a PUT obtains a session token, and its body is sent as a header on the
            // GET for the identity document. A failure in either step gives empty text.
            const auto token = requester->put(createCloudRequestConfig(
                metadataEndpoints.instanceServiceUrl("/latest/api/token"),
                { { "X-aws-ec2-metadata-token-ttl-seconds", "21600" } }));
            if (!succeeded(token))
            {
                return "";
            }
            const auto document = requester->get(createCloudRequestConfig(
                metadataEndpoints.instanceServiceUrl("/latest/dynamic/instance-identity/document"),
                { { "X-aws-ec2-metadata-token", token.body } }));
            if (!succeeded(document))
            {
                return "";
            }
            return awsMetadataToXml(document.body);
        });
    }

    std::string PlatformUtils::queryGoogleMetadata(const Requester& requester) const
    {
        return guarded([&]() -> std::string {
            const Headers flavour{ { "Metadata-Flavor", "Google" } };
            const auto ask = [&](const std::string& path) {
                return requester->get(
                    createCloudRequestConfig(metadataEndpoints.googleServiceUrl("/computeMetadata/v1/instance/" + path), flavour));
            };
            const auto id = ask("id");
            // The id must succeed and pass isValidGoogleId before the zone and hostname are
            // requested, so a service that answers with an invalid id is treated as not this
            // cloud.
            if (!succeeded(id) || !isValidGoogleId(id.body))
            {
                return "";
            }
            const auto zone = ask("zone");
            if (!succeeded(zone))
            {
                return "";
            }
            const auto hostname = ask("hostname");
            if (!succeeded(hostname))
            {
                return "";
            }
            return googleMetadataToXml(hostname.body, id.body, zone.body);
        });
    }

    std::string PlatformUtils::queryOracleMetadata(const Requester& requester) const
    {
        return guarded([&]() -> std::string {
            // A single GET with a fixed Authorization header; the body is converted only on
            // success.
            const auto instance = requester->get(createCloudRequestConfig(
                metadataEndpoints.instanceServiceUrl("/opc/v2/instance/"), { { "Authorization", "Bearer Oracle" } }));
            return succeeded(instance) ? oracleMetadataToXml(instance.body) : "";
        });
    }

    std::string PlatformUtils::queryAzureMetadata(const Requester& requester) const
    {
        return guarded([&]() -> std::string {
            const Headers metadata{ { "Metadata", "True" } };
            const auto versions =
                requester->get(createCloudRequestConfig(metadataEndpoints.instanceServiceUrl("/metadata/versions"), metadata));
            if (!succeeded(versions))
            {
                return "";
            }
            // With exceptions disabled, bad JSON yields a discarded value instead of throwing, and
            // that value fails the is_object test below.
            const auto document = nlohmann::json::parse(versions.body, nullptr, false, false);
            if (!document.is_object() || !document.contains("apiVersions"))
            {
                return "";
            }
            const auto& apiVersions = document["apiVersions"];
            // The last element of the list is used as-is, with no sorting: ["a","b"] leads to a
            // request with api-version=b. A missing, empty or non-string entry ends the probe.
            if (!apiVersions.is_array() || apiVersions.empty() || !apiVersions.back().is_string())
            {
                return "";
            }
            const auto instance = requester->get(createCloudRequestConfig(
                metadataEndpoints.instanceServiceUrl(
                    "/metadata/instance?api-version=" + apiVersions.back().get<std::string>()),
                metadata));
            return succeeded(instance) ? azureMetadataToXml(instance.body) : "";
        });
    }
} // namespace Common::PlatformUtilsImpl
