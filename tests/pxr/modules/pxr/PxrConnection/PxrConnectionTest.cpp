/*
 * Unit tests for the connection's header sets, route-dependent request configs, cookie handling,
 * envelope logging, and requests that are refused before sending. They run against a
 * RecordingRequester that records each call and returns queued replies. Fixture owns the requester
 * and a connection that shares it. storeCookies fills the cookie store by queuing a 200 reply with
 * cookies and sending an empty GET through doRequestKeepingCookies. Tests then inspect the
 * recorded calls, the headers built by createV1/V2/V3Headers, and lines captured from the
 * PxrConnection and ENVELOPE loggers.
 */
#include "RecordingRequester.h"

#include "pxr/PxrConnection/PxrConnection.h"

#include "Common/Exceptions/IException.h"
#include "Common/ObfuscationImpl/Base64.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using pxr::PxrConnection::PxrConnection;
using Headers = Common::HttpRequests::Headers;
using ::testing::HasSubstr;

namespace
{
    // Collects header names into a set, so tests compare which headers are present regardless of
    // order and value.
    std::set<std::string> namesOf(const Headers& headers)
    {
        std::set<std::string> names;
        for (const auto& [name, value] : headers)
        {
            names.insert(name.str());
        }
        return names;
    }

    struct Fixture
    {
        std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
        PxrConnection connection{ requester };

        // Cookies enter the store only through a successful reply, so a queued 200 carrying them
        // is consumed by an empty GET.
        void storeCookies(std::map<std::string, std::string> cookies)
        {
            requester->answer(RecordingRequester::reply(200, std::move(cookies)));
            connection.doRequestKeepingCookies({}, pxr::PxrConnection::GET);
        }
    };

    constexpr auto Debug = log4cplus::DEBUG_LOG_LEVEL;
} // namespace

// Without a registration token the user agent is the base string. Once a token is set, a fixed
// suffix is appended, not the token's value. The lowercase lookup still finds the header, so
// Headers keys match regardless of case.
TEST(PxrConnectionHeaders, UserAgentFollowsTheRegistrationToken)
{
    Fixture f;
    EXPECT_EQ(f.connection.createV1Headers().at("user-agent"), "Tarvex PXR Client/1.5.0 Linux sessions");
    f.connection.setPxrToken("token");
    EXPECT_EQ(f.connection.createV3Headers().at("User-Agent"), "Tarvex PXR Client/1.5.0 Linux sessions regToken");
    EXPECT_EQ(f.connection.getCapabilities(), "cloneDetectionV2");
}

TEST(PxrConnectionHeaders, TheThreeSetsCarryIdentityAndCookiesAsTheProtocolWants)
{
    Fixture f;
    // The cookies are stored unordered, yet the Cookie header lists them sorted by name: a=1; b=2.
    f.storeCookies({ { "b", "2" }, { "a", "1" } });
    f.connection.setPxrId("id");
    f.connection.setPxrPassword("pw");
    f.connection.setJwt("jwt");
    f.connection.setTenantId("tenant");
    f.connection.setDeviceId("device");

    const auto v1 = f.connection.createV1Headers();
    EXPECT_EQ(namesOf(v1), (std::set<std::string>{ "Authorization", "User-Agent", "X-Tarvex-Capabilities", "Cookie" }));
    // V1 authenticates with Basic over the Base64 of id:pw. V2 uses the JWT as a bearer token and
    // needs the tenant and device ids.
    EXPECT_EQ(v1.at("Authorization"), "Basic " + Common::ObfuscationImpl::Base64::Encode("id:pw"));
    EXPECT_EQ(v1.at("Cookie"), "a=1; b=2");

    auto v2 = f.connection.createV2Headers();
    ASSERT_TRUE(v2.isOk());
    const auto v2Headers = v2.value();
    EXPECT_EQ(v2Headers.at("Authorization"), "Bearer jwt");
    EXPECT_EQ(v2Headers.at("X-Tenant-Id"), "tenant");
    EXPECT_EQ(v2Headers.at("X-Device-Id"), "device");
    EXPECT_EQ(v2Headers.at("Cookie"), "a=1; b=2");

    const auto v3 = f.connection.createV3Headers();
    // V3 carries identity, a request id and the content type, but no Cookie header.
    EXPECT_EQ(
        namesOf(v3),
        (std::set<std::string>{ "X-Tenant-Id", "X-Device-Id", "Authorization", "User-Agent", "X-Request-Id",
                                "Content-Type", "X-Tarvex-Capabilities" }));
    EXPECT_EQ(v3.at("Content-Type"), "application/json;charset=utf-8");
    // Two separate calls give the same request id, so X-Request-Id is not regenerated on each
    // call.
    EXPECT_EQ(v3.at("X-Request-Id"), f.connection.createV3Headers().at("X-Request-Id"));

    // A caller's own cookie header, in any casing, takes precedence: no second header is added and
    // its value stays unchanged.
    Headers withCookie{ { "cookie", "mine" } };
    f.connection.addCookieHeader(withCookie);
    EXPECT_EQ(withCookie.size(), 1u);
    EXPECT_EQ(withCookie.at("Cookie"), "mine");
}

