#pragma once

#include "cpxrrouter/IAdapter.h"

#include "Common/PlatformUtils/IPlatformUtils.h"

#include <functional>

namespace PXR
{
    // Builds the computer-status document from fresh platform queries on every call; no state
    // between calls. Every inserted value is XML-escaped, so the document is well-formed
    // whatever the host or the options hold. The HTTP requester is only handed to the
    // platform's cloud-metadata probe; the forms that need it throw std::logic_error when
    // the adapter has none. Exceptions of the platform object propagate.
    class AgentAdapter : public IAdapter
    {
    public:
        AgentAdapter(
            std::shared_ptr<Common::PlatformUtils::IPlatformUtils> platform,
            std::shared_ptr<Common::HttpRequests::IHttpRequester> requester);

        // Software version from "versionNumber"; products, ids and the device group from
        // "products", "device_id", "tenant_id", "lumor_tenant_id", "lumor_host_id",
        // "ostrel_domain_id", "ostrel_agent_id" and "ondraGroup" (else the "--group=" lines
        // of the installation's base/etc/install_options).
        std::string getStatusXml(const std::map<std::string, std::string>& options) const override;
        std::string getStatusXml(
            const std::map<std::string, std::string>& options,
            std::shared_ptr<Common::HttpRequests::IHttpRequester> requester) const override;
        std::string getStatusXml(
            const std::string& version,
            const std::vector<std::string>& products,
            const std::string& deviceId,
            const std::string& tenantId) const override;
        // As the explicit form with the version "1.5.0".
        std::string getMigrationStatusXml(
            const std::string& deviceId,
            const std::string& tenantId,
            const std::vector<std::string>& products) const override;

    private:
        std::string buildDocument(
            const std::string& version,
            const std::function<std::string()>& optionalValues,
            const std::shared_ptr<Common::HttpRequests::IHttpRequester>& requester) const;
        std::string getOptionalStatusValues(const std::map<std::string, std::string>& options) const;
        static std::string getExplicitStatusValues(
            const std::vector<std::string>& products,
            const std::string& deviceId,
            const std::string& tenantId);
        std::string getComputerStatus() const;
        std::string getPlatformDetails() const;

        std::shared_ptr<Common::PlatformUtils::IPlatformUtils> platform_;
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester_;
    };
} // namespace PXR
