/*
 * Drives HttpGetWithRetry against a local HTTPS test server whose replies each test scripts per
 * path, then checks the request count, the captured log lines and the download file. The fixture
 * builds one session whose connection is based at /repo, plus a Get wrapper with defaults for
 * limit, exactness, cached copy and authority, so each test sets only what it studies. Covered are
 * the two retry budgets (errorRetries for server errors, notReadyRetries for 202 answers),
 * failures that are not retried, conditional requests that link a cached copy on 304, and size
 * limits against hostile bodies. Also covered are digests recorded during the download, timeouts
 * and URLs outside the connection. Two further tests run SyncFile against nginx over HTTP/2 and
 * through tinyproxy with basic authentication.
 */
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/file/ModifiedTime.h"
#include "tarvlib/vesk3/PackageDigestCache.h"
#include "tarvlib/vesk3/SyncFile.h"

#include "tests/support/ErrorText.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/tools/ToolRunner.h"
#include "tests/tarvlib/vesk3/fetch/FetchTestSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::ErrorText;
using TestSupport::HttpReply;
using testing::ElementsAre;
using testing::HasSubstr;
using std::chrono::seconds;
using std::chrono::milliseconds;
using TimePoint = std::chrono::system_clock::time_point;

namespace
{
    // The same instant as kStampHeader; it serves as the server's Last-Modified and is compared
    // with the modification times of downloaded and cached files.
    const TimePoint kStamp{seconds(1714564800)}; // 2024-05-01 12:00:00Z
    const std::string kStampHeader = "Wed, 01 May 2024 12:00:00 GMT";

    class HttpGetTest : public testing::Test
    {
    protected:
        // Defaults are a 262144-byte limit, no exact-size demand, no cached copy and no authority.
        // Returns the size that HttpGetWithRetry reports, which is 0 when a cached copy was
        // linked.
        std::uint64_t Get(std::uint64_t maxSize = 262144, bool exact = false,
                          std::optional<std::filesystem::path> cached = std::nullopt, TimePoint cachedTime = {},
                          std::optional<std::string> authority = std::nullopt)
        {
            return HttpGetWithRetry(*session, url, maxSize, exact, download, cached, cachedTime, authority);
        }

        // Returns the message of the failure Get ends in, as ErrorText reports it; the tests
        // expect "Error syncing <url>: <last status>", with 0 when no status arrived.
        std::string GetError(std::uint64_t maxSize = 262144, bool exact = false)
        {
            return ErrorText([&] { Get(maxSize, exact); });
        }

        // Declared before session and url, which are built from server.url, because members
        // initialise in declaration order.
        TestSupport::HttpsTestServer server;
        TestSupport::TempDir dir{"http-get"};
        // The connection's base is /repo, so url lies below it.
        std::unique_ptr<Session> session = Vesk3Test::ConnectedSession(server.url("/repo"));
        std::string url = server.url("/repo/suite/vesk3.A.dat");
        // Every attempt writes into this one file.
        std::filesystem::path download = dir.path() / "download.tmp";
        // Capturing starts when the fixture is built, before the test body runs.
        TestSupport::TarvlibLogCapture log;
    };
} // namespace

TEST_F(HttpGetTest, ServerErrorsAreRetriedFourTimesThenGivenUp)
{
    session->errorRetryWaitMs = 250;
    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::withStatus(500));

    EXPECT_EQ(GetError(), "Error syncing " + url + ": 500");
    // With the default error budget, one request plus four retries makes five; each failure is
    // logged and followed by a wait, except the last, which gives up.
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_THAT(log.at(LogLevel::Warning),
                ElementsAre("Error syncing " + url + ": 500", "Waiting 250ms before retry after attempts: 1",
                            "Error syncing " + url + ": 500", "Waiting 250ms before retry after attempts: 2",
                            "Error syncing " + url + ": 500", "Waiting 250ms before retry after attempts: 3",
                            "Error syncing " + url + ": 500", "Waiting 250ms before retry after attempts: 4",
                            "Error syncing " + url + ": 500", "Giving up after 5 attempts"));
}

