/*
 * Drives PxrConnection against a loopback HTTPS console and checks what each request puts on the
 * wire: method, path, headers, body and cookies. It also checks how the endpoint id is escaped,
 * what is logged, and that a console the configured CA does not vouch for is refused. Each test
 * builds a ConsoleFixture, registers canned replies, runs connection calls in order and inspects
 * the requests the server recorded.
 */
#include "ConsoleFixture.h"

#include "Common/ObfuscationImpl/Base64.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace TestSupport;
using ::testing::HasSubstr;

namespace
{
    std::string base64(const std::string& text) { return Common::ObfuscationImpl::Base64::Encode(text); }

    // Computes the expected X-Request-Id independently with Python's uuid5 over the nil namespace
    // and the name WDR, keeping the first output line.
    std::string pythonUuid5OfWdr()
    {
        const auto outcome = runProgram(
            "/usr/bin/python3", { "-c", "import uuid; print(uuid.uuid5(uuid.UUID(int=0), 'WDR'))" });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return outcome.out.substr(0, outcome.out.find('\n'));
    }

    // Adds a Set-Cookie header so a test can see which later requests send the cookie back.
    HttpReply withCookie(HttpReply reply, const std::string& setCookie)
    {
        reply.headers.emplace_back("Set-Cookie", setCookie);
        return reply;
    }
} // namespace

