/*
 * Integration tests for HttpConnection and HttpRequest against a loopback HTTPS test server, plus
 * a local proxy for the proxy cases. Client builds the ConnectionSettings and then the connection
 * that uses them. HttpRequestTest starts one server for the whole suite and clears its rules and
 * recorded requests before each test, so checks by request index or by request count see only the
 * current test. Many tests capture the library log and read back the curl_easy_setopt calls in
 * order through SetoptOrder, and read exception text through ErrorText. ProxyTest adds a proxy
 * that requires basic credentials and removes https_proxy after each test.
 */
#include "tarvlib/http/HttpConnection.h"
#include "tarvlib/http/HttpConnectionException.h"
#include "tarvlib/http/HttpRequest.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace tarvlib::http;
using tarvlib::logging::LogLevel;
using TestSupport::HttpReply;
using TestSupport::TestPki;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono;

namespace
{
    const std::string lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
    // The same instant as lastModified, in whole seconds, so a parsed Last-Modified header
    // compares equal to it.
    const system_clock::time_point lastModifiedTime{seconds(1700000000)};

    // Settings and a connection to the loopback HTTPS server that trust the test CA.
    struct Client
    {
        // settings is declared before connection, so it is constructed first and makeConnection
        // can adjust it before HttpConnection is built; reordering the two members would hand over
        // settings before it exists. The TLS flag follows the URL's scheme.
        Client(const std::string& url, ProxySettings proxy = {}, std::string caPath = TestPki::shared().caPath())
            : settings("tarvlib-test/1.0", proxy, url.starts_with("https://")), connection(makeConnection(url, caPath))
        {
        }

        HttpConnection makeConnection(const std::string& url, const std::string& caPath)
        {
            settings.SetTimeouts(2000, 10000);
            // The machine's own bundle may be missing; the test CA stands in for it.
            settings.options->systemCaBundles = {TestPki::shared().caPath()};
            // An empty caPath skips SetCaPath; PeerAndHostAreVerified passes one to leave only the
            // system bundles in play.
            if (!caPath.empty())
            {
                settings.SetCaPath(caPath);
            }
            return HttpConnection(settings, url);
        }

        ConnectionSettings settings;
        HttpConnection connection;
    };

    // The option numbers of the curl_easy_setopt lines in the order they were logged.
    std::vector<int> SetoptOrder(const TestSupport::TarvlibLogCapture& capture)
    {
        std::vector<int> options;
        const std::string prefix = "curl_easy_setopt(";
        for (const auto& message : capture.messages())
        {
            // rfind with position 0 is a starts-with test, so messages that only mention
            // curl_easy_setopt later are skipped.
            if (message.rfind(prefix, 0) != 0)
            {
                continue;
            }
            // "curl_easy_setopt(<handle>, <option>, ..."
            const std::size_t first = message.find(", ");
            if (first != std::string::npos)
            {
                // stoi reads the digits after the first ", " and stops at the next comma; a
                // non-numeric option field throws, which fails the test.
                options.push_back(std::stoi(message.substr(first + 2)));
            }
        }
        return options;
    }

    // Returns the message of an HttpConnectionException. Any other exception propagates, and no
    // exception at all gives a sentinel that none of the HasSubstr checks here match.
    std::string ErrorText(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const HttpConnectionException& e)
        {
            return e.what();
        }
        return "no HttpConnectionException";
    }

    // One server for a whole suite: starting it takes longer than most tests.
    class HttpRequestTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { sharedServer = std::make_unique<TestSupport::HttpsTestServer>(); }
        static void TearDownTestSuite() { sharedServer.reset(); }
        void SetUp() override
        {
            // Without this, rules and recorded requests from earlier tests would leak into
            // requests()[i] and requestCount() checks.
            server.clearRules();
            server.clearRequests();
        }

        static inline std::unique_ptr<TestSupport::HttpsTestServer> sharedServer;
        // Bound when the fixture is constructed, which gtest does after SetUpTestSuite, so
        // sharedServer is already set.
        TestSupport::HttpsTestServer& server = *sharedServer;
        // Each test gets its own directory for download files.
        TestSupport::TempDir dir;
    };
} // namespace

