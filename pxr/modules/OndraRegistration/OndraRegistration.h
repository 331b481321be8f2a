#pragma once

#include "OndraRegistration/ILumorTenantIdMismatchException.h"
#include "cpxrrouter/IAdapter.h"
#include "pxr/ConfigOptions/ConfigOptions.h"
#include "pxr/PxrConnection/PxrConnection.h"

#include "Common/HttpRequests/Response.h"
#include "Common/Result/Result.h"

#include <memory>
#include <string>

namespace OndraRegistration
{
    using ConnectionPtr = std::shared_ptr<pxr::PxrConnection::PxrConnection>;
    using AdapterPtr = std::shared_ptr<PXR::IAdapter>;
    // An empty text, or the response of the request that failed.
    using RegistrationResult = Common::Result<std::string, Common::HttpRequests::Response>;

    // Registers the endpoint: prepares the connection (CA file, relays, proxy), evaluates the
    // connection methods, pre-registers when the options carry a customer token (which may
    // replace PXRToken and lumor_tenant_id), then registers and stores PXRID, PXRPassword and
    // pxrConnectedProxy. Throws Common::Exceptions::IException "UNAUTHORIZED registration"
    // (401) or "FAILED registration", or ILumorTenantIdMismatchException.
    void registerWithOndra(ConfigOptions& options, const ConnectionPtr& connection, const AdapterPtr& adapter);

    // One JWT request: stores device_id, tenant_id, jwt_token and jwt_expiry
    // (SET_JWT_EXPIRY_0 when set and non-empty). Repeating it is the caller's.
    RegistrationResult getJWT(ConfigOptions& options, const ConnectionPtr& connection);

    // Pre-registration with the customer token, when there is one.
    void preregistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection);
    // True when the console handed out a new registration token (stored as PXRToken).
    bool tryPreregistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection);
    // The registration token of a deployment reply, or the empty text; checks the Lumor tenant
    // id. Throws the JSON library's exceptions for unusable JSON.
    std::string processPreregistrationBody(const std::string& body, ConfigOptions& options);
    RegistrationResult tryRegistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection);
    // registration_comms_check.ini; a failure to write it is logged and ignored.
    void writeToIni(bool usedProxy, bool usedMessageRelay, const std::string& address);
} // namespace OndraRegistration
