/*
 * Builds and sends the HTTP requests of the management protocol with three kinds of headers. v1
 * uses Basic authorization from the endpoint id and password, v2 a bearer JWT with mandatory
 * tenant and device ids, and v3 optional ids with a fresh request id. Each request config combines
 * the headers with the timeout, the current connection method (proxy or message relay) and the
 * cert path. The send methods then set the URL from the console or v3 base URL and go through
 * doRequest, which logs redacted traffic and dispatches by verb. Cookies are shared state:
 * successful replies merge theirs into the stored set, any failed reply clears it, and v1 and v2
 * headers carry the set as one Cookie header.
 */
#include "pxr/PxrConnection/PxrConnection.h"

#include "pxr/PxrConnection/PxrConnectionLoggers.h"
#include "pxr/PxrConnection/UUIDImpl.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/NlohmannJsonHelpers/NlohmannJsonHelpers.h"
#include "Common/ObfuscationImpl/Base64.h"
#include "Common/Redaction/DocumentRedaction.h"
#include "Common/Redaction/UrlRedaction.h"

#include <nlohmann/json.hpp>

namespace pxr::PxrConnection
{
    namespace
    {
        bool isSuccessful(const Common::HttpRequests::Response& response)
        {
            // Only HTTP 200 with no transport error counts, so a 201 or 204 reply is treated as a
            // failure and clears the cookies.
            return response.errorCode == 0 && response.status == 200;
        }

        // Header copy for the DEBUG line: no Authorization header, secret values masked.
        std::string headersForLog(const Common::HttpRequests::Headers& headers)
        {
            auto list = nlohmann::json::array();
            for (const auto& [name, value] : headers)
            {
                // The comparison ignores case, so "authorization" is left out too.
                if (name == Common::CaseInsensitiveString("Authorization"))
                {
                    continue;
                }
                const bool secret = Common::Redaction::isSecretName(name.str());
                list.push_back(nlohmann::json::array({ name.str(), secret ? std::string(Common::Redaction::Mask) : value }));
            }
            return Common::NlohmannJsonHelpers::dumpJsonReplace(list);
        }

        // The endpoint id comes from the console's registration reply and is one element of a
        // request path: anything but unreserved characters is percent-escaped, and so are the
        // dots of "." and "..", so that no id can add path elements, a query or a header line.
        std::string pathElement(const std::string& id)
        {
            // For example "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", while "a.b" stays as it
            // is.
            const bool dotsOnly = id == "." || id == "..";
            std::string escaped;
            for (const unsigned char c : id)
            {
                const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                        c == '-' || c == '_' || c == '~' || c == '.';
                if (unreserved && !(dotsOnly && c == '.'))
                {
                    escaped += static_cast<char>(c);
                    continue;
                }
                constexpr const char* Hex = "0123456789ABCDEF";
                escaped += '%';
                // c is unsigned char, so both nibble indexes fall within the 16 hex digits.
                escaped += Hex[c >> 4];
                escaped += Hex[c & 0x0F];
            }
            return escaped;
        }

        const char* verbText(HttpVerb verb)
        {
            switch (verb)
            {
                case POST:
                    return "POST";
                case PUT:
                    return "PUT";
                case DELETE:
                    return "DELETE";
                default:
                    // Matches the dispatch in doRequest, where any other value is also sent as
                    // GET.
                    return "GET";
            }
        }
    } // namespace

    // Starts with the built-in UUIDImpl; setUuidGenerator can replace it, e.g. with a fixed
    // source.
    PxrConnection::PxrConnection(std::shared_ptr<Common::HttpRequests::IHttpRequester> requester) :
        requester_(std::move(requester)), uuid_(std::make_shared<UUIDImpl>())
    {
    }

    void PxrConnection::setPxrUrl(const std::string& url) { pxrUrl_ = url; }

    void PxrConnection::setV3BaseUrl(const std::string& url)
    {
        v3BaseUrl_ = url;
        LOGINFO(getPxrConnectionLogger(), "Set v3 base url to: " << url);
    }

    void PxrConnection::setDeviceId(const std::string& id)
    {
        LOGDEBUG(getPxrConnectionLogger(), "Setting device ID to: " << id);
        deviceId_ = id;
    }

    void PxrConnection::setTenantId(const std::string& id)
    {
        LOGDEBUG(getPxrConnectionLogger(), "Setting tenant ID to: " << id);
        tenantId_ = id;
    }