TEST(HttpConnection, SchemeComesFromTheTlsFlag)
{
    // The empty user agent and proxy show that the scheme depends only on the third argument.
    ConnectionSettings tls("", {}, true);
    ConnectionSettings plain("", {}, false);
    // Any scheme in the URL, even file:, is replaced by https or http according to the TLS flag.
    EXPECT_EQ(HttpConnection(tls, "http://h/repo").baseUrl, "https://h/repo");
    EXPECT_EQ(HttpConnection(tls, "file:h/repo").baseUrl, "https://h/repo");
    EXPECT_EQ(HttpConnection(plain, "h/repo/").baseUrl, "http://h/repo/");
    const HttpConnection connection(tls, "h/repo//");
    // Slashes are collapsed at the join: base "h/repo//" plus "//dir/file/" gives
    // ".../repo/dir/file" with no trailing slash, and an empty path gives the base without its
    // trailing slashes.
    EXPECT_EQ(HttpRequest(connection, "GET", "//dir/file/").Url(), "https://h/repo/dir/file");
    EXPECT_EQ(HttpRequest(connection, "GET", "").Url(), "https://h/repo");
}

TEST_F(HttpRequestTest, GetIntoMemoryLogsOptionsInOrderAndCountsTraffic)
{
    server.on("GET", "/repo/file.txt", HttpReply::ok("hello body", {{"Last-Modified", lastModified}}));
    Client client(server.baseUrl() + "/repo");
    // The capture starts after the client is built, so everything checked below is logged by the
    // request itself.
    TestSupport::TarvlibLogCapture capture;
    HttpRequest request(client.connection, "GET", "file.txt");
    EXPECT_EQ(request.Perform(), 200);

    EXPECT_EQ(request.Response().body, "hello body");
    // "hello body" is 10 bytes. ReceivedBytes also counts the status line and headers, which is
    // why it exceeds BodyBytes.
    EXPECT_EQ(request.ResponseBodySize(), 10U);
    EXPECT_EQ(request.GetLastModified(), lastModifiedTime);
    EXPECT_EQ(request.GetResponseHeader("content-length"), "10");
    EXPECT_EQ(request.BodyBytes(), 10U);
    EXPECT_GT(request.ReceivedBytes(), request.BodyBytes());
    EXPECT_GT(request.SentBytes(), 0U);

    // The exact order is pinned, including CURLOPT_CAINFO being set twice in this configuration
    // and CURLOPT_NOPROXY being set when the proxy address is empty.
    EXPECT_THAT(SetoptOrder(capture),
        ElementsAre(CURLOPT_USERAGENT, CURLOPT_DEBUGFUNCTION, CURLOPT_DEBUGDATA, CURLOPT_CONNECTTIMEOUT_MS,
            CURLOPT_TIMEOUT_MS, CURLOPT_URL, CURLOPT_SSLVERSION, CURLOPT_VERBOSE, CURLOPT_CAINFO, CURLOPT_CAINFO,
            CURLOPT_NOPROXY, CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, CURLOPT_HEADERFUNCTION, CURLOPT_HEADERDATA));
    EXPECT_TRUE(capture.contains(LogLevel::Info, "Using update cache specified CA path: " + TestPki::shared().caPath()));
    // The logged argument "*" is the value passed for CURLOPT_NOPROXY.
    EXPECT_TRUE(capture.contains(LogLevel::Debug, "\"*\") // Set no proxy - CURLOPT_NOPROXY"));
    EXPECT_TRUE(capture.contains(LogLevel::Debug, ", 6) // Specify preferred TLS/SSL version"));
    EXPECT_TRUE(capture.contains(LogLevel::Debug, "Response data: 10"));
    EXPECT_TRUE(capture.contains(LogLevel::Debug, "Request header: GET /repo/file.txt"));
    EXPECT_TRUE(capture.contains(LogLevel::Debug, "Body bytes downloaded: 10"));
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "tarvlib-test/1.0");
}

// At Info level the debug callback still counts traffic, so SentBytes is non-zero, but no Debug
// record reaches the log.
TEST_F(HttpRequestTest, AtInfoTheDebugCallbackOnlyCounts)
{
    server.on("GET", "/quiet", HttpReply::ok(std::string(5000, 'q')));
    Client client(server.baseUrl());
    TestSupport::TarvlibLogCapture capture(LogLevel::Info);
    HttpRequest request(client.connection, "GET", "quiet");
    request.SetDownloadFile(dir / "quiet");
    EXPECT_EQ(request.Perform(), 200);
    EXPECT_EQ(request.BodyBytes(), 5000U);
    EXPECT_GT(request.SentBytes(), 0U);
    for (const auto& record : capture.records())
    {
        EXPECT_NE(record.level, LogLevel::Debug) << record.message;
    }
    // Only the level and the prefix of this CA message are pinned.
    EXPECT_TRUE(capture.contains(LogLevel::Info, "Using library specified CA path: "));
}

