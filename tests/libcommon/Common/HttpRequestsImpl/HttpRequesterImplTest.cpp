/*
 * Exercises HttpRequesterImpl against a local HTTPS test server signed by a test CA, a local
 * proxy, and a curl wrapper whose handle creation fails. makeRequester builds a requester on a
 * real CurlWrapper, and requestTo builds a RequestConfig that trusts the test CA and has long
 * time-outs, which each test then adjusts. The tests pin that HTTP statuses and transport faults
 * come back in Response rather than as exceptions: a curl code in errorCode, status -1 when no
 * status was read, and text in error. They also pin body limits, header checks, certificate checks
 * and proxy choice.
 */
#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

using Common::HttpRequests::RequestConfig;
using Common::HttpRequests::Response;
using Common::HttpRequestsImpl::HttpRequesterImpl;
using namespace TestSupport;
using ::testing::HasSubstr;

namespace
{
    HttpRequesterImpl makeRequester()
    {
        // The wrapper is passed as a shared pointer, which lets the last test substitute
        // FailingInitCurl.
        return HttpRequesterImpl(std::make_shared<Common::CurlWrapper::CurlWrapper>());
    }

    RequestConfig requestTo(const std::string& url)
    {
        RequestConfig config;
        config.url = url;
        // Without certPath the system bundle is used, which does not know the test CA.
        config.certPath = TestPki::shared().caPath();
        // Generous limits: on a loaded machine the python server's TLS handshake can take
        // seconds, and a time-out would hide the error a test expects.
        config.timeout = 60;
        config.connectionTimeout = 30;
        return config;
    }

} // namespace

TEST(HttpRequesterImpl, FreshResponseHasTheDocumentedDefaults)
{
    Response fresh;
    // A Response that no request has filled in therefore has a nonzero errorCode and no status.
    EXPECT_EQ(fresh.errorCode, 8);
    EXPECT_EQ(fresh.status, -1);
}

TEST(HttpRequesterImpl, EveryMethodSendsHeadersAndBodyAndReadsTheAnswerOverTls)
{
    HttpsTestServer server;
    // The empty method lets this one route answer every verb in the table below. The reply mixes
    // header-name case and sends two Set-Cookie headers, one with spaces around '='.
    server.on("", "/api", HttpReply::ok("answer", {{"x-lower-case", "v1"}, {"Set-Cookie", "session=abc; Path=/; Secure"},
                                                   {"set-cookie", "lang = en"}}));
    auto requester = makeRequester();

    struct Case
    {
        std::string method;
        // A pointer to member lets one loop drive get, post, put and del alike.
        Response (HttpRequesterImpl::*send)(RequestConfig);
        std::optional<std::string> body;
        std::string expectedBody;
    };
    const std::vector<Case> cases{
        {"GET", &HttpRequesterImpl::get, std::nullopt, ""},
        {"POST", &HttpRequesterImpl::post, std::string("{\"a\":1}"), "{\"a\":1}"},
        {"POST", &HttpRequesterImpl::post, std::nullopt, ""}, // a POST may have no body
        {"PUT", &HttpRequesterImpl::put, std::string(1 << 20, 'p'), std::string(1 << 20, 'p')},
        {"DELETE", &HttpRequesterImpl::del, std::nullopt, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.method);
        // Cleared each round so that requests() holds only this case's request.
        server.clearRequests();
        auto config = requestTo(server.url("/api?q=1", "localhost"));
        config.headers = Common::HttpRequests::Headers{{"X-Custom", "one"}, {"Content-Type", "application/json"}};
        config.data = c.body;
        const Response response = (requester.*c.send)(config);

        EXPECT_EQ(response.errorCode, 0) << response.error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "answer");
        // Header lookup ignores case: the reply sent "x-lower-case", and the 6 in content-length
        // is the length of "answer".
        EXPECT_EQ(response.headers.at("X-Lower-Case"), "v1");
        EXPECT_EQ(response.headers.at("content-length"), "6");
        // Both cookies are kept, with "lang = en" trimmed to lang/en and the Path and Secure
        // attributes dropped.
        EXPECT_EQ(response.cookies, (std::map<std::string, std::string>{{"session", "abc"}, {"lang", "en"}}));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].target, "/api?q=1");
        EXPECT_EQ(requests[0].body, c.expectedBody);
        EXPECT_EQ(requests[0].header("x-custom"), "one");
        // No Expect header is sent even for the 1 MiB PUT, for which libcurl would normally add
        // "Expect: 100-continue".
        EXPECT_FALSE(requests[0].header("Expect").has_value());
    }
}