TEST_F(HttpGetTest, ClientErrorsAndTransferFailuresAreNotRetried)
{
    // A 404 is logged as an error with a note, a 403 without one; neither is retried.
    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::withStatus(404));
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 404");
    EXPECT_THAT(log.at(LogLevel::Error), ElementsAre("GET " + url + ": 404 (not found)"));

    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::withStatus(403));
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 403");
    EXPECT_EQ(log.at(LogLevel::Error).back(), "GET " + url + ": 403");

    HttpReply drop;
    // The server closes without answering: a transfer failure, reported with status 0 and not
    // retried.
    drop.drop = true;
    server.on("GET", "/repo/suite/vesk3.A.dat", drop);
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 0");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Error connecting to CDN server " + url + ": caught exception: "));
    EXPECT_TRUE(log.contains(LogLevel::Warning, ", we will not retry this url"));
    // One request for each of the three answers.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpGetTest, NotYetAvailableAnswersWaitOnTheirOwnCount)
{
    session->notReadyRetries = 3;
    session->errorRetries = 1;
    // Each request takes the next reply in the list; all four fit within the retry budgets set
    // above, and the last brings the 4-byte body.
    server.on("GET", "/repo/suite/vesk3.A.dat",
              {HttpReply::withStatus(202), HttpReply::withStatus(503), HttpReply::withStatus(202),
               HttpReply::ok("body", {{"Last-Modified", kStampHeader}})});
    session->notReadyWaitMs = 1;

    EXPECT_EQ(Get(), 4u);
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_TRUE(log.contains(LogLevel::Info, "GET " + url + ": 202 (not yet available in Update Cache)"));
    EXPECT_TRUE(log.contains(LogLevel::Info, "GET " + url + ": 200 (4 bytes)"));
    std::error_code error;
    // The Last-Modified header becomes the download's modification time.
    EXPECT_EQ(tarvlib::filesystem::GetModifiedTime(download, error), kStamp);
    EXPECT_GT(session->bytesSent, 0u);
    // Header bytes count too, so more than the 4 body bytes are received.
    EXPECT_GT(session->bytesReceived, 4u);

    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::withStatus(202));
    server.clearRequests();
    // With only 202 answers, one request plus three not-ready retries makes four, and the error
    // keeps the last status.
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 202");
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Giving up after 4 attempts"));
}

TEST_F(HttpGetTest, PauseTextUsesSecondsAboveOneSecond)
{
    session->notReadyWaitMs = 1001;
    session->notReadyRetries = 0;
    // The 500 uses one error retry; the 202 that follows has no not-ready retry left, so the get
    // fails with 202.
    server.on("GET", "/repo/suite/vesk3.A.dat", {HttpReply::withStatus(500), HttpReply::withStatus(202)});
    session->errorRetryWaitMs = 1000;
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 202");
    // A 1000 ms wait is still shown in milliseconds.
    EXPECT_THAT(log.at(LogLevel::Warning), ElementsAre("Error syncing " + url + ": 500",
                                                       "Waiting 1000ms before retry after attempts: 1",
                                                       "Giving up after 1 attempts"));
    // The second pause would have been "1s": check the text through a longer not-ready wait.
    session->notReadyRetries = 1;
    // One not-ready retry and no error retries: the 202 waits 1001 ms, logged as "1s", and then
    // the 500 ends the get.
    session->errorRetries = 0;
    server.on("GET", "/repo/suite/vesk3.A.dat", {HttpReply::withStatus(202), HttpReply::withStatus(500)});
    log.clear();
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 500");
    EXPECT_EQ(log.at(LogLevel::Warning).at(0), "Waiting 1s before retry after attempts: 1");
}