// Empty identity fields are left out of V3 with one DEBUG line each, but they fail V2. V2 checks
// the JWT, then the tenant, then the device, so each case reports the first missing field even
// when later fields are also empty.
TEST(PxrConnectionHeaders, MissingIdentityFailsTheV2SetInOrderAndIsLeftOutOfTheV3Set)
{
    Fixture f;
    TestSupport::LogCapture logs;
    const auto v3 = f.connection.createV3Headers();
    EXPECT_EQ(
        namesOf(v3), (std::set<std::string>{ "User-Agent", "X-Request-Id", "Content-Type", "X-Tarvex-Capabilities" }));
    EXPECT_TRUE(logs.has("PxrConnection", Debug, "createV3Headers: tenantId_ is empty"));
    EXPECT_TRUE(logs.has("PxrConnection", Debug, "createV3Headers: deviceId_ is empty"));
    EXPECT_TRUE(
        logs.has("PxrConnection", Debug, "createV3Headers: jwt_ is empty, authorization header not added to request"));

    struct Case
    {
        std::string jwt, tenant, device, error;
    };
    for (const auto& c : std::vector<Case>{
             { "", "", "d", "JWT is empty, cannot create correct PXR v2 request headers" },
             { "j", "", "", "Tenant ID is empty, cannot create correct PXR v2 request headers" },
             { "j", "t", "", "Device ID is empty, cannot create correct PXR v2 request headers" },
         })
    {
        f.connection.setJwt(c.jwt);
        f.connection.setTenantId(c.tenant);
        f.connection.setDeviceId(c.device);
        auto headers = f.connection.createV2Headers();
        ASSERT_FALSE(headers.isOk());
        EXPECT_EQ(headers.error(), c.error);
        // createV2RequestConfig fails with the same header error, prefixed.
        auto config = f.connection.createV2RequestConfig();
        ASSERT_FALSE(config.isOk());
        EXPECT_EQ(config.error(), "Failed to create PXR v2 headers: " + c.error);
    }
}

