#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
    struct TinyproxyOptions
    {
        // When both are set, clients must send them (Proxy-Authorization: Basic). tinyproxy 1.11
        // answers 407 to a request without credentials and 401 to wrong ones (CONNECT too). tinyproxy's configuration syntax allows only letters, digits
        // and "._-" in them, which the constructor checks.
        std::string user;
        std::string password;
    };

    // A real forward proxy for the tests: tinyproxy on 127.0.0.1, on a free port, with its own
    // configuration, pid and log files in a temporary directory. Its configuration has no
    // ConnectPort lines, so CONNECT reaches any port (the packaged default allows only 443 and
    // 563). Started by the constructor, stopped by stop() or the destructor.
    class TinyproxyServer
    {
    public:
        explicit TinyproxyServer(TinyproxyOptions options = {});
        ~TinyproxyServer();
        TinyproxyServer(const TinyproxyServer&) = delete;
        TinyproxyServer& operator=(const TinyproxyServer&) = delete;

        int port() const { return port_; }
        // "http://127.0.0.1:PORT" (no credentials in it).
        std::string url() const;
        // "127.0.0.1:PORT".
        std::string hostAndPort() const;

        // Request lines the proxy received, in order, e.g. "CONNECT 127.0.0.1:4433 HTTP/1.1"
        // or "GET http://127.0.0.1:8080/a HTTP/1.1" (requests refused with 407 included).
        std::vector<std::string> requestLines() const;
        std::string log() const;
        void stop();

    private:
        bool start(int port);

        TinyproxyOptions options_;
        TempDir dir_{"tinyproxy"};
        int port_ = 0;
        std::unique_ptr<BackgroundProcess> process_;
    };

    // A TCP port on 127.0.0.1 that was free a moment ago (for servers that cannot bind port 0
    // and report it).
    int pickFreeLoopbackPort();
} // namespace TestSupport