TEST_F(HttpGetTest, NotModifiedLinksTheCachedCopyOnlyWhenTheTimesAgree)
{
    const std::filesystem::path cached = dir.writeFile("cached.dat", "cached");
    struct Case
    {
        std::string name;
        milliseconds offset;    // cached copy's time relative to the server's Last-Modified
        bool sendLastModified;
        std::string warning;    // empty: linked at the first request
    };
    // Offsets of +400 ms and -999 ms count as agreeing with the header's time and +1500 ms does
    // not; a 304 without Last-Modified cannot be checked at all.
    const std::vector<Case> cases{
        {"close", milliseconds(400), true, ""},
        {"close-before", milliseconds(-999), true, ""},
        {"far", milliseconds(1500), true,
         "discarding cached file: cached modtime 2024-05-01 12:00:01Z != server modtime 2024-05-01 12:00:00Z"},
        {"missing", milliseconds(0), false, "discarding cached file: server did not include Last-Modified header"},
    };
    for (const auto& c : cases)
    {
        log.clear();
        server.clearRequests();
        HttpReply notModified = HttpReply::withStatus(304);
        if (c.sendLastModified)
        {
            notModified.headers = {{"Last-Modified", kStampHeader}};
        }
        // The 304 answers the conditional request; "fresh" is served only if the cached copy is
        // discarded and the file is fetched again.
        server.on("GET", "/repo/suite/vesk3.A.dat", {notModified, HttpReply::ok("fresh")});
        const TimePoint cachedTime = kStamp + c.offset;
        tarvlib::filesystem::SetModifiedTime(cached, cachedTime);

        const std::uint64_t size = Get(262144, false, cached, cachedTime);

        const auto requests = server.requests();
        // Passing a cached path and time makes the first request conditional.
        EXPECT_TRUE(requests.at(0).header("If-Modified-Since").has_value()) << c.name;
        if (c.warning.empty())
        {
            EXPECT_EQ(size, 0u) << c.name;
            EXPECT_EQ(requests.size(), 1u) << c.name;
            // The download is the cached file itself, and the size is 0 because no body was
            // transferred.
            EXPECT_TRUE(std::filesystem::equivalent(download, cached)) << c.name;
            EXPECT_TRUE(log.contains(LogLevel::Info, "GET " + url + ": 304 (not modified since 2024-05-01 12:00:00Z)"));
        }
        else
        {
            EXPECT_EQ(size, 5u) << c.name;
            ASSERT_EQ(requests.size(), 2u) << c.name;
            // The retry after discarding the cached copy is unconditional.
            EXPECT_FALSE(requests.at(1).header("If-Modified-Since").has_value()) << c.name;
            EXPECT_TRUE(log.contains(LogLevel::Warning, "GET " + url + ": " + c.warning)) << c.name;
            EXPECT_EQ(TestSupport::ReadBinaryFile(cached), "cached") << c.name;
            EXPECT_EQ(TestSupport::ReadBinaryFile(download), "fresh") << c.name;
        }
        // Removes the link or the fresh copy, so the next case starts without a download file.
        std::filesystem::remove(download);
    }
}

TEST_F(HttpGetTest, VerificationAuthorityIsSentOnlyToUpdateCaches)
{
    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::ok("x"));
    // The header is sent only once session->updateCache is set and an authority is passed, so only
    // the second of the three requests carries it.
    Get(10, false, std::nullopt, {}, "suite/vesk3.S.dat");
    session->updateCache = true;
    Get(10, false, std::nullopt, {}, "suite/vesk3.S.dat");
    Get(10, false, std::nullopt, {}, std::nullopt);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].header("X-Verification-Authority"));
    EXPECT_EQ(requests[1].header("X-Verification-Authority"), "suite/vesk3.S.dat");
    EXPECT_FALSE(requests[2].header("X-Verification-Authority"));
}

TEST_F(HttpGetTest, HostileAnswersAreFailedAttemptsAndNeverPassTheLimit)
{
    session->errorRetries = 1;
    // The header claims 10000000 bytes for a 100-byte body, and that claim alone exceeds the
    // limit.
    HttpReply lyingLength = HttpReply::ok(std::string(100, 'l'), {{"Content-Length", "10000000"}});
    lyingLength.contentLength = false;
    HttpReply chunked = HttpReply::ok(std::string(300000, 'c'));
    chunked.chunked = true;
    HttpReply endless = HttpReply::ok(std::string(300000, 'e'));
    // The stall point, 270000 bytes, lies past the 262144-byte limit but before the end of the
    // body.
    endless.stallAfterBytes = 270000; // would hang here if the transfer went on past the limit
    struct Case
    {
        std::string name;
        HttpReply reply;
        std::uint64_t max;
        bool exact;
        std::string attemptError;
    };
    // Each failed attempt received a 200, so the final error ends in ": 200". With max 6 and exact
    // set, 5 bytes is a mismatch and 7 is too big, and any byte is too big for a limit of 0.
    const std::vector<Case> cases{
        {"oversized", HttpReply::ok(std::string(262145, 'o')), 262144, false, "Cannot sync " + url + ": too big"},
        {"chunked", chunked, 262144, false, "Cannot sync " + url + ": too big"},
        {"endless", endless, 262144, false, "Cannot sync " + url + ": too big"},
        {"lying-length", lyingLength, 262144, false, "Cannot sync " + url + ": too big"},
        {"short-package", HttpReply::ok("12345"), 6, true, "Size mismatch: Content-Length 5 != expected size 6"},
        {"long-package", HttpReply::ok("1234567"), 6, true, "Cannot sync " + url + ": too big"},
        {"nonempty-for-empty", HttpReply::ok("1"), 0, true, "Cannot sync " + url + ": too big"},
    };
    for (const auto& c : cases)
    {
        log.clear();
        server.clearRequests();
        server.on("GET", "/repo/suite/vesk3.A.dat", c.reply);
        EXPECT_EQ(GetError(c.max, c.exact), "Error syncing " + url + ": 200") << c.name;
        // errorRetries of 1 gives two attempts per case.
        EXPECT_EQ(server.requestCount(), 2u) << c.name;
        EXPECT_TRUE(log.contains(LogLevel::Warning, "Error syncing " + url + ": caught exception: " + c.attemptError))
            << c.name;
        // The file never grows past the limit; the floor of 5 leaves room for small bodies such as
        // the 1-byte one against a limit of 0.
        EXPECT_LE(std::filesystem::file_size(download), std::max<std::uint64_t>(c.max, 5)) << c.name;
    }

    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::ok("123456"));
    // Bodies of exactly the demanded size pass, including an empty one.
    EXPECT_EQ(Get(6, true), 6u);
    server.on("GET", "/repo/suite/vesk3.A.dat", HttpReply::ok(""));
    EXPECT_EQ(Get(0, true), 0u);
}