TEST_F(HttpRequestTest, DownloadFileConditionalRequestAndHeaders)
{
    // The lower-case header name is still found by GetLastModified.
    server.on("GET", "/new.bin", HttpReply::ok("file content", {{"last-modified", lastModified}}));
    HttpReply notModified = HttpReply::withStatus(304);
    notModified.headers = {{"Last-Modified", lastModified}};
    server.on("GET", "/same.bin", notModified);
    server.on("GET", "/bare.bin", HttpReply::withStatus(304));
    Client client(server.baseUrl());

    HttpRequest download(client.connection, "GET", "new.bin");
    download.SetDownloadFile(dir / "new.bin");
    // Sent to the server as an X-Verification-Authority header, as checked further down.
    download.SetVerificationAuthority("cache-authority");
    EXPECT_EQ(download.Perform(), 200);
    EXPECT_EQ(dir.readFile("new.bin"), "file content");
    // With a download file the body goes to disk, so the in-memory body stays empty.
    EXPECT_EQ(download.ResponseBodySize(), 0U);
    EXPECT_EQ(download.GetLastModified(), lastModifiedTime);

    HttpRequest same(client.connection, "GET", "same.bin");
    // The 400 ms are dropped when formatted, so the header sent equals lastModified exactly, as
    // checked further down.
    same.SetIfModifiedSince(lastModifiedTime + milliseconds(400));
    EXPECT_EQ(same.Perform(), 304);
    // A 304 that carries Last-Modified still yields it.
    EXPECT_EQ(same.GetLastModified(), lastModifiedTime);

    HttpRequest bare(client.connection, "GET", "bare.bin");
    EXPECT_EQ(bare.Perform(), 304);
    // A 304 without the header yields no time, and without SetIfModifiedSince no If-Modified-Since
    // header is sent.
    EXPECT_EQ(bare.GetLastModified(), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].header("X-Verification-Authority"), "cache-authority");
    EXPECT_EQ(requests[1].header("If-Modified-Since"), lastModified);
    EXPECT_EQ(requests[2].header("If-Modified-Since"), std::nullopt);
}

TEST_F(HttpRequestTest, BodyObserverSeesExactlyWhatReachesTheFile)
{
    std::string body;
    for (int i = 0; i < 300000; ++i)
    {
        // i * 31 % 251 gives byte values 0 to 250 in a repeating pattern, so the body includes
        // zero bytes and any dropped or reordered piece changes the comparison.
        body.push_back(static_cast<char>(i * 31 % 251));
    }
    server.on("GET", "/big.bin", HttpReply::ok(body));
    Client client(server.baseUrl());

    std::string seen;
    HttpRequest download(client.connection, "GET", "big.bin");
    download.SetDownloadFile(dir / "big.bin");
    download.SetBodyObserver([&](std::string_view piece) { seen.append(piece); });
    EXPECT_EQ(download.Perform(), 200);
    EXPECT_EQ(dir.readFile("big.bin"), body);
    EXPECT_EQ(seen, body);

    // Within a limit the observer sees what was stored, and nothing past it.
    seen.clear();
    HttpRequest limited(client.connection, "GET", "big.bin");
    limited.SetDownloadFile(dir / "limited.bin");
    // 100000 is below the 300000-byte body, so the limit is hit; Perform's return value is not
    // checked here.
    limited.SetMaxBodySize(100000);
    limited.SetBodyObserver([&](std::string_view piece) { seen.append(piece); });
    limited.Perform();
    EXPECT_TRUE(limited.BodyLimitExceeded());
    // The observer and the file must agree byte for byte even when the transfer stops at the
    // limit.
    EXPECT_EQ(seen, dir.readFile("limited.bin"));
    EXPECT_LE(seen.size(), 100000U);

    // What the observer throws stops the transfer and comes out of Perform as it was thrown.
    HttpRequest failing(client.connection, "GET", "big.bin");
    failing.SetDownloadFile(dir / "failing.bin");
    // Throws on the first piece, so the file must end up shorter than the body.
    failing.SetBodyObserver([](std::string_view) { throw std::runtime_error("observer failed"); });
    try
    {
        failing.Perform();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "observer failed");
    }
    EXPECT_LT(dir.readFile("failing.bin").size(), body.size());
}

