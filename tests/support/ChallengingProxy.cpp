/*
 * Runs the proxy script under python3 with its own temporary state directory and waits for the
 * port file the script writes there. It later reads the request heads stored as files in the heads
 * subdirectory. headLines and requestCount are both built on heads, so each call rereads the
 * directory.
 */
#include "tests/support/ChallengingProxy.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace TestSupport
{
    ChallengingProxy::ChallengingProxy()
    {
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{ "/usr/bin/python3", std::string(TARVEX_TEST_SUPPORT_DIR) + "/challenging_proxy.py",
                                      "--state-dir", stateDir_.str() },
            stateDir_ / "server.log");
        const std::string portFile = stateDir_ / "port";
        // This allows up to 20 s, and it stops early if the process ends. If the constructor
        // throws, process_ is still destroyed, and its destructor stops the child.
        if (!waitUntil(*process_, [&] { return std::filesystem::exists(portFile); }, std::chrono::seconds(20)))
        {
            throw std::runtime_error("challenging proxy did not start: " + readWholeFile(stateDir_ / "server.log"));
        }
        port_ = std::stoi(readWholeFile(portFile));
    }

    ChallengingProxy::~ChallengingProxy()
    {
        process_->stop();
    }

    std::string ChallengingProxy::url() const
    {
        return "http://127.0.0.1:" + std::to_string(port_);
    }

    std::vector<std::string> ChallengingProxy::heads() const
    {
        std::vector<std::string> names;
        std::error_code error;
        // With the error_code overload, a missing heads directory gives an empty list rather than
        // an exception.
        for (const auto& entry : std::filesystem::directory_iterator(stateDir_ / "heads", error))
        {
            if (entry.path().extension() != ".tmp")
            {
                names.push_back(entry.path().string());
            }
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> all;
        for (const auto& name : names)
        {
            all.push_back(readWholeFile(name));
        }
        return all;
    }

    std::vector<std::string> ChallengingProxy::headLines() const
    {
        std::vector<std::string> lines;
        for (const auto& head : heads())
        {
            std::string line;
            // A CR LF pair yields one line because the empty piece between CR and LF is dropped.
            // The blank line ending a head goes the same way, so "Host: a\r\n\r\n" gives just
            // "Host: a". Text after a head's last line end is not returned.
            for (const char c : head)
            {
                if (c == '\r' || c == '\n')
                {
                    if (!line.empty())
                    {
                        lines.push_back(line);
                    }
                    line.clear();
                    continue;
                }
                line.push_back(c);
            }
        }
        return lines;
    }

    std::size_t ChallengingProxy::requestCount() const
    {
        return heads().size();
    }
} // namespace TestSupport