TEST_F(HttpGetTest, MeasuredDownloadsRememberTheBytesOfTheAttemptThatSucceeded)
{
    // Produces the hex digest, the form the PackageMetadata expected below holds.
    const auto sha256 = [](const std::string& bytes) {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(bytes);
        return digest.hexDigest(tarvlib::crypto::Sha256);
    };
    int reads = 0;
    PackageDigestCache digests;
    // Measure calls this lambda, counted in reads, only when it has nothing recorded for the file
    // as it now is; "read back" marks results that came from the lambda.
    const auto measured = [&] {
        return digests.Measure(download, [&] {
            ++reads;
            return PackageMetadata{std::filesystem::file_size(download), "read back"};
        });
    };
    std::string large;
    for (std::size_t i = 0; i < 1500000; ++i) // several times the hashing thread's buffers
    {
        large.push_back(static_cast<char>(i % 253));
    }
    // large, at 1500000 bytes, fits under this limit, while the limit + 1 body does not.
    const std::uint64_t limit = 2000000;
    // Earlier attempts write other bytes into the same file: an error page, a body past the limit.
    const std::vector<std::pair<std::string, std::vector<HttpReply>>> cases{
        {"empty", {HttpReply::ok("")}},
        {"small", {HttpReply::ok("package")}},
        {"large", {HttpReply::ok(large)}},
        {"after failed attempts",
         {HttpReply::withStatus(500, "server error page"), HttpReply::ok(std::string(limit + 1, 'x')),
          HttpReply::ok(large)}},
    };
    for (const auto& [name, replies] : cases)
    {
        server.on("GET", "/repo/suite/vesk3.A.dat", replies);
        const std::string body = replies.back().body;
        reads = 0;
        // Passing digests makes the download itself record the final body's size and SHA-256.
        EXPECT_EQ(HttpGetWithRetry(*session, url, limit, false, download, std::nullopt, {}, std::nullopt, &digests),
                  body.size())
            << name;
        EXPECT_EQ(measured(), (PackageMetadata{body.size(), sha256(body)})) << name;
        // The recorded values match the last reply alone, and Measure needed no read of the file.
        EXPECT_EQ(reads, 0) << name;
    }

    // A file changed after its download is read again.
    std::ofstream(download, std::ios::app) << "appended";
    // Appending changed the file, so Measure falls back to the lambda once.
    EXPECT_EQ(measured().sha256, "read back");
    EXPECT_EQ(reads, 1);
}

TEST_F(HttpGetTest, StalledTransfersEndAtTheOverallTimeout)
{
    // Both timeouts are far below the 30-second stall, so the attempt ends with status 0 and is
    // not retried.
    session->connection->settings.SetTimeouts(5000, 500);
    HttpReply stall = HttpReply::ok("late");
    stall.stallBeforeSeconds = 30;
    server.on("GET", "/repo/suite/vesk3.A.dat", stall);
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 0");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "we will not retry this url"));
}