// Error statuses are returned by Perform rather than thrown; "missing" has no rule, so the test
// server answers 404.
TEST_F(HttpRequestTest, ErrorStatusesAreReturnedWithTheirHeaders)
{
    server.on("GET", "/server-error", HttpReply::withStatus(503, "busy"));
    Client client(server.baseUrl());
    HttpRequest missing(client.connection, "GET", "missing");
    EXPECT_EQ(missing.Perform(), 404);
    EXPECT_THAT(missing.Response().headerBlock, HasSubstr(" 404 "));
    HttpRequest busy(client.connection, "GET", "server-error");
    EXPECT_EQ(busy.Perform(), 503);
    EXPECT_EQ(busy.Response().body, "busy");
}

// Only the exact string "PUT" gives a PUT; "put" falls back to GET. No rules are set, so status
// codes are not checked.
TEST_F(HttpRequestTest, OnlyExactPutMakesAPut)
{
    Client client(server.baseUrl());
    HttpRequest put(client.connection, "PUT", "a");
    put.Perform();
    HttpRequest lower(client.connection, "put", "b");
    lower.Perform();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpRequestTest, TimeoutThrowsAndLeavesThePartialFileClosed)
{
    HttpReply stalling = HttpReply::ok(std::string(1000, 'x'));
    // The server sends 100 of the 1000 bytes and then stops.
    stalling.stallAfterBytes = 100;
    server.on("GET", "/slow", stalling);
    HttpReply silent = HttpReply::ok("late");
    silent.stallBeforeSeconds = 5;
    server.on("GET", "/silent", silent);
    Client client(server.baseUrl());
    // Changed after the connection is built; the timeout expected below shows the requests use
    // these values.
    client.settings.SetTimeouts(2000, 2000);

    HttpRequest slow(client.connection, "GET", "slow");
    slow.SetDownloadFile(dir / "partial");
    EXPECT_THAT(ErrorText([&] { slow.Perform(); }), HasSubstr("Error performing http request: Timeout was reached"));
    // The partial file can be read back with exactly the 100 bytes that arrived before the
    // timeout.
    EXPECT_EQ(dir.readFile("partial"), std::string(100, 'x'));

    HttpRequest quiet(client.connection, "GET", "silent");
    // Only the prefix is checked for the server that sends nothing for 5 seconds, longer than the
    // 2000 ms limits.
    EXPECT_THAT(ErrorText([&] { quiet.Perform(); }), HasSubstr("Error performing http request: "));
}