// For each route, the V1 and V3 configs get the same proxy fields. A proxy host keeps its scheme
// and gains :port only when a port is set. A username without a password passes neither
// credential. A relay maps to host:port with its credentials. Both time-outs are 60, and there is
// no cert path unless one is set.
TEST(PxrConnectionRoute, RequestConfigsCarryTheRouteCredentialsCertAndTimeOut)
{
    struct Case
    {
        std::string name;
        Common::PXR::ConnectionMethod method;
        std::optional<std::string> proxy, user, password;
    };
    const std::vector<Case> cases{
        { "direct", Common::PXR::ConnectionMethod::direct(), std::nullopt, std::nullopt, std::nullopt },
        { "proxy with credentials", Common::PXR::ConnectionMethod::viaProxy({ "http://p", "8080", "u", "pw" }),
          "http://p:8080", "u", "pw" },
        { "proxy without a port and with half credentials", Common::PXR::ConnectionMethod::viaProxy({ "p", "", "u", "" }),
          "p", std::nullopt, std::nullopt },
        { "relay", Common::PXR::ConnectionMethod::viaMessageRelay({ "r", "3128", "ru", "rp", 1, "id" }), "r:3128", "ru",
          "rp" },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        // The route is chosen through the setters, and direct needs neither setter.
        if (c.method.proxy)
        {
            f.connection.setCurrentProxy(*c.method.proxy);
        }
        if (c.method.messageRelay)
        {
            f.connection.setCurrentMessageRelay(*c.method.messageRelay);
        }
        EXPECT_EQ(f.connection.getCurrentConnectionMethod(), c.method) << c.name;
        for (const auto& config : { f.connection.createV1RequestConfig(), f.connection.createV3RequestConfig() })
        {
            EXPECT_EQ(config.proxy, c.proxy) << c.name;
            EXPECT_EQ(config.proxyUsername, c.user) << c.name;
            EXPECT_EQ(config.proxyPassword, c.password) << c.name;
            EXPECT_EQ(config.timeout, 60) << c.name;
            EXPECT_EQ(config.connectionTimeout, 60) << c.name;
            EXPECT_FALSE(config.certPath.has_value()) << c.name;
        }
    }
    Fixture f;
    f.connection.setCertPath("/ca.pem");
    EXPECT_EQ(f.connection.createV1RequestConfig().certPath, "/ca.pem");

    // The connectivity check has its own time-out and keeps no body: only the answer counts.
    f.connection.setV3BaseUrl("https://console");
    f.requester->answer(RecordingRequester::reply(200));
    EXPECT_TRUE(f.connection.checkConnectivity());
    const auto& check = f.requester->calls.back().config;
    EXPECT_EQ(check.url, "https://console/pxr/v3");
    EXPECT_EQ(check.timeout, 30);
    EXPECT_EQ(check.certPath, "/ca.pem");
    EXPECT_FALSE(check.keepBody);
}

// A 200 reply merges cookies: new names are added and existing ones overwritten (a goes from 1 to
// 9). Any other outcome empties the store: a 500, a 302, or a transport error code 7 even with
// status 200. The response still carries the cookies it came with.
TEST(PxrConnectionCookies, ASuccessfulReplyMergesAndAnyOtherClears)
{
    Fixture f;
    f.storeCookies({ { "a", "1" }, { "b", "2" } });
    f.requester->answer(RecordingRequester::reply(200, { { "a", "9" }, { "c", "3" } }));
    const auto merged = f.connection.doRequestKeepingCookies({}, pxr::PxrConnection::POST);
    const std::map<std::string, std::string> expected{ { "a", "9" }, { "b", "2" }, { "c", "3" } };
    EXPECT_EQ(merged.cookies, expected);
    EXPECT_EQ(f.connection.getCookies(), expected);

    struct Case
    {
        std::string name;
        Common::HttpRequests::Response response;
    };
    for (const auto& c : std::vector<Case>{ { "500", RecordingRequester::reply(500, { { "d", "4" } }) },
                                            { "302", RecordingRequester::reply(302) },
                                            { "transport error", RecordingRequester::reply(200, {}, "", 7) } })
    {
        f.storeCookies({ { "a", "1" } });
        ASSERT_FALSE(f.connection.getCookies().empty());
        f.requester->answer(c.response);
        const auto response = f.connection.doRequestKeepingCookies({}, pxr::PxrConnection::GET);
        EXPECT_TRUE(f.connection.getCookies().empty()) << c.name;
        EXPECT_EQ(response.cookies, c.response.cookies) << c.name; // returned as it came
    }
}