// Runs seven exchanges in protocol order. Cookies from the preregistration and registration
// replies come back joined with '; ' and without attributes such as Path on the authenticate,
// status and v2 response requests; the register request and the v3 requests carry none.
TEST(PxrConnectionConsole, RegistrationJwtAndPolicyExchangesCarryTheProtocolsHeadersBodiesAndCookies)
{
    ConsoleFixture f;
    const std::string device = "dev-1";
    f.console.on("POST", f.path("/install/deployment-info/2"),
                 withCookie(HttpReply::ok(R"({"registrationToken":"reg"})"), "AWSALB=first; Path=/"));
    f.console.on("POST", f.path("/register"), withCookie(HttpReply::ok(base64("pxr-id:pxr-pw")), "route=r1"));
    f.console.on("POST", f.path("/authenticate/endpoint/pxr-id/role/endpoint"),
                 HttpReply::ok(R"({"access_token":"the-jwt","device_id":"dev-1","tenant_id":"ten-1","expires_in":60})"));
    f.console.on("POST", "/pxr/v3/devices/" + device + "/policy", HttpReply::ok(R"({"chunks":[{"chunkId":"c1"}]})"));
    f.console.on("POST", "/pxr/v3/devices/" + device + "/policy/chunks",
                 HttpReply::ok(R"({"chunks":[{"id":"c1","settings":{"a":1}}]})"));
    f.console.on("PUT", f.path("/statuses/endpoint/pxr-id"), HttpReply::ok(""));
    f.console.on("POST", f.path("/v2/responses/device/dev-1/app_id/APP/correlation_id/C-1"), HttpReply::withStatus(500));

    const std::string xml = R"(<?xml version="1.0"?><status/>)";
    // Preregistration authenticates with the customer token alone.
    EXPECT_EQ(f.connection->sendPreregistration(xml, "customer-token").status, 200);
    const auto registration = f.connection->sendRegistration(xml, "reg");
    EXPECT_EQ(registration.status, 200);
    EXPECT_EQ(Common::ObfuscationImpl::Base64::Decode(registration.body), "pxr-id:pxr-pw");
    f.connection->setPxrId("pxr-id");
    f.connection->setPxrPassword("pxr-pw");
    // Authentication uses the id and password set just above, not the registration reply.
    const auto jwt = f.connection->getAuthenticationInfo();
    EXPECT_EQ(jwt.status, 200);
    f.connection->setJwt("the-jwt");
    f.connection->setDeviceId(device);
    f.connection->setTenantId("ten-1");
    // true asks for the install purpose, which shows in the request body.
    EXPECT_EQ(f.connection->getChunkIds(true).status, 200);
    EXPECT_EQ(f.connection->getPolicyChunks({ "c1", "c2" }).status, 200);
    EXPECT_EQ(f.connection->sendStatus(xml).status, 200);
    // The 500 reply comes back as a status, not an exception.
    EXPECT_EQ(f.connection->sendResponse("APP", "C-1", R"({"r":1})").status, 500);

    const auto requests = f.console.requests();
    // Exactly seven requests in call order let the checks below index them.
    ASSERT_EQ(requests.size(), 7u) << f.console.serverLog();
    const std::string agent = "Tarvex PXR Client/1.5.0 Linux sessions";
    // Both v3 requests must carry this same request id.
    const std::string requestId = pythonUuid5OfWdr();
    struct Expected
    {
        std::string method;
        std::string path;
        std::map<std::string, std::optional<std::string>> headers; // nullopt: must be absent
        std::string body;
    };
    // Content-Length 7 is the length of {"r":1}; the Content-Type spelling differs between
    // preregistration and registration.
    const std::vector<Expected> expected{
        { "POST", f.path("/install/deployment-info/2"),
          { { "Authorization", "Basic " + base64("customer-token") }, { "User-Agent", agent },
            { "Content-Type", "application/xml;charset=UTF-8" }, { "Cookie", std::nullopt },
            { "X-Tarvex-Capabilities", std::nullopt } },
          xml },
        { "POST", f.path("/register"),
          { { "Authorization", "Basic " + base64("::reg") }, { "User-Agent", agent + " regToken" },
            { "Content-Type", "application/xml; charset=utf-8" }, { "Cookie", std::nullopt } },
          xml },
        { "POST", f.path("/authenticate/endpoint/pxr-id/role/endpoint"),
          { { "Authorization", "Basic " + base64("pxr-id:pxr-pw") }, { "User-Agent", agent + " regToken" },
            { "X-Tarvex-Capabilities", "cloneDetectionV2" }, { "Accept", "application/json" },
            { "Cookie", "AWSALB=first; route=r1" } },
          "" },
        { "POST", "/pxr/v3/devices/dev-1/policy",
          { { "Authorization", "Bearer the-jwt" }, { "X-Tenant-Id", "ten-1" }, { "X-Device-Id", "dev-1" },
            { "X-Request-Id", requestId }, { "Content-Type", "application/json;charset=utf-8" },
            { "Accept", "application/json" }, { "Cookie", std::nullopt } },
          R"({"purpose":"install","targetUser":""})" },
        { "POST", "/pxr/v3/devices/dev-1/policy/chunks", { { "X-Request-Id", requestId } }, R"({"chunkIds":["c1","c2"]})" },
        { "PUT", f.path("/statuses/endpoint/pxr-id"),
          { { "Authorization", "Basic " + base64("pxr-id:pxr-pw") }, { "Cookie", "AWSALB=first; route=r1" } },
          xml },
        { "POST", f.path("/v2/responses/device/dev-1/app_id/APP/correlation_id/C-1"),
          { { "Authorization", "Bearer the-jwt" }, { "X-Tenant-Id", "ten-1" }, { "X-Device-Id", "dev-1" },
            { "Accept", "application/json" }, { "Content-Length", "7" }, { "Cookie", "AWSALB=first; route=r1" } },
          R"({"r":1})" },
    };
    // Only the headers listed for each request are checked.
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& want = expected[i];
        EXPECT_EQ(requests[i].method, want.method) << i;
        EXPECT_EQ(requests[i].path, want.path) << i;
        EXPECT_EQ(requests[i].body, want.body) << i;
        for (const auto& [name, value] : want.headers)
        {
            EXPECT_EQ(requests[i].header(name), value) << i << " " << name;
        }
    }
    // The failed v2 exchange dropped the cookies.
    EXPECT_TRUE(f.connection->getCookies().empty());
}