TEST_F(HttpGetTest, UrlsOutsideTheConnectionAreInternalErrors)
{
    const std::string other = "https://127.0.0.2:1/repository/x";
    EXPECT_EQ(ErrorText([&] { HttpGetWithRetry(*session, "https://1", 10, false, download, {}, {}, {}); }),
              "Error syncing https://1: 0");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "get_url_relative_to() called with url shorter than base"));
    EXPECT_EQ(ErrorText([&] { HttpGetWithRetry(*session, other, 10, false, download, {}, {}, {}); }),
              "Error syncing " + other + ": 0");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "get_url_relative_to() called with unrelated URLs"));
    // Without any connection, the get fails the same way.
    session->connection.reset();
    EXPECT_EQ(GetError(), "Error syncing " + url + ": 0");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Error: no http connection: cannot make new HTTP request"));
    // None of the three attempts reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpPeersTest, NginxAnswersTheConditionalRequestOverHttp2)
{
    TestSupport::NginxServer nginx({TestSupport::TestPki::shared().serverChainPath(),
                                    TestSupport::TestPki::shared().serverKeyPath(), "", true});
    TestSupport::TempDir dir{"http-get"};
    // Served from nginx's document root with kStamp as its modification time, so nginx sends
    // kStampHeader as Last-Modified.
    const std::filesystem::path served = std::filesystem::path(nginx.docroot()) / "repo/supplement/vesk3.S.dat";
    std::filesystem::create_directories(served.parent_path());
    TestSupport::WriteBinaryFile(served, std::string(5000, 's'));
    tarvlib::filesystem::SetModifiedTime(served, kStamp);
    auto session = Vesk3Test::ConnectedSession(nginx.baseUrl() + "/repo");
    const std::string url = nginx.baseUrl() + "/repo/supplement/vesk3.S.dat";

    // The first fetch is unconditional and writes all 5000 bytes to stored.dat.
    EXPECT_EQ(SyncFile(*session, url, 262144, false, dir / "stored.dat", std::nullopt, std::nullopt), 5000u);
    // With stored.dat as the cached copy the request is conditional; nginx answers 304 and
    // again.tmp becomes the same file as stored.dat, with size 0.
    EXPECT_EQ(SyncFile(*session, url, 262144, false, dir / "again.tmp", dir.path() / "stored.dat", std::nullopt), 0u);
    EXPECT_TRUE(std::filesystem::equivalent(dir / "again.tmp", dir / "stored.dat"));
    // Each access line records protocol, status and If-Modified-Since, with "-" when the header is
    // absent.
    EXPECT_THAT(nginx.accessLines(2),
                ElementsAre("GET /repo/supplement/vesk3.S.dat HTTP/2.0 200 HTTP/2.0 ims=-",
                            "GET /repo/supplement/vesk3.S.dat HTTP/2.0 304 HTTP/2.0 ims=" + kStampHeader));
    // 5000 bytes against a limit of 4999 fails with the 200 status.
    EXPECT_EQ(ErrorText([&] { SyncFile(*session, url, 4999, false, dir / "small.tmp", std::nullopt, std::nullopt); }),
              "Error syncing " + url + ": 200");
}

TEST(HttpPeersTest, DownloadsPassThroughAProxyWithBasicAuth)
{
    TestSupport::HttpsTestServer server;
    server.on("GET", "/repo/package/p.zip", HttpReply::ok("package"));
    TestSupport::TinyproxyServer proxy({"syncuser", "sync.pass-1"});
    TestSupport::TempDir dir{"http-get"};
    auto session = Vesk3Test::ConnectedSession(server.url("/repo"));
    const std::string url = server.url("/repo/package/p.zip");
    session->proxy = proxy.url();
    session->proxyUser = "syncuser";
    // With the wrong password the proxy refuses, so the request never reaches the server.
    session->proxyPassword = "wrong";
    // A new connection is built after the proxy settings change and is given the test CA again, as
    // ConnectedSession did for the first one.
    session->connection = std::make_unique<SessionConnection>(*session, server.url("/repo"));
    session->connection->settings.options->systemCaBundles = {TestSupport::TestPki::shared().caPath()};
    EXPECT_THAT(ErrorText([&] { SyncFile(*session, url, 7, true, dir / "p.zip", std::nullopt, std::nullopt); }),
                HasSubstr("Error syncing " + url));
    EXPECT_EQ(server.requestCount(), 0u);

    session->proxyPassword = "sync.pass-1";
    session->connection = std::make_unique<SessionConnection>(*session, server.url("/repo"));
    session->connection->settings.options->systemCaBundles = {TestSupport::TestPki::shared().caPath()};
    // Demands exactly 7 bytes, the length of "package".
    EXPECT_EQ(SyncFile(*session, url, 7, true, dir / "p.zip", std::nullopt, std::nullopt), 7u);
    // The proxy saw a CONNECT to the server's port, so the HTTPS traffic was tunnelled through it.
    EXPECT_THAT(proxy.requestLines(), testing::Contains("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1"));
}