// A POST through sendMessage logs the method, URL and body at INFO with the password masked. It
// logs the response at DEBUG with access_token masked, and the headers with the Cookie value
// masked and Authorization left out. None of the four secret values may appear in any captured log
// text.
TEST(PxrConnectionDispatch, LogsEachExchangeWithoutSecrets)
{
    Fixture f;
    f.storeCookies({ { "session", "s3cr3t-cookie" } });
    f.connection.setPxrUrl("https://console/");
    f.connection.setPxrId("id");
    f.connection.setPxrPassword("pw-secret");
    TestSupport::LogCapture logs;

    f.requester->answer(RecordingRequester::reply(200, {}, R"({"access_token":"jwt-secret","device_id":"d"})"));
    auto config = f.connection.createV1RequestConfig();
    config.data = R"({"password":"body-secret","name":"n"})";
    f.connection.sendMessage("/x", pxr::PxrConnection::POST, config);
    ASSERT_EQ(f.requester->calls.back().method, "POST");
    EXPECT_EQ(f.requester->calls.back().config.url, "https://console//x"); // joined as given

    EXPECT_TRUE(logs.has("ENVELOPE", log4cplus::INFO_LOG_LEVEL, R"(POST: https://console//x - {"name":"n","password":"***"})"))
        << logs.dump();
    EXPECT_TRUE(logs.has("ENVELOPE", Debug, R"(RESPONSE: 200 - {"access_token":"***","device_id":"d"})")) << logs.dump();
    const auto headerLines = logs.find("ENVELOPE", Debug, "HEADERS: ");
    ASSERT_EQ(headerLines.size(), 1u);
    EXPECT_THAT(headerLines[0].message, HasSubstr(R"(["Cookie","***"])"));
    EXPECT_THAT(headerLines[0].message, HasSubstr(R"(["User-Agent","Tarvex PXR Client/1.5.0 Linux sessions"])"));
    EXPECT_THAT(headerLines[0].message, ::testing::Not(HasSubstr("Authorization")));

    struct Case
    {
        pxr::PxrConnection::HttpVerb verb;
        std::string method;
        std::string line;
    };
    // PUT logs its empty body after a dash, while DELETE and GET log only the URL. An out-of-range
    // verb value is sent as GET.
    for (const auto& c : std::vector<Case>{ { pxr::PxrConnection::PUT, "PUT", "PUT: u - " },
                                            { pxr::PxrConnection::DELETE, "DELETE", "DELETE: u" },
                                            { pxr::PxrConnection::GET, "GET", "GET: u" },
                                            { static_cast<pxr::PxrConnection::HttpVerb>(9), "GET", "GET: u" } })
    {
        Common::HttpRequests::RequestConfig plain;
        plain.url = "u";
        f.connection.doRequest(plain, c.verb, false);
        EXPECT_EQ(f.requester->calls.back().method, c.method);
        EXPECT_TRUE(logs.has("ENVELOPE", log4cplus::INFO_LOG_LEVEL, c.line)) << c.line << logs.dump();
    }
    // Calls with no queued answer log a response status of -1.
    EXPECT_TRUE(logs.has("ENVELOPE", Debug, "RESPONSE: -1"));
    for (const std::string secret : { "s3cr3t-cookie", "pw-secret", "jwt-secret", "body-secret" })
    {
        EXPECT_FALSE(logs.containsText(secret)) << secret << logs.dump();
    }
}

// Each request here fails before reaching the requester. Registration without a token and a
// response without a JWT return error code 8 and status -1. An empty status document throws after
// the INFO line. No call is recorded, and the stored cookies survive.
TEST(PxrConnectionRequests, RequestsThatCannotBeMadeSendNothing)
{
    Fixture f;
    f.storeCookies({ { "a", "1" } });
    const auto sentBefore = f.requester->calls.size();
    TestSupport::LogCapture logs;

    const auto registration = f.connection.sendRegistration("<xml/>", "");
    EXPECT_EQ(registration.errorCode, 8);
    EXPECT_EQ(registration.status, -1);
    EXPECT_TRUE(logs.has(
        "PxrConnection", log4cplus::ERROR_LOG_LEVEL, "PXR Token needed for auth header during registration is empty"));

    const auto response = f.connection.sendResponse("app", "corr", "{}");
    EXPECT_EQ(response.errorCode, 8);
    EXPECT_EQ(response.status, -1);
    EXPECT_EQ(
        response.error, "Failed to create PXR v2 headers: JWT is empty, cannot create correct PXR v2 request headers");

    try
    {
        f.connection.sendStatus("");
        FAIL() << "an empty status document was accepted";
    }
    catch (const Common::Exceptions::IException& e)
    {
        EXPECT_STREQ(e.what(), "Empty status XML, not sending");
    }
    EXPECT_TRUE(logs.has("PxrConnection", log4cplus::INFO_LOG_LEVEL, "Sending v1 status to Ondra"));
    EXPECT_EQ(f.requester->calls.size(), sentBefore);
    EXPECT_FALSE(f.connection.getCookies().empty());
}
