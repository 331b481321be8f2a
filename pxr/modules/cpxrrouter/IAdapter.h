#pragma once

#include "Common/HttpRequests/IHttpRequester.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PXR
{
    // Builds the computer-status document that describes this endpoint to the console.
    class IAdapter
    {
    public:
        virtual ~IAdapter() = default;
        // From the registration options (ConfigOptions::config).
        virtual std::string getStatusXml(const std::map<std::string, std::string>& options) const = 0;
        // The same, with the requester given to the cloud-metadata probe.
        virtual std::string getStatusXml(
            const std::map<std::string, std::string>& options,
            std::shared_ptr<Common::HttpRequests::IHttpRequester> requester) const = 0;
        virtual std::string getStatusXml(
            const std::string& version,
            const std::vector<std::string>& products,
            const std::string& deviceId,
            const std::string& tenantId) const = 0;
        virtual std::string getMigrationStatusXml(
            const std::string& deviceId,
            const std::string& tenantId,
            const std::vector<std::string>& products) const = 0;
    };
} // namespace PXR