    void PxrConnection::setJwt(const std::string& jwt) { jwt_ = jwt; }

    void PxrConnection::setCertPath(const std::string& path)
    {
        LOGDEBUG(getPxrConnectionLogger(), "Setting cert path to: " << path);
        certPath_ = path;
    }

    void PxrConnection::setPxrToken(const std::string& token) { pxrToken_ = token; }
    void PxrConnection::setPxrId(const std::string& id) { pxrId_ = id; }
    void PxrConnection::setPxrPassword(const std::string& password) { pxrPassword_ = password; }
    void PxrConnection::setUuidGenerator(std::shared_ptr<Iuuid> uuid) { uuid_ = std::move(uuid); }

    std::string PxrConnection::getUserAgent() const
    {
        // With a registration token set, the agent ends in " regToken".
        std::string agent = "Tarvex PXR Client/" + version_ + " Linux sessions";
        if (!pxrToken_.empty())
        {
            agent += " regToken";
        }
        return agent;
    }

    std::string PxrConnection::getCapabilities() const
    {
        // With both flags set the value is "cloneDetectionV2,v3Policy,v3StatusCore".
        std::string capabilities = "cloneDetectionV2";
        if (v3Policy_)
        {
            capabilities += ",v3Policy";
        }
        if (v3StatusCore_)
        {
            capabilities += ",v3StatusCore";
        }
        return capabilities;
    }

    std::string PxrConnection::createBasicAuthorizationValue(const std::string& text)
    {
        // For "id:pw" this gives "Basic aWQ6cHc=".
        return "Basic " + Common::ObfuscationImpl::Base64::Encode(text);
    }

    std::string PxrConnection::createV1AuthorizationValue() const
    {
        return createBasicAuthorizationValue(pxrId_ + ":" + pxrPassword_);
    }

    std::string PxrConnection::createRegistrationAuthorizationValue() const
    {
        // Registration adds the token as a third colon-separated part.
        return createBasicAuthorizationValue(pxrId_ + ":" + pxrPassword_ + ":" + pxrToken_);
    }

    PxrConnection::Headers PxrConnection::createV1Headers() const
    {
        Headers headers;
        headers.emplace("Authorization", createV1AuthorizationValue());
        headers.emplace("User-Agent", getUserAgent());
        headers.emplace("X-Tarvex-Capabilities", getCapabilities());
        // Added last, and skipped when a Cookie header is already present.
        addCookieHeader(headers);
        return headers;
    }

    Common::Result<PxrConnection::Headers, std::string> PxrConnection::createV2Headers() const
    {
        using Outcome = Common::Result<Headers, std::string>;
        Headers headers;
        // User-Agent is added before the checks, but on failure the headers are dropped and only
        // the reason comes back. The checks run JWT, tenant id, device id, so only the first
        // missing value is named.
        headers.emplace("User-Agent", getUserAgent());
        if (jwt_.empty())
        {
            return Outcome::failure("JWT is empty, cannot create correct PXR v2 request headers");
        }
        if (tenantId_.empty())
        {
            return Outcome::failure("Tenant ID is empty, cannot create correct PXR v2 request headers");
        }
        if (deviceId_.empty())
        {
            return Outcome::failure("Device ID is empty, cannot create correct PXR v2 request headers");
        }
        headers.emplace("Authorization", "Bearer " + jwt_);
        headers.emplace("X-Tenant-Id", tenantId_);
        headers.emplace("X-Device-Id", deviceId_);
        headers.emplace("X-Tarvex-Capabilities", getCapabilities());
        addCookieHeader(headers);
        return Outcome::success(std::move(headers));
    }

    PxrConnection::Headers PxrConnection::createV3Headers() const
    {
        Headers headers;
        // Unlike v2, a missing id or JWT is no error here: its header is left out and a DEBUG line
        // notes it. v3 headers carry no Cookie header.
        if (!tenantId_.empty())
        {
            headers.emplace("X-Tenant-Id", tenantId_);
        }
        else
        {
            LOGDEBUG(getPxrConnectionLogger(), "createV3Headers: tenantId_ is empty");
        }
        if (!deviceId_.empty())
        {
            headers.emplace("X-Device-Id", deviceId_);
        }
        else
        {
            LOGDEBUG(getPxrConnectionLogger(), "createV3Headers: deviceId_ is empty");
        }
        if (!jwt_.empty())
        {
            headers.emplace("Authorization", "Bearer " + jwt_);
        }
        else
        {
            LOGDEBUG(
                getPxrConnectionLogger(), "createV3Headers: jwt_ is empty, authorization header not added to request");
        }
        headers.emplace("User-Agent", getUserAgent());
        // Each call draws a new request id from the generator.
        headers.emplace("X-Request-Id", uuid_->generate());
        headers.emplace("Content-Type", "application/json;charset=utf-8");
        headers.emplace("X-Tarvex-Capabilities", getCapabilities());
        return headers;
    }