TEST(HttpRequesterImpl, HttpStatusesAndTransportFaultsAreReportedNotThrown)
{
    HttpsTestServer server;
    HttpReply truncated = HttpReply::ok(std::string(500, 'x'));
    // The reply ends early, well short of its 500-byte body.
    truncated.truncateAfter = 20;
    HttpReply dropped;
    dropped.drop = true;
    HttpReply stalled = HttpReply::ok("late");
    // The server waits 30 seconds before answering; the request below must give up long before
    // that.
    stalled.stallBeforeSeconds = 30;
    server.on("GET", "/missing", HttpReply::withStatus(404, "no"));
    server.on("GET", "/busy", HttpReply::withStatus(503));
    server.on("GET", "/truncated", truncated);
    server.on("GET", "/dropped", dropped);
    server.on("GET", "/stalled", stalled);
    auto requester = makeRequester();

    struct Case
    {
        std::string path;
        int errorCode;
        std::int64_t status;
    };
    // 404 and 503 are completed transfers, with errorCode 0 and the status set; the broken replies
    // give a curl code and status -1.
    for (const auto& c : std::vector<Case>{{"/missing", 0, 404},
                                           {"/busy", 0, 503},
                                           {"/truncated", CURLE_PARTIAL_FILE, -1},
                                           {"/dropped", CURLE_GOT_NOTHING, -1}})
    {
        SCOPED_TRACE(c.path);
        const auto response = requester.get(requestTo(server.url(c.path)));
        EXPECT_EQ(response.errorCode, c.errorCode) << response.error;
        EXPECT_EQ(response.status, c.status);
        // Error text is present exactly when errorCode is nonzero.
        EXPECT_EQ(response.error.empty(), c.errorCode == 0);
    }

    auto config = requestTo(server.url("/stalled"));
    config.timeout = 1; // seconds, bounding the whole transfer
    const auto start = std::chrono::steady_clock::now();
    const auto response = requester.get(config);
    EXPECT_EQ(response.errorCode, CURLE_OPERATION_TIMEDOUT);
    // Finishing in under 5 seconds shows that the 1-second limit, not the server's 30-second
    // stall, ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpRequesterImpl, BodiesAreBoundedAndAnOverlongOneFailsTheRequestAtOnce)
{
    HttpsTestServer server;
    HttpReply chunked = HttpReply::endless();
    chunked.chunked = true;
    // Three ways to exceed the limit: a body of unbounded length, the same body chunked, and a
    // 1073741824-byte (1 GiB) Content-Length announced while 256 MiB (256 << 20) is sent.
    server.on("GET", "/endless", HttpReply::endless());
    server.on("GET", "/endless-chunked", chunked);
    server.on("GET", "/announced", HttpReply::endless(std::size_t{ 256 } << 20, { { "Content-Length", "1073741824" } }));
    // 1000 and 1001 bytes bracket a limit of 1000: a body equal to the limit passes, and one byte
    // more fails.
    server.on("GET", "/1000", HttpReply::ok(std::string(1000, 'b')));
    server.on("GET", "/1001", HttpReply::ok(std::string(1001, 'b')));
    HttpReply trickle = HttpReply::ok(std::string(2000, 't'));
    trickle.stallAfterBytes = 0; // only the headers arrive: refused on what they announce
    server.on("GET", "/trickle", trickle);
    auto requester = makeRequester();

    struct Case
    {
        std::string path;
        std::size_t maxBodySize;
        bool keepBody;
        int errorCode;
        std::string body;
    };
    // The cases use this limit wherever the size of the limit does not matter.
    const std::size_t defaultLimit = RequestConfig::DefaultMaxBodySize;
    const std::vector<Case> cases{
        { "/endless", defaultLimit, true, CURLE_FILESIZE_EXCEEDED, "" },
        { "/endless-chunked", defaultLimit, true, CURLE_FILESIZE_EXCEEDED, "" },
        { "/announced", defaultLimit, true, CURLE_FILESIZE_EXCEEDED, "" },
        { "/trickle", 1000, true, CURLE_FILESIZE_EXCEEDED, "" },
        { "/endless", defaultLimit, false, CURLE_FILESIZE_EXCEEDED, "" }, // counted even when not kept
        { "/1000", 1000, true, 0, std::string(1000, 'b') },
        { "/1001", 1000, true, CURLE_FILESIZE_EXCEEDED, "" },
        { "/1000", 1000, false, 0, "" },
        { "/1000", 0, true, CURLE_FILESIZE_EXCEEDED, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.maxBodySize) + (c.keepBody ? "" : " not kept"));
        auto config = requestTo(server.url(c.path));
        config.maxBodySize = c.maxBodySize;
        config.keepBody = c.keepBody;
        const auto start = std::chrono::steady_clock::now();
        const auto response = requester.get(config);
        // Every case ends within 20 seconds, so an oversized reply is cut off rather than read to
        // its end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(response.errorCode, c.errorCode) << response.error;
        EXPECT_EQ(response.body, c.body);
        if (c.errorCode != 0)
        {
            // The message names the limit in bytes, e.g. "the reply's body is larger than the
            // limit of 1000 bytes".
            EXPECT_THAT(response.error, HasSubstr("the reply's body is larger than the limit of " + std::to_string(c.maxBodySize) + " bytes"));
        }
        else
        {
            EXPECT_EQ(response.status, 200);
        }
    }
}

