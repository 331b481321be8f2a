/*
 * Builds and sends each protocol request. A header set or request configuration comes from the
 * connection, gets a body, and goes with a path to one of the send methods, which add the URL and
 * dispatch. A request that cannot be built returns a response that never reached the network.
 */
#include "pxr/PxrConnection/PxrConnection.h"
#include "pxr/PxrConnection/PxrConnectionLoggers.h"

#include "Common/Exceptions/IException.h"
#include "Common/Logging/LoggingMacros.h"

#include <nlohmann/json.hpp>

namespace pxr::PxrConnection
{
    namespace
    {
        // Extra headers come after the set and never replace one it has.
        void addHeaderIfAbsent(Common::HttpRequests::RequestConfig& config, const std::string& name, std::string value)
        {
            // emplace leaves an existing entry untouched, so a header already in the set wins over
            // the value passed here.
            config.headers.value().emplace(name, std::move(value));
        }

        // A request that never reached the network.
        Common::HttpRequests::Response notSent(std::string error = {})
        {
            // Carries only the error text; every other field keeps its Response default.
            Common::HttpRequests::Response response;
            response.error = std::move(error);
            return response;
        }
    } // namespace

    PxrConnection::Response PxrConnection::sendPreregistration(
        const std::string& statusXml,
        const std::string& customerToken)
    {
        // Pre-registration sends the customer token as Basic credentials instead of the endpoint's
        // own credentials.
        RequestConfig config = createRequestConfig({ { "Authorization", createBasicAuthorizationValue(customerToken) },
                                                     { "User-Agent", getUserAgent() },
                                                     { "Content-Type", "application/xml;charset=UTF-8" } });
        config.data = statusXml;
        return sendMessage("/install/deployment-info/2", POST, std::move(config));
    }

    PxrConnection::Response PxrConnection::sendRegistration(const std::string& statusXml, const std::string& token)
    {
        // Stored before the check, so an empty token also replaces an earlier one.
        pxrToken_ = token;
        if (pxrToken_.empty())
        {
            LOGERROR(getPxrConnectionLogger(), "PXR Token needed for auth header during registration is empty");
            return notSent();
        }
        // createRegistrationAuthorizationValue reads pxrToken_, which is why the assignment above
        // must come first.
        RequestConfig config = createRequestConfig({ { "Authorization", createRegistrationAuthorizationValue() },
                                                     { "User-Agent", getUserAgent() },
                                                     { "Content-Type", "application/xml; charset=utf-8" } });
        config.data = statusXml;
        // The reply is the endpoint's password: its log copy shows the status only.
        return sendMessage("/register", POST, std::move(config), false);
    }

    PxrConnection::Response PxrConnection::getAuthenticationInfo()
    {
        RequestConfig config = createV1RequestConfig();
        addHeaderIfAbsent(config, "Accept", "application/json");
        // The reply is the JWT: its log copy shows the status only.
        return sendMessageWithIdAndRole("/authenticate/endpoint/", POST, std::move(config), false);
    }

    PxrConnection::Response PxrConnection::getChunkIds(bool forInstall)
    {
        // With forInstall true this dumps as {"purpose":"install","targetUser":""}.
        const nlohmann::json request = { { "purpose", forInstall ? "install" : "full" }, { "targetUser", "" } };
        RequestConfig config = createV3RequestConfig();
        addHeaderIfAbsent(config, "Accept", "application/json");
        config.data = request.dump();
        return sendV3Message("/pxr/v3/devices/" + deviceId_ + "/policy", POST, std::move(config));
    }

    PxrConnection::Response PxrConnection::getPolicyChunks(const std::vector<std::string>& chunkIds)
    {
        nlohmann::json request = nlohmann::json::object();
        request["chunkIds"] = chunkIds;
        RequestConfig config = createV3RequestConfig();
        addHeaderIfAbsent(config, "Accept", "application/json");
        config.data = request.dump();
        return sendV3Message("/pxr/v3/devices/" + deviceId_ + "/policy/chunks", POST, std::move(config));
    }

    PxrConnection::Response PxrConnection::sendStatus(const std::string& statusXml)
    {
        LOGINFO(getPxrConnectionLogger(), "Sending v1 status to Ondra");
        if (statusXml.empty())
        {
            // An empty body is refused with an exception rather than a not-sent response, so
            // callers must catch it.
            throw Common::Exceptions::IException("Empty status XML, not sending");
        }
        RequestConfig config = createV1RequestConfig();
        config.data = statusXml;
        return sendMessageWithId("/statuses/endpoint/", PUT, std::move(config));
    }

    PxrConnection::Response PxrConnection::sendResponse(
        const std::string& appId,
        const std::string& correlationId,
        const std::string& body)
    {
        // The v2 header set can fail to build, and its error text then becomes the error of the
        // not-sent response.
        auto created = createV2RequestConfig();
        if (!created.isOk())
        {
            return notSent(created.error());
        }
        RequestConfig config = std::move(created).value();
        config.data = body;
        addHeaderIfAbsent(config, "Accept", "application/json");
        // Length of the body in bytes: a body "{}" gives "2".
        addHeaderIfAbsent(config, "Content-Length", std::to_string(body.size()));
        // With deviceId "d1", appId "ALC" and correlationId "c7" the path is
        // "/v2/responses/device/d1/app_id/ALC/correlation_id/c7"; the ids are inserted without
        // escaping.
        return sendMessage(
            "/v2/responses/device/" + deviceId_ + "/app_id/" + appId + "/correlation_id/" + correlationId,
            POST,
            std::move(config));
    }
} // namespace pxr::PxrConnection