    PxrConnection::RequestConfig PxrConnection::createRequestConfig(Headers headers) const
    {
        RequestConfig config;
        config.headers = std::move(headers);
        // Every config gets the same timeout, connection method and cert path, whatever the
        // protocol version.
        config.timeout = timeout_;
        applyConnectionMethod(config);
        applyCertPath(config);
        return config;
    }

    PxrConnection::RequestConfig PxrConnection::createV1RequestConfig() const
    {
        return createRequestConfig(createV1Headers());
    }

    Common::Result<PxrConnection::RequestConfig, std::string> PxrConnection::createV2RequestConfig() const
    {
        using Outcome = Common::Result<RequestConfig, std::string>;
        auto headers = createV2Headers();
        if (!headers.isOk())
        {
            // The header failure reason is kept and prefixed, so the caller sees which value was
            // missing.
            return Outcome::failure("Failed to create PXR v2 headers: " + headers.error());
        }
        return Outcome::success(createRequestConfig(std::move(headers).value()));
    }

    PxrConnection::RequestConfig PxrConnection::createV3RequestConfig() const
    {
        return createRequestConfig(createV3Headers());
    }

    void PxrConnection::applyConnectionMethod(RequestConfig& config) const
    {
        // Proxy fields are cleared first, so a direct connection, or a method whose proxy or relay
        // is unset, sends without a proxy.
        config.proxy.reset();
        config.proxyUsername.reset();
        config.proxyPassword.reset();

        const auto& method = currentConnectionMethod_;
        const Common::PXR::Proxy* proxy = nullptr;
        // relayAsProxy lives until the function returns, so the pointer to it stays valid for the
        // lines below.
        Common::PXR::Proxy relayAsProxy;
        if (method.type == Common::PXR::ConnectionMethod::PROXY && method.proxy)
        {
            proxy = &*method.proxy;
        }
        else if (method.type == Common::PXR::ConnectionMethod::MESSAGE_RELAY && method.messageRelay)
        {
            const auto& relay = *method.messageRelay;
            relayAsProxy = { relay.address, relay.port, relay.username, relay.password };
            proxy = &relayAsProxy;
        }
        if (proxy == nullptr)
        {
            return;
        }
        config.proxy = proxy->port.empty() ? proxy->address : proxy->address + ":" + proxy->port;
        if (!proxy->username.empty() && !proxy->password.empty())
        {
            config.proxyUsername = proxy->username;
            config.proxyPassword = proxy->password;
        }
    }

    void PxrConnection::applyCertPath(RequestConfig& config) const
    {
        // An empty cert path leaves the config's certPath as it was.
        if (!certPath_.empty())
        {
            config.certPath = certPath_;
        }
    }

    void PxrConnection::addCookieHeader(Headers& headers) const
    {
        if (cookies_.empty() || headers.count("Cookie") != 0)
        {
            return;
        }
        std::string value;
        // Cookies are joined as "name=value" pairs separated by "; ", e.g. "a=1; b=2", in the
        // iteration order of the stored set.
        for (const auto& [name, cookie] : cookies_)
        {
            if (!value.empty())
            {
                value += "; ";
            }
            value += name + "=" + cookie;
        }
        headers.emplace("Cookie", value);
    }

    void PxrConnection::clearCookies() { cookies_.clear(); }

    void PxrConnection::mergeCookies(Response& response)
    {
        auto merged = response.cookies;
        merged.insert(cookies_.begin(), cookies_.end()); // the reply's value wins
        cookies_ = merged;
        // The response gets the merged set, so the caller also sees stored cookies that the reply
        // did not repeat.
        response.cookies = std::move(merged);
    }

