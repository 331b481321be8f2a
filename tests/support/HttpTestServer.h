#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
    using HeaderList = std::vector<std::pair<std::string, std::string>>;

    // One scripted answer. Headers are sent verbatim and in order (lower-case names and repeated
    // headers such as several Set-Cookie lines are possible); Content-Length is added unless
    // the headers carry one or `contentLength` is false.
    struct HttpReply
    {
        int status = 200;
        std::string reason;          // "" = the standard reason phrase
        HeaderList headers;
        std::string body;
        std::string bodyFile;        // when set, the body is this file's content
        bool contentLength = true;
        bool chunked = false;        // Transfer-Encoding: chunked instead of Content-Length
        double stallBeforeSeconds = 0; // wait before sending anything (time-outs)
        // Send this many body bytes, then wait `stallSeconds` before the rest (low-speed and
        // whole-transfer time-outs).
        std::optional<std::size_t> stallAfterBytes;
        double stallSeconds = 3600;
        // Announce the whole body but send only this many bytes, then close (truncation).
        std::optional<std::size_t> truncateAfter;
        bool drop = false;           // close the connection without any answer
        // A body that never ends: filler bytes without Content-Length (unless the headers carry
        // one), or in chunks when `chunked`. After this many bytes the server holds the
        // connection open for `stallSeconds`; the guard only keeps a client that stores
        // everything from taking all of the test machine's memory.
        std::optional<std::size_t> endlessGuardBytes;

        static HttpReply ok(std::string body, HeaderList headers = {})
        {
            HttpReply reply;
            reply.body = std::move(body);
            reply.headers = std::move(headers);
            return reply;
        }
        static HttpReply endless(std::size_t guardBytes = std::size_t{ 512 } << 20, HeaderList headers = {})
        {
            HttpReply reply;
            reply.headers = std::move(headers);
            reply.contentLength = false;
            reply.endlessGuardBytes = guardBytes;
            return reply;
        }
        static HttpReply withStatus(int status, std::string body = {})
        {
            HttpReply reply;
            reply.status = status;
            reply.body = std::move(body);
            return reply;
        }
    };

    struct RecordedRequest
    {
        std::string method;
        std::string target; // path and query as sent
        std::string path;   // target without the query
        std::string version;
        HeaderList headers; // in the order received
        std::string body;   // decoded from chunked transfer when sent so
        bool tls = false;
        std::string clientSubject; // common name of the client certificate, "" without one

        // First header of that name, compared case-insensitively; nullopt when absent.
        std::optional<std::string> header(const std::string& name) const;
    };

    // TLS material for an HTTPS server: PEM files as the test PKI writes them.
    struct TlsServerFiles
    {
        std::string certChainFile; // leaf first, then intermediates
        std::string keyFile;
        // When set, clients must present a certificate that chains to a CA in this file; the
        // client sends its intermediates (or this file holds them too).
        std::string clientCaFile;
    };

    struct HttpTestServerOptions
    {
        std::optional<TlsServerFiles> tls; // absent = plain HTTP
        std::string bindAddress = "127.0.0.1"; // any 127.x.y.z address works on loopback
    };

    // A loopback HTTP or HTTPS server (/usr/bin/python3 with http.server and ssl) running for
    // the fixture's lifetime on a free port. Without a matching scripted rule it serves GET and
    // HEAD from `serveDirectory` (single byte ranges answered with 206) and 404 otherwise.
    // Every request is recorded, with headers and body, before it is answered.
    class HttpTestServer
    {
    public:
        explicit HttpTestServer(HttpTestServerOptions options = {});
        ~HttpTestServer();
        HttpTestServer(const HttpTestServer&) = delete;
        HttpTestServer& operator=(const HttpTestServer&) = delete;

        int port() const { return port_; }
        bool isTls() const { return options_.tls.has_value(); }
        // "https://127.0.0.1:PORT" (or http, or the given host name in place of the address).
        std::string baseUrl(const std::string& host = "") const;
        std::string url(const std::string& pathAndQuery, const std::string& host = "") const;

        void serveDirectory(const std::string& directory);
        // Scripts the answers to `method` (or any method for "") on `path` (matched with and
        // without the query). Successive requests take successive replies; the last repeats.
        // A later rule for the same method and path replaces the earlier one.
        void on(const std::string& method, const std::string& path, std::vector<HttpReply> replies);
        void on(const std::string& method, const std::string& path, HttpReply reply)
        {
            on(method, path, std::vector<HttpReply>{std::move(reply)});
        }
        void clearRules();

        // Requests received since start (or since the last clearRequests()), in arrival order.
        std::vector<RecordedRequest> requests() const;
        std::size_t requestCount() const { return requests().size(); }
        void clearRequests();
        // Waits until at least `count` requests were recorded; false on time-out.
        bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

        // The server's own log (handshake failures, connection errors), for failure messages.
        std::string serverLog() const;
        void stop();

    private:
        struct Rule
        {
            int id;
            std::string method;
            std::string path;
            std::vector<HttpReply> replies;
        };
        void writeRules() const;

        HttpTestServerOptions options_;
        TempDir stateDir_{"http-test-server"};
        std::string docroot_;
        std::vector<Rule> rules_;
        int nextRuleId_ = 1;
        std::size_t skippedRequests_ = 0;
        int port_ = 0;
        std::unique_ptr<BackgroundProcess> process_;
    };

    // The same server over TLS with the given certificate chain and key.
    class HttpsTestServer : public HttpTestServer
    {
    public:
        // The shared test PKI's "server" chain (root-rsa -> inter-rsa -> server, valid for
        // localhost and 127.0.0.1); clients trust TestPki::shared().caPath().
        HttpsTestServer();
        explicit HttpsTestServer(TlsServerFiles files, std::string bindAddress = "127.0.0.1")
            : HttpTestServer(HttpTestServerOptions{std::move(files), std::move(bindAddress)})
        {
        }
    };
} // namespace TestSupport
