#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
    struct NginxOptions
    {
        // PEM files of the TLS listener: certificate chain (leaf first) and key.
        std::string certChainFile;
        std::string keyFile;
        // Folder served as the document root; empty: a fresh one inside the server's folder.
        std::string docroot;
        // http2 on the TLS listener, as the real servers have it.
        bool http2 = true;
    };

    // Debian's nginx serving static files over HTTPS on 127.0.0.1, on a free port, as the current
    // user, with its configuration, pid, logs and temporary folders in a temporary directory.
    // Started by the constructor, stopped by stop() or the destructor. Usable from benchmarks too
    // (no GoogleTest inside).
    class NginxServer
    {
    public:
        explicit NginxServer(NginxOptions options);
        ~NginxServer();
        NginxServer(const NginxServer&) = delete;
        NginxServer& operator=(const NginxServer&) = delete;

        int port() const { return port_; }
        // "https://127.0.0.1:PORT" (or the given host name in place of the address).
        std::string baseUrl(const std::string& host = "127.0.0.1") const;
        const std::string& docroot() const { return docroot_; }

        // Access log lines, one per request: "<request line> <status> <protocol> ims=<If-Modified-Since>".
        // nginx writes a request's line only after its response has gone out, so a client can
        // look before the line of its last request is there: with atLeast, waits up to 10 s for
        // that many lines.
        std::vector<std::string> accessLines(std::size_t atLeast = 0) const;
        std::string errorLog() const;
        void stop();

    private:
        bool start(int port);

        NginxOptions options_;
        TempDir dir_{"nginx"};
        std::string docroot_;
        int port_ = 0;
        std::unique_ptr<BackgroundProcess> process_;
    };
} // namespace TestSupport
