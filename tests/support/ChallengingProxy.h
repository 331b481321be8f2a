#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
    // A loopback HTTP proxy that admits nobody (/usr/bin/python3, challenging_proxy.py): every
    // request, CONNECT included, gets 407 with a Digest challenge, so a client that has
    // credentials sends them in a Digest answer. Each request head is recorded as received,
    // line by line and not parsed, so that lines a client should never have sent show too.
    class ChallengingProxy
    {
    public:
        ChallengingProxy();
        ~ChallengingProxy();
        ChallengingProxy(const ChallengingProxy&) = delete;
        ChallengingProxy& operator=(const ChallengingProxy&) = delete;

        int port() const { return port_; }
        // "http://127.0.0.1:PORT".
        std::string url() const;

        // Every line of every request head received so far, in order, without its line end
        // (a lone CR or LF inside a line splits it, as a server reading lines would).
        std::vector<std::string> headLines() const;
        std::size_t requestCount() const;

    private:
        std::vector<std::string> heads() const;

        TempDir stateDir_{ "challenging-proxy" };
        int port_ = 0;
        std::unique_ptr<BackgroundProcess> process_;
    };
} // namespace TestSupport