// The download file is opened before connecting: opening fails with ENOENT, and the server records
// no request.
TEST_F(HttpRequestTest, UnopenableDownloadFileFailsBeforeAnyTransfer)
{
    Client client(server.baseUrl());
    HttpRequest request(client.connection, "GET", "x");
    request.SetDownloadFile(dir / "no-such-folder/file");
    try
    {
        request.Perform();
        FAIL() << "no exception";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_THAT(e.what(), HasSubstr("Error opening download file " + (dir / "no-such-folder/file")));
    }
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(HttpRequestTest, PeerAndHostAreVerified)
{
    // Without the test CA the server's certificate is unknown; libcurl's default store applies.
    Client untrusted(server.baseUrl(), {}, "");
    // Both bundle paths are missing, so no CURLOPT_CAINFO is set and the request fails
    // verification against libcurl's default store.
    untrusted.settings.options->systemCaBundles = {dir / "none-1", dir / "none-2"};
    // Generous limits: only the failed verification may end these transfers, even on a busy machine.
    untrusted.settings.SetTimeouts(30000, 30000);
    TestSupport::TarvlibLogCapture capture;
    HttpRequest request(untrusted.connection, "GET", "x");
    const std::string verificationFailed =
        std::string("Error performing http request: ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_THAT(ErrorText([&] { request.Perform(); }), HasSubstr(verificationFailed));
    EXPECT_TRUE(capture.contains(LogLevel::Warning, "CA path not found"));
    EXPECT_THAT(SetoptOrder(capture), ::testing::Not(::testing::Contains(CURLOPT_CAINFO)));

    // The certificate chains to the trusted test CA but names another host, so host verification
    // fails with the same curl error.
    TestSupport::HttpsTestServer wrongHost(TestSupport::TlsServerFiles{
        TestPki::shared().path("server-wrong-host-chain.pem"), TestPki::shared().credential("server-wrong-host").keyPath, ""});
    Client client(wrongHost.baseUrl());
    client.settings.SetTimeouts(30000, 30000);
    HttpRequest mismatch(client.connection, "GET", "x");
    EXPECT_THAT(ErrorText([&] { mismatch.Perform(); }), HasSubstr(verificationFailed));
}

// Nothing listens on the picked port, so libcurl reports its connect error, which surfaces as
// HttpConnectionException.
TEST(HttpRequest, ClosedPortFailsWithConnectionException)
{
    const int port = TestSupport::pickFreeLoopbackPort();
    Client client("https://127.0.0.1:" + std::to_string(port));
    HttpRequest request(client.connection, "GET", "x");
    EXPECT_THAT(ErrorText([&] { request.Perform(); }), HasSubstr("Error performing http request: Couldn't connect"));
}

TEST(HttpRequest, DestroyedUnperformedRequestFreesItsHeaders)
{
    // No assertion: LeakSanitizer (the sanitizer build) fails this test when the header list
    // or the conditional-request state of an unperformed request leaks.
    ConnectionSettings settings("", {}, true);
    HttpConnection connection(settings, "127.0.0.1");
    HttpRequest request(connection, "GET", "x");
    request.AppendHeader("X-One: 1");
    request.SetIfModifiedSince(system_clock::time_point{});
}

namespace
{
    class ProxyTest : public HttpRequestTest
    {
    protected:
        // Keeps an https_proxy set by one test from routing later tests through the proxy.
        void TearDown() override { ::unsetenv("https_proxy"); }
        // Each ProxyTest test gets its own proxy, which requires these credentials.
        TestSupport::TinyproxyServer proxy{TestSupport::TinyproxyOptions{"proxyuser", "s3cret-pw"}};
    };

    bool WentThrough(const TestSupport::TinyproxyServer& proxy, int port)
    {
        for (const auto& line : proxy.requestLines())
        {
            // The HTTPS request must arrive as a CONNECT to the server's loopback port at the
            // start of a proxy request line.
            if (line.find("CONNECT 127.0.0.1:" + std::to_string(port)) == 0)
            {
                return true;
            }
        }
        return false;
    }
} // namespace

TEST_F(ProxyTest, CredentialsAreSentButNeverLogged)
{
    server.on("GET", "/via-proxy", HttpReply::ok("proxied"));
    Client client(server.baseUrl(), ProxySettings{proxy.url(), "proxyuser", "s3cret-pw"});
    TestSupport::TarvlibLogCapture capture;
    HttpRequest request(client.connection, "GET", "via-proxy");
    EXPECT_EQ(request.Perform(), 200);
    EXPECT_EQ(request.Response().body, "proxied");
    EXPECT_TRUE(WentThrough(proxy, server.port()));
    // All three proxy options are set when both an address and a user are given.
    EXPECT_THAT(SetoptOrder(capture), ::testing::IsSupersetOf({CURLOPT_PROXYAUTH, CURLOPT_PROXY, CURLOPT_PROXYUSERPWD}));
    // CURLOPT_PROXYUSERPWD is logged with an empty string in place of the credentials.
    EXPECT_TRUE(capture.contains(LogLevel::Debug, ", \"\") // Configure proxy credentials"));
    EXPECT_TRUE(capture.contains(LogLevel::Debug, "Setup proxy for the connection: " + proxy.url()));
    EXPECT_FALSE(capture.containsAnywhere("s3cret-pw"));
    // The Basic value of Proxy-Authorization would carry the password in base64.
    EXPECT_FALSE(capture.containsAnywhere("cHJveHl1c2VyOnMzY3JldC1wdw"));
}

// The proxy rejects the credentials, so the request never reaches the server.
TEST_F(ProxyTest, WrongPasswordFails)
{
    Client client(server.baseUrl(), ProxySettings{proxy.url(), "proxyuser", "wrong"});
    HttpRequest request(client.connection, "GET", "x");
    EXPECT_THAT(ErrorText([&] { request.Perform(); }), HasSubstr("Error performing http request: "));
    EXPECT_EQ(server.requestCount(), 0U);
}

TEST_F(ProxyTest, EnvironmentProxyIsTakenFromTheEnvironmentAndNeverLogged)
{
    server.on("GET", "/env", HttpReply::ok("env"));
    const std::string address = "http://proxyuser:s3cret-pw@" + proxy.hostAndPort();
    ::setenv("https_proxy", address.c_str(), 1);
    // The settings' own credentials are not used with environment:.
    Client client(server.baseUrl(), ProxySettings{environmentProxy, "ignored", "ignored-pw"});
    TestSupport::TarvlibLogCapture capture;
    HttpRequest request(client.connection, "GET", "env");
    EXPECT_EQ(request.Perform(), 200);
    EXPECT_TRUE(WentThrough(proxy, server.port()));
    // With environmentProxy only CURLOPT_PROXYAUTH is set; leaving out CURLOPT_PROXY and
    // CURLOPT_NOPROXY lets libcurl take the proxy from https_proxy.
    std::vector<int> options = SetoptOrder(capture);
    EXPECT_THAT(options, ::testing::Contains(CURLOPT_PROXYAUTH));
    EXPECT_THAT(options, ::testing::Not(::testing::Contains(CURLOPT_PROXY)));
    EXPECT_THAT(options, ::testing::Not(::testing::Contains(CURLOPT_NOPROXY)));
    EXPECT_FALSE(capture.containsAnywhere("Setup proxy for the connection"));
    EXPECT_FALSE(capture.containsAnywhere("s3cret-pw"));
    EXPECT_FALSE(capture.containsAnywhere("ignored-pw"));
}

// An empty address sets CURLOPT_NOPROXY, so https_proxy is bypassed; "direct" has no rule, so the
// single request reaches the server and gets 404.
TEST_F(ProxyTest, EmptyAddressIgnoresTheEnvironmentProxy)
{
    ::setenv("https_proxy", proxy.url().c_str(), 1);
    Client client(server.baseUrl());
    HttpRequest request(client.connection, "GET", "direct");
    EXPECT_EQ(request.Perform(), 404);
    EXPECT_FALSE(WentThrough(proxy, server.port()));
    EXPECT_EQ(server.requestCount(), 1U);
}

TEST(HttpRequest, ProxyOptionsFollowTheSettings)
{
    struct Case
    {
        ProxySettings proxy;
        std::vector<int> expected;
    };
    // An empty address gives only CURLOPT_NOPROXY; environmentProxy gives only CURLOPT_PROXYAUTH;
    // an empty user leaves out CURLOPT_PROXYUSERPWD, while an empty password with a user does not.
    const std::vector<Case> cases = {
        {{"", "user", "pw"}, {CURLOPT_NOPROXY}},
        {{environmentProxy, "user", "pw"}, {CURLOPT_PROXYAUTH}},
        {{"http://127.0.0.1:9", "", "pw"}, {CURLOPT_PROXYAUTH, CURLOPT_PROXY}},
        {{"http://127.0.0.1:9", "user", ""}, {CURLOPT_PROXYAUTH, CURLOPT_PROXY, CURLOPT_PROXYUSERPWD}},
    };
    const std::vector<int> proxyOptions = {CURLOPT_NOPROXY, CURLOPT_PROXYAUTH, CURLOPT_PROXY, CURLOPT_PROXYUSERPWD};
    const int closedPort = TestSupport::pickFreeLoopbackPort();
    for (const auto& c : cases)
    {
        Client client("https://127.0.0.1:" + std::to_string(closedPort), c.proxy);
        TestSupport::TarvlibLogCapture capture;
        HttpRequest request(client.connection, "GET", "x");
        // The target port is closed, so Perform throws, but the options have been logged by then.
        EXPECT_THROW(request.Perform(), HttpConnectionException);
        std::vector<int> seen;
        for (int option : SetoptOrder(capture))
        {
            // Keeps only the proxy options, in the order they were set, so the comparison with the
            // expected list is order-sensitive.
            if (std::find(proxyOptions.begin(), proxyOptions.end(), option) != proxyOptions.end())
            {
                seen.push_back(option);
            }
        }
        EXPECT_EQ(seen, c.expected) << "address '" << c.proxy.address << "' user '" << c.proxy.user << "'";
    }
}