TEST(HttpRequesterImpl, EndlessReplyKeepsTheProcessSmall)
{
    HttpsTestServer server;
    server.on("GET", "/endless", HttpReply::endless());
    server.on("GET", "/small", HttpReply::ok("small"));
    auto requester = makeRequester();

    // The first callable requests /small; the second requests /endless, and its error text becomes
    // run.result.
    const auto run = runMeasuringMemory([&] { requester.get(requestTo(server.url("/small"))); },
                                        [&] { return requester.get(requestTo(server.url("/endless"))).error; });

    // A negative growth marks a run that did not complete; the message then says whether the child
    // timed out or what it wrote to err.
    ASSERT_GE(run.peakGrowthKiB, 0) << (run.child.timedOut ? "the child did not finish in time" : run.child.err);
    EXPECT_THAT(run.result, HasSubstr("larger than the limit"));
    // 64 * 1024 KiB is a 64 MiB ceiling on peak growth.
    EXPECT_LT(run.peakGrowthKiB, 64 * 1024) << "a reply of at most " << RequestConfig::DefaultMaxBodySize << " bytes is kept";
    EXPECT_LT(run.elapsed, std::chrono::seconds(20));
}

TEST(HttpRequesterImpl, HeaderHoldingALineBreakIsNotSent)
{
    HttpsTestServer server;
    server.on("GET", "/", HttpReply::ok("ok"));
    auto requester = makeRequester();

    struct Case
    {
        std::string name;
        std::string value;
    };
    // The cases cover CR LF, a bare LF and a bare CR in values, plus CR LF inside a header name.
    const std::vector<Case> cases{
        { "X-Tenant-Id", "ten-1\r\nX-Injected: yes" },
        { "Authorization", "Bearer token\nX-Injected: yes" },
        { "X-Device-Id", "dev-1\r" },
        { "X-Injected\r\nX-Other", "yes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto config = requestTo(server.url("/"));
        config.headers = Common::HttpRequests::Headers{ { "User-Agent", "test" }, { c.name, c.value } };
        const auto response = requester.get(config);
        // The request is refused before anything is sent, with no status.
        EXPECT_EQ(response.errorCode, CURLE_BAD_FUNCTION_ARGUMENT);
        EXPECT_EQ(response.status, -1);
        EXPECT_THAT(response.error, HasSubstr("holds a line break"));
        // The error must not echo the header's content, such as the injected text or the bearer
        // token.
        EXPECT_THAT(response.error, ::testing::Not(HasSubstr("yes")));
        EXPECT_THAT(response.error, ::testing::Not(HasSubstr("token")));
    }
    // None of the four refused requests reached the server.
    EXPECT_EQ(server.requestCount(), 0u);

    auto clean = requestTo(server.url("/"));
    // An empty header value is not treated as a fault.
    clean.headers = Common::HttpRequests::Headers{ { "X-Tenant-Id", "ten-1" }, { "X-Empty", "" } };
    EXPECT_EQ(requester.get(clean).errorCode, 0);
}

TEST(HttpRequesterImpl, RefusesServersThatDoNotProveTheirIdentity)
{
    const auto& pki = TestPki::shared();
    // One server presents a chain from another CA, and the other presents a certificate for a
    // different host name.
    HttpsTestServer otherCa(TlsServerFiles{pki.path("server-other-chain.pem"), pki.path("server-other.key"), ""});
    HttpsTestServer wrongHost(TlsServerFiles{pki.path("server-wrong-host-chain.pem"), pki.path("server-wrong-host.key"), ""});
    HttpsTestServer good;
    auto requester = makeRequester();

    const auto untrusted = requester.get(requestTo(otherCa.url("/")));
    const auto mismatched = requester.get(requestTo(wrongHost.url("/", "localhost")));
    auto systemBundle = requestTo(good.url("/"));
    systemBundle.certPath.reset(); // the test CA is not in the system bundle
    const auto unknownToSystem = requester.get(systemBundle);

    EXPECT_EQ(untrusted.errorCode, CURLE_PEER_FAILED_VERIFICATION) << untrusted.error;
    EXPECT_EQ(mismatched.errorCode, CURLE_PEER_FAILED_VERIFICATION) << mismatched.error;
    EXPECT_EQ(unknownToSystem.errorCode, CURLE_PEER_FAILED_VERIFICATION) << unknownToSystem.error;
    // All three were refused during the handshake, so no server saw an HTTP request.
    EXPECT_EQ(otherCa.requestCount() + wrongHost.requestCount() + good.requestCount(), 0u);
}

TEST(HttpRequesterImpl, TunnelsThroughAnAuthenticatingProxy)
{
    HttpsTestServer target;
    // 300 KiB is 307200 bytes, more than the 102400-byte buffer set below, so the body spans
    // several reads.
    const std::string bigAnswer(300 * 1024, 'k'); // larger than the receive buffer below
    target.on("POST", "/kov", HttpReply::ok(bigAnswer));
    TinyproxyServer proxy(TinyproxyOptions{"alice", "s3cret"});
    auto requester = makeRequester();

    auto config = requestTo(target.url("/kov"));
    config.data = "{}";
    config.proxy = proxy.hostAndPort();
    config.proxyUsername = "alice";
    config.proxyPassword = "s3cret";
    config.bufferSize = 102400;
    const auto authorised = requester.post(config);
    EXPECT_EQ(authorised.errorCode, 0) << authorised.error << proxy.log();
    EXPECT_EQ(authorised.status, 200);
    EXPECT_EQ(authorised.body, bigAnswer);
    // The proxy saw a single CONNECT to the target's address and port, so the request went through
    // a tunnel and the proxy never saw its path.
    EXPECT_THAT(proxy.requestLines(), ::testing::ElementsAre("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1"));

    config.proxyUsername.reset();
    config.proxyPassword.reset();
    const auto anonymous = requester.post(config);
    EXPECT_NE(anonymous.errorCode, 0);
    // Without credentials the proxy's 407 answer lands in status, and errorCode is nonzero.
    EXPECT_EQ(anonymous.status, 407);

    config.proxyUsername = "alice";
    config.proxyPassword = "wrong";
    const auto wrong = requester.post(config);
    EXPECT_NE(wrong.errorCode, 0);
    EXPECT_EQ(wrong.status, 401); // tinyproxy 1.11 answers wrong credentials with 401
    // The error text must not echo the password.
    EXPECT_THAT(wrong.error, ::testing::Not(HasSubstr("wrong")));
    // Only the authorised request got through to the target.
    EXPECT_EQ(target.requestCount(), 1u);
}

TEST(HttpRequesterImpl, EnvironmentProxyIsUsedOnlyWhenTheRequestAllowsIt)
{
    HttpsTestServer target;
    target.on("GET", "/", HttpReply::ok("ok"));
    TinyproxyServer proxy;
    // https_proxy points at the proxy, but a default request must not use it.
    ScopedEnvironmentVariable httpsProxy("https_proxy", proxy.url());
    auto requester = makeRequester();

    // allowEnvironmentProxy is left at its default here.
    const auto direct = requester.get(requestTo(target.url("/")));
    EXPECT_EQ(direct.errorCode, 0) << direct.error;
    EXPECT_TRUE(proxy.requestLines().empty());

    auto config = requestTo(target.url("/"));
    config.allowEnvironmentProxy = true;
    const auto viaEnvironment = requester.get(config);
    EXPECT_EQ(viaEnvironment.errorCode, 0) << viaEnvironment.error;
    EXPECT_EQ(proxy.requestLines().size(), 1u);
    // Both requests reached the target, the first directly and the second through the proxy.
    EXPECT_EQ(target.requestCount(), 2u);
}

namespace
{
    class FailingInitCurl : public Common::CurlWrapper::CurlWrapper
    {
    public:
        // Returning null stands in for a handle that cannot be created.
        CURL* curlEasyInit() override { return nullptr; }
    };
} // namespace

TEST(HttpRequesterImpl, HandleThatCannotBeMadeGivesAnErrorResponse)
{
    HttpRequesterImpl requester(std::make_shared<FailingInitCurl>());
    const auto response = requester.get(requestTo("https://127.0.0.1:1/"));
    // The failed handle gives CURLE_FAILED_INIT, no status and a message.
    EXPECT_EQ(response.errorCode, CURLE_FAILED_INIT);
    EXPECT_EQ(response.status, -1);
    EXPECT_FALSE(response.error.empty());
}
