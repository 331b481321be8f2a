#pragma once

#include "pxr/ConfigOptions/ConfigOptions.h"
#include "pxr/PxrConnection/HttpVerb.h"
#include "pxr/PxrConnection/IPxrConnection.h"
#include "pxr/PxrConnection/Iuuid.h"

#include "Common/HttpRequests/IHttpRequester.h"
#include "Common/PXR/ConnectionMethod.h"
#include "Common/Result/Result.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pxr::PxrConnection
{
    // The installer's conversation with the management service: URLs, the endpoint's identity
    // and credentials, the route (direct, proxy or message relay) and the cookies the service
    // set. Every request is logged on "ENVELOPE" with secrets masked, takes the current route
    // and the CA file, and follows the cookie rule: a successful exchange (error code 0 and
    // status 200) merges the reply's cookies into the stored ones, any other clears them.
    // TLS verification is always on: the CA file when set, the system store otherwise.
    // Single-threaded, no locks.
    class PxrConnection : public IPxrConnection
    {
    public:
        using Headers = Common::HttpRequests::Headers;
        using RequestConfig = Common::HttpRequests::RequestConfig;
        using Response = Common::HttpRequests::Response;

        explicit PxrConnection(std::shared_ptr<Common::HttpRequests::IHttpRequester> requester);

        // Identity and URLs.
        void setPxrUrl(const std::string& url);
        void setV3BaseUrl(const std::string& url);
        void setDeviceId(const std::string& id);
        void setTenantId(const std::string& id);
        void setJwt(const std::string& jwt);
        void setCertPath(const std::string& path);
        void setPxrToken(const std::string& token);
        void setPxrId(const std::string& id);
        void setPxrPassword(const std::string& password);
        // Replaces the request-id source of the v3 header set (tests).
        void setUuidGenerator(std::shared_ptr<Iuuid> uuid);

        // Header values.
        std::string getUserAgent() const;
        std::string getCapabilities() const;
        static std::string createBasicAuthorizationValue(const std::string& text);
        std::string createV1AuthorizationValue() const;
        std::string createRegistrationAuthorizationValue() const;

        // Header sets and request configurations (the URL is left to the sender).
        Headers createV1Headers() const;
        Common::Result<Headers, std::string> createV2Headers() const;
        Headers createV3Headers() const;
        RequestConfig createV1RequestConfig() const;
        Common::Result<RequestConfig, std::string> createV2RequestConfig() const;
        RequestConfig createV3RequestConfig() const;
        void applyConnectionMethod(RequestConfig& config) const;
        void applyCertPath(RequestConfig& config) const;
        // Adds "Cookie: a=1; b=2" (stored cookies in name order) unless the map has one.
        void addCookieHeader(Headers& headers) const;
        void clearCookies();
        const std::map<std::string, std::string>& getCookies() const { return cookies_; }

        // Dispatch. showReplyBody is false for replies that carry credentials.
        Response doRequest(const RequestConfig& config, HttpVerb verb, bool showReplyBody = true);
        Response doRequestKeepingCookies(const RequestConfig& config, HttpVerb verb, bool showReplyBody = true);
        Response sendMessage(const std::string& path, HttpVerb verb, RequestConfig config, bool showReplyBody = true);
        Response sendMessageWithId(const std::string& path, HttpVerb verb, RequestConfig config, bool showReplyBody = true);
        Response sendMessageWithIdAndRole(
            const std::string& path,
            HttpVerb verb,
            RequestConfig config,
            bool showReplyBody = true);
        Response sendV3Message(const std::string& path, HttpVerb verb, RequestConfig config, bool showReplyBody = true);

        // The protocol's requests.
        Response sendPreregistration(const std::string& statusXml, const std::string& customerToken);
        // Stores the token first; an empty token sends nothing (error code 8, status -1).
        Response sendRegistration(const std::string& statusXml, const std::string& token);
        Response getAuthenticationInfo();
        // Policy chunk ids: purpose "install" when forInstall, else "full".
        Response getChunkIds(bool forInstall);
        Response getPolicyChunks(const std::vector<std::string>& chunkIds);
        Response sendStatus(const std::string& statusXml) override;
        Response sendResponse(const std::string& appId, const std::string& correlationId, const std::string& body)
            override;

        // Connection methods. The lists only grow; an equal record is not added twice.
        void addProxy(const Common::PXR::Proxy& proxy);
        // Keeps the relays in the order of Common::PXR::MessageRelayUtils::sortMessageRelays.
        void addMessageRelay(const Common::PXR::MessageRelay& relay);
        void addMessageRelaysFromOptions(ConfigOptions& options);
        const std::vector<Common::PXR::Proxy>& getProxies() const { return proxies_; }
        const std::vector<Common::PXR::MessageRelay>& getMessageRelays() const { return messageRelays_; }
        void resetCurrentConnectionMethod();
        void setCurrentProxy(const Common::PXR::Proxy& proxy);
        void setCurrentMessageRelay(const Common::PXR::MessageRelay& relay);
        Common::PXR::ConnectionMethod getCurrentConnectionMethod() const;

        // One GET of v3BaseUrl + "/pxr/v3" through the current method (time-out 30, outside
        // the dispatcher): true for status 200, with the cookie rule applied.
        bool checkConnectivity();
        bool tryMessageRelays();
        bool tryProxies();
        bool tryInstallerProxy();
        bool tryDirect();
        bool tryCurrentProxy();
        // Relays, proxies, the install-time proxy, direct, then the stored method; the first
        // that works stays current and is written to the current proxy file. When none
        // works the method that was current stays and nothing is written.
        bool evaluateConnectionMethods();

    private:
        // A request configuration with these headers, the time-out, the route and the CA file.
        RequestConfig createRequestConfig(Headers headers) const;
        // Tries each candidate in turn with the stage's log texts; restores the method that
        // was current when none works.
        template <typename Candidate, typename MakeCurrent>
        bool tryCandidates(
            const std::vector<Candidate>& candidates,
            MakeCurrent makeCurrent,
            const char* noneText,
            const char* kind);
        void mergeCookies(Response& response);
        void logExchange(const RequestConfig& config, HttpVerb verb, const Response& response, bool showReplyBody) const;

        std::string pxrUrl_;
        std::string v3BaseUrl_;
        std::string deviceId_;
        std::string tenantId_;
        std::string jwt_;
        std::string certPath_;
        std::string pxrToken_;
        std::string pxrId_;
        std::string pxrPassword_;
        std::string version_ = "1.5.0";
        bool useDirect_ = true;
        Common::PXR::ConnectionMethod currentConnectionMethod_;
        std::vector<Common::PXR::Proxy> proxies_;
        std::vector<Common::PXR::MessageRelay> messageRelays_;
        std::map<std::string, std::string> cookies_;
        std::uint16_t timeout_ = 60;
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester_;
        std::shared_ptr<Iuuid> uuid_;
        bool v3Policy_ = false;
        bool v3StatusCore_ = false;
    };

    // Equality rules of the candidate lists: every field compared as a whole string
    // (priority and id included for relays).
    bool isSameProxy(const Common::PXR::Proxy& a, const Common::PXR::Proxy& b);
    bool isSameMessageRelay(const Common::PXR::MessageRelay& a, const Common::PXR::MessageRelay& b);
} // namespace pxr::PxrConnection
