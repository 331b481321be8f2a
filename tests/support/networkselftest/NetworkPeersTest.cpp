// The network peers other tests rely on, checked with curl as an independent client: each
// misbehaviour must really reach the client as the fault it stands for.
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

using namespace TestSupport;
using ::testing::HasSubstr;

namespace
{
    // Outcome of one curl run, kept so a test can check the transport fault (exit code) or the
    // bytes received (output).
    struct CurlResult
    {
        // Stays -1 when curl did not exit normally, for example when it was killed by a signal.
        int exitCode = -1;
        std::string output; // with -i: status line, headers and body
    };

    // Runs curl through the shell and collects its stdout until EOF, so `arguments` may carry
    // quoted shell words such as -H 'X-Token: t1'.
    CurlResult curl(const std::string& arguments)
    {
        // -sS hides the progress meter, stderr is thrown away so output holds only what the server
        // sent, and --max-time 10 keeps a hung peer from blocking the suite; a later --max-time in
        // `arguments` overrides it, since curl uses the last one given.
        const std::string command = "/usr/bin/curl -sS --max-time 10 " + arguments + " 2>/dev/null";
        CurlResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        // Reads in 4096-byte chunks until fread returns 0 at end of stream; binary bodies are kept
        // intact because append takes an explicit length.
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        {
            result.output.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        // pclose gives a wait status, not an exit code: WEXITSTATUS is taken only after a normal
        // exit, so curl's own codes (18, 28, 52, 60) reach the tests unchanged.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
} // namespace

TEST(HttpTestServer, ScriptedSequenceVerbatimHeadersAndRecordedRequests)
{
    HttpTestServer server;
    // The first POST gets the 503; every later POST gets the 200, because the last scripted reply
    // repeats.
    server.on("POST", "/api", {HttpReply::withStatus(503, "busy"),
                               HttpReply::ok("done", {{"set-cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"x-lower", "v"}})});

    // The query string must appear in the recorded target but not in the recorded path.
    const auto first = curl("-i -d 'one' -H 'X-Token: t1' " + server.url("/api?x=1"));
    const auto second = curl("-i -d 'two' " + server.url("/api"));
    // -X POST without -d sends a POST with no body; it is the third request, so it checks that the
    // last reply repeats.
    const auto third = curl("-i -X POST " + server.url("/api"));

    EXPECT_THAT(first.output, HasSubstr("HTTP/1.1 503 Service Unavailable"));
    EXPECT_THAT(second.output, HasSubstr("HTTP/1.1 200 OK"));
    // Header names must reach the client verbatim: lower and mixed case and both set-cookie lines,
    // in the order given.
    EXPECT_THAT(second.output, HasSubstr("set-cookie: a=1\r\nSet-Cookie: b=2\r\nx-lower: v\r\n"));
    EXPECT_THAT(third.output, HasSubstr("done")); // the last reply repeats
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/api?x=1");
    EXPECT_EQ(requests[0].path, "/api");
    EXPECT_EQ(requests[0].body, "one");
    // The lookup uses a lower-case name for a header that was sent as "X-Token", so header() must
    // match names case-insensitively.
    EXPECT_EQ(requests[0].header("x-token"), "t1");
    EXPECT_EQ(requests[1].body, "two");
    EXPECT_FALSE(requests[0].tls);
    // After clearRequests() the recorded list starts again from zero.
    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpTestServer, MisbehavioursReachTheClientAsFaults)
{
    HttpTestServer server;
    HttpReply truncated = HttpReply::ok(std::string(1000, 'x'));
    // Only part of the 1000-byte body is sent before the connection closes, so curl sees a short
    // transfer rather than an error status.
    truncated.truncateAfter = 10;
    HttpReply dropped;
    dropped.drop = true;
    HttpReply stalled = HttpReply::ok("late");
    // The 30-second stall is far longer than the 0.5-second --max-time below, so curl must time
    // out before any reply arrives.
    stalled.stallBeforeSeconds = 30;
    HttpReply stalledBody = HttpReply::ok(std::string(100, 'y'));
    // Five body bytes are sent and then the server stalls, so the client receives a partial body
    // and then times out.
    stalledBody.stallAfterBytes = 5;
    server.on("GET", "/truncated", truncated);
    server.on("GET", "/dropped", dropped);
    server.on("GET", "/stalled", stalled);
    server.on("GET", "/stalled-body", stalledBody);

    EXPECT_EQ(curl(server.url("/truncated")).exitCode, 18); // CURLE_PARTIAL_FILE
    EXPECT_EQ(curl(server.url("/dropped")).exitCode, 52);   // CURLE_GOT_NOTHING
    EXPECT_EQ(curl("--max-time 0.5 " + server.url("/stalled")).exitCode, 28); // CURLE_OPERATION_TIMEDOUT
    const auto partial = curl("--max-time 0.5 " + server.url("/stalled-body"));
    EXPECT_EQ(partial.exitCode, 28);
    // Exactly the five bytes sent before the stall must reach the client, no more.
    EXPECT_EQ(partial.output, "yyyyy");
}

TEST(HttpTestServer, ServesADirectoryWithRangesAndNothingOutsideIt)
{
    TempDir dir;
    dir.writeFile("www/sub/file.bin", "0123456789");
    dir.writeFile("secret", "outside");
    HttpTestServer server;
    // Only www/ is served, and "secret" sits beside it, so reaching it would mean the request
    // escaped the served folder.
    server.serveDirectory(dir / "www");

    EXPECT_EQ(curl(server.url("/sub/file.bin")).output, "0123456789");
    // -r 3-5 asks for bytes 3 to 5 inclusive of the 10-byte file "0123456789", so the body is
    // "345" and the range header reads 3-5/10.
    const auto range = curl("-i -r 3-5 " + server.url("/sub/file.bin"));
    EXPECT_THAT(range.output, HasSubstr("206 Partial Content"));
    EXPECT_THAT(range.output, HasSubstr("Content-Range: bytes 3-5/10"));
    EXPECT_THAT(range.output, ::testing::EndsWith("\r\n\r\n345"));
    // --path-as-is stops curl from collapsing "/../", so the server itself has to refuse the
    // escape with a 404.
    EXPECT_THAT(curl("-i --path-as-is " + server.url("/../secret")).output, HasSubstr("404"));
}

TEST(HttpsTestServer, ServesTheTestPkiChainAndChecksClientCertificates)
{
    const auto& pki = TestPki::shared();
    HttpsTestServer server;
    server.on("GET", "/", HttpReply::ok("secure"));
    EXPECT_EQ(curl("--cacert " + pki.caPath() + " " + server.url("/", "localhost")).output, "secure");
    // With a root that did not issue the server chain, verification has to fail; 60 is curl's code
    // for a peer certificate that could not be verified.
    EXPECT_EQ(curl("--cacert " + pki.path("other-root.crt") + " " + server.url("/")).exitCode, 60);
    // Only the successful request is counted, so a failed TLS handshake records nothing.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(server.requests()[0].tls);

    // Passing the CA as the third file makes the server check client certificates against it.
    HttpsTestServer mutual(TlsServerFiles{pki.serverChainPath(), pki.serverKeyPath(), pki.caPath()});
    mutual.on("GET", "/", HttpReply::ok("mutual"));
    const auto client = pki.credential("client");
    TempDir dir;
    // The client certificate is followed by the RSA intermediate, so the server can build a chain
    // from the leaf to the CA.
    const auto clientChain = dir.writeFile("client-chain.pem", client.certPem() + readWholeFile(pki.path("inter-rsa.crt")));
    // Without --cert the mutual server must refuse the connection.
    EXPECT_NE(curl("--cacert " + pki.caPath() + " " + mutual.url("/")).exitCode, 0);
    EXPECT_EQ(curl("--cacert " + pki.caPath() + " --cert " + clientChain + " --key " + client.keyPath + " " +
                   mutual.url("/"))
                  .output,
              "mutual");
    ASSERT_EQ(mutual.requestCount(), 1u);
    EXPECT_FALSE(mutual.requests()[0].clientSubject.empty());
}

TEST(TinyproxyServer, BasicAuthAndConnectToATestPort)
{
    HttpsTestServer target;
    target.on("GET", "/", HttpReply::ok("through"));
    // The proxy requires the user "alice" with the password "s3cret".
    TinyproxyServer proxy(TinyproxyOptions{"alice", "s3cret"});
    const std::string trust = "--cacert " + TestPki::shared().caPath() + " ";

    // Proxying an HTTPS URL makes curl open a CONNECT tunnel; the target's TLS is still checked
    // against the test CA.
    const auto authorised = curl(trust + "-x http://alice:s3cret@" + proxy.hostAndPort() + " " + target.url("/"));
    const auto refused = curl("-i " + trust + "-x http://alice:wrong@" + proxy.hostAndPort() + " " + target.url("/"));
    // A plain-HTTP request with wrong credentials must be refused as well, so the refusal is
    // checked without depending on any target answering.
    const auto plainRefused = curl("-i -x http://alice:wrong@" + proxy.hostAndPort() + " http://127.0.0.1:1/");
    const auto anonymous = curl("-i " + trust + "-x " + proxy.url() + " " + target.url("/"));

    EXPECT_EQ(authorised.output, "through") << proxy.log();
    // tinyproxy 1.11 answers 407 without credentials but 401 to wrong ones.
    EXPECT_THAT(refused.output, HasSubstr(" 401 "));
    EXPECT_THAT(plainRefused.output, HasSubstr(" 401 "));
    EXPECT_THAT(anonymous.output, HasSubstr(" 407 "));
    // Of the three requests aimed at the HTTPS target, only the authorised one may get through.
    EXPECT_EQ(target.requestCount(), 1u);
    // The proxy's log must show the tunnel to the target's own loopback port.
    EXPECT_THAT(proxy.requestLines(), ::testing::Contains("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1"));
}

TEST(TinyproxyServer, ForwardsPlainHttpWithoutAuth)
{
    HttpTestServer target;
    target.on("GET", "/plain", HttpReply::ok("forwarded"));
    TinyproxyServer proxy;
    EXPECT_EQ(curl("-x " + proxy.url() + " " + target.url("/plain")).output, "forwarded");
    ASSERT_EQ(target.requestCount(), 1u);
    // A Via header naming tinyproxy shows that the request passed through the proxy rather than
    // going straight to the target.
    EXPECT_THAT(target.requests()[0].header("Via").value_or(""), HasSubstr("tinyproxy"));
}