// Replies carrying the registration credentials or the JWT are logged by status only; just the
// policy reply's line adds ' - ' and the body.
TEST(PxrConnectionConsole, RepliesWithCredentialsAreLoggedByStatusOnly)
{
    ConsoleFixture f;
    f.console.on("POST", f.path("/register"), HttpReply::ok(base64("id:very-secret-password")));
    f.console.on("POST", f.path("/authenticate/endpoint/id/role/endpoint"),
                 HttpReply::ok(R"({"access_token":"very-secret-jwt"})"));
    // No device id was set, so the v3 path has an empty element.
    f.console.on("POST", "/pxr/v3/devices//policy", HttpReply::ok(R"({"purpose":"full"})"));
    LogCapture logs;
    f.connection->sendRegistration("<x/>", "tok");
    f.connection->setPxrId("id");
    f.connection->getAuthenticationInfo();
    f.connection->getChunkIds(false);

    EXPECT_EQ(logs.find("ENVELOPE", log4cplus::DEBUG_LOG_LEVEL, "RESPONSE: 200").size(), 3u) << logs.dump();
    EXPECT_EQ(logs.find("ENVELOPE", log4cplus::DEBUG_LOG_LEVEL, "RESPONSE: 200 - ").size(), 1u) << logs.dump();
    EXPECT_FALSE(logs.containsText(base64("id:very-secret-password"))) << logs.dump();
    EXPECT_FALSE(logs.containsText("very-secret-jwt")) << logs.dump();
    // false asks for the full purpose.
    EXPECT_EQ(f.console.requests().back().body, R"({"purpose":"full","targetUser":""})");
}

TEST(PxrConnectionConsole, TheEndpointIdStaysOnePathElement)
{
    // The id comes from the console's registration reply; whatever it holds, the requests keep
    // their paths, gain no query and carry it as one escaped element.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "pxr-id_1.2~x", "pxr-id_1.2~x" },
        { "a/../../b", "a%2F..%2F..%2Fb" },
        { "..", "%2E%2E" },
        { ".", "%2E" },
        { "id?x=1#f", "id%3Fx%3D1%23f" },
        { "id\r\nX-Injected: yes", "id%0D%0AX-Injected%3A%20yes" },
        { "caf\xc3\xa9%", "caf%C3%A9%25" },
    };
    for (const auto& [id, escaped] : cases)
    {
        ConsoleFixture f;
        f.connection->setPxrId(id);
        f.connection->getAuthenticationInfo();
        f.connection->sendStatus("<x/>");

        const auto requests = f.console.requests();
        // Both requests reach the server, so the paths stay intact through escaping alone, not
        // through refusal.
        ASSERT_EQ(requests.size(), 2u) << id << "\n" << f.console.serverLog();
        EXPECT_EQ(requests[0].target, f.path("/authenticate/endpoint/" + escaped + "/role/endpoint")) << id;
        EXPECT_EQ(requests[1].target, f.path("/statuses/endpoint/" + escaped)) << id;
        for (const auto& request : requests)
        {
            // The escaped CR LF cannot start a new header.
            EXPECT_FALSE(request.header("X-Injected").has_value()) << id;
        }
    }
}

// With another CA, or with only the system store, the handshake fails: the response carries a
// non-zero errorCode and the server records no request.
TEST(PxrConnectionConsole, AnUntrustedConsoleIsRefused)
{
    ConsoleFixture f;
    f.console.on("POST", f.path("/install/deployment-info/2"), HttpReply::ok("{}"));
    TempDir dir;
    TestPki::CertOptions caOptions;
    caOptions.ca = true;
    const auto otherCa = TestPki::makeCertificate(dir.str(), "other-ca", caOptions);
    // Another CA, and no CA file at all (the system store, which does not hold the test CA).
    for (const std::string& caPath : { otherCa.certPath, std::string() })
    {
        f.connection->setCertPath(caPath);
        const auto response = f.connection->sendPreregistration("<x/>", "t");
        EXPECT_NE(response.errorCode, 0) << caPath;
    }
    EXPECT_EQ(f.console.requestCount(), 0u);
}
