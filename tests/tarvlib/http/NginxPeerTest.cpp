/*
 * Runs a conditional download against an nginx server, whose TLS listener answers over HTTP/2 with
 * lower-case header names. The served file's modification time is set first, so the first GET
 * returns 200 with that time in last-modified. A second GET sending that same time gets 304, and a
 * third sending one second earlier gets 200 again. The server's access log then confirms each
 * status and the If-Modified-Since value it received.
 */
#include "tarvlib/file/ModifiedTime.h"
#include "tarvlib/http/HttpConnection.h"
#include "tarvlib/http/HttpRequest.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace tarvlib::http;
using namespace std::chrono;
using TestSupport::TestPki;

// nginx speaks HTTP/2 on its TLS listener, so every response header name arrives in lower case:
// the conditional download must still see Last-Modified.
TEST(NginxPeer, ConditionalDownloadOverHttp2)
{
    TestSupport::NginxServer nginx({TestPki::shared().serverChainPath(), TestPki::shared().serverKeyPath(), "", true});
    TestSupport::TempDir dir;
    const std::filesystem::path served = std::filesystem::path(nginx.docroot()) / "repo/pkg.zip";
    std::filesystem::create_directories(served.parent_path());
    {
        // The inner scope closes the stream, so the file is flushed before its time is set; a
        // write landing later could change that time.
        std::ofstream(served) << std::string(70000, 'z');
    }
    const system_clock::time_point stamp{seconds(1600000000)};
    // This time is what the server reports as last-modified.
    tarvlib::filesystem::SetModifiedTime(served, stamp);

    ConnectionSettings settings("tarvlib-test", {}, true);
    settings.SetCaPath(TestPki::shared().caPath());
    HttpConnection connection(settings, nginx.baseUrl() + "/repo/");

    HttpRequest first(connection, "GET", "pkg.zip");
    first.SetDownloadFile(dir / "pkg.zip");
    ASSERT_EQ(first.Perform(), 200);
    EXPECT_THAT(first.Response().headerBlock, ::testing::HasSubstr("last-modified: "));
    EXPECT_EQ(first.GetLastModified(), stamp);
    EXPECT_EQ(std::filesystem::file_size(dir / "pkg.zip"), 70000U);
    EXPECT_EQ(first.BodyBytes(), 70000U);

    HttpRequest second(connection, "GET", "pkg.zip");
    // The parsed value from the first response is sent back unchanged, so the server finds the
    // file unmodified.
    second.SetIfModifiedSince(*first.GetLastModified());
    second.SetDownloadFile(dir / "again.zip");
    EXPECT_EQ(second.Perform(), 304);
    EXPECT_EQ(second.GetLastModified(), stamp);

    HttpRequest older(connection, "GET", "pkg.zip");
    // One second before the file's time counts as modified, so the body is sent again.
    older.SetIfModifiedSince(stamp - seconds(1));
    older.SetDownloadFile(dir / "older.zip");
    EXPECT_EQ(older.Perform(), 200);

    // The last three access-log lines; "ims=-" shows that no If-Modified-Since header was sent on
    // the first request.
    EXPECT_THAT(nginx.accessLines(3),
        ::testing::ElementsAre("GET /repo/pkg.zip HTTP/2.0 200 HTTP/2.0 ims=-",
            "GET /repo/pkg.zip HTTP/2.0 304 HTTP/2.0 ims=Sun, 13 Sep 2020 12:26:40 GMT",
            "GET /repo/pkg.zip HTTP/2.0 200 HTTP/2.0 ims=Sun, 13 Sep 2020 12:26:39 GMT"));
}