    PxrConnection::Response PxrConnection::doRequest(const RequestConfig& config, HttpVerb verb, bool showReplyBody)
    {
        if (verb == POST || verb == PUT)
        {
            // Only POST and PUT carry a body. It is logged after document redaction, and an absent
            // body is logged as empty.
            LOGINFO(
                getEnvelopeLogger(),
                verbText(verb) << ": " << config.url << " - " << Common::Redaction::redactDocumentText(config.data.value_or("")));
        }
        else
        {
            LOGINFO(getEnvelopeLogger(), verbText(verb) << ": " << config.url);
        }

        Response response;
        switch (verb)
        {
            case POST:
                response = requester_->post(config);
                break;
            case PUT:
                response = requester_->put(config);
                break;
            case DELETE:
                response = requester_->del(config);
                break;
            // Any value outside the four verbs is sent as GET.
            default:
                response = requester_->get(config);
                break;
        }
        logExchange(config, verb, response, showReplyBody);
        return response;
    }

    void PxrConnection::logExchange(
        const RequestConfig& config,
        HttpVerb /*verb*/,
        const Response& response,
        bool showReplyBody) const
    {
        // The DEBUG header line never shows Authorization. The reply body is shown only when asked
        // for, and only after redaction.
        if (config.headers)
        {
            LOGDEBUG(getEnvelopeLogger(), "HEADERS: " << headersForLog(*config.headers));
        }
        if (showReplyBody)
        {
            LOGDEBUG(
                getEnvelopeLogger(),
                "RESPONSE: " << response.status << " - " << Common::Redaction::redactReceivedText(response.body));
        }
        else
        {
            LOGDEBUG(getEnvelopeLogger(), "RESPONSE: " << response.status);
        }
    }

    PxrConnection::Response PxrConnection::doRequestKeepingCookies(
        const RequestConfig& config,
        HttpVerb verb,
        bool showReplyBody)
    {
        Response response = doRequest(config, verb, showReplyBody);
        if (!isSuccessful(response))
        {
            // Any failed exchange drops every stored cookie, so the next request goes out without
            // a Cookie header.
            clearCookies();
            return response;
        }
        mergeCookies(response);
        return response;
    }

    PxrConnection::Response PxrConnection::sendMessage(
        const std::string& path,
        HttpVerb verb,
        RequestConfig config,
        bool showReplyBody)
    {
        // config is taken by value, so the caller's own config keeps its URL.
        config.url = pxrUrl_ + path;
        return doRequestKeepingCookies(config, verb, showReplyBody);
    }

    PxrConnection::Response PxrConnection::sendMessageWithId(
        const std::string& path,
        HttpVerb verb,
        RequestConfig config,
        bool showReplyBody)
    {
        // The endpoint id is escaped as one path element and appended to path.
        return sendMessage(path + pathElement(pxrId_), verb, std::move(config), showReplyBody);
    }

    PxrConnection::Response PxrConnection::sendMessageWithIdAndRole(
        const std::string& path,
        HttpVerb verb,
        RequestConfig config,
        bool showReplyBody)
    {
        // The escaped id is followed by "/role/endpoint", e.g. path "/x/" with id "a" gives
        // "/x/a/role/endpoint".
        return sendMessage(path + pathElement(pxrId_) + "/role/endpoint", verb, std::move(config), showReplyBody);
    }

    PxrConnection::Response PxrConnection::sendV3Message(
        const std::string& path,
        HttpVerb verb,
        RequestConfig config,
        bool showReplyBody)
    {
        // v3 paths go to the base URL set by setV3BaseUrl, e.g. the console URL after
        // stripManagementPath, not to the console URL.
        config.url = v3BaseUrl_ + path;
        return doRequestKeepingCookies(config, verb, showReplyBody);
    }

    bool isSameProxy(const Common::PXR::Proxy& a, const Common::PXR::Proxy& b)
    {
        // All four fields count, so a changed password makes a different proxy.
        return a.address == b.address && a.port == b.port && a.username == b.username && a.password == b.password;
    }

    bool isSameMessageRelay(const Common::PXR::MessageRelay& a, const Common::PXR::MessageRelay& b)
    {
        // Relays are also compared by priority and id, so two relays at the same address can
        // differ.
        return a.address == b.address && a.port == b.port && a.username == b.username && a.password == b.password &&
               a.priority == b.priority && a.id == b.id;
    }
} // namespace pxr::PxrConnection
