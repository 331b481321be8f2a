/*
 * Runs tinyproxy as a child on a loopback port with a generated configuration, and finds free
 * loopback ports by binding to port 0. The constructor checks the credentials, then tries up to
 * five freshly picked ports. For each it calls start(), which writes the configuration, launches
 * tinyproxy in the foreground and waits for the port to accept connections. The proxy's log file
 * is read back both for error text and to extract the request lines it received.
 */
#include "tests/support/TinyproxyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace TestSupport
{
    namespace
    {
        const char* const tinyproxy = "/usr/bin/tinyproxy";

        // Requires non-empty text of only letters, digits, '.', '_' or '-': "user-1" passes, "a b"
        // and "" fail.
        bool isPlainWord(const std::string& text)
        {
            if (text.empty())
            {
                return false;
            }
            for (unsigned char c : text)
            {
                if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-'))
                {
                    return false;
                }
            }
            return true;
        }

        bool acceptsConnections(int port)
        {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
            {
                return false;
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(fd);
            return connected;
        }
    } // namespace

    // Binding to port 0 lets the kernel choose a port, and getsockname reads the choice back. The
    // socket is closed before returning, so the port is free at that moment but not reserved.
    int pickFreeLoopbackPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            // errno is saved first because close could overwrite it.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "bind to a free loopback port");
        }
        ::close(fd);
        return ntohs(address.sin_port);
    }

    TinyproxyServer::TinyproxyServer(TinyproxyOptions options) : options_(std::move(options))
    {
        // Authentication is on when either field is set. isPlainWord rejects empty text, so a user
        // without a password, or the reverse, throws.
        const bool withAuth = !options_.user.empty() || !options_.password.empty();
        if (withAuth && !(isPlainWord(options_.user) && isPlainWord(options_.password)))
        {
            throw std::invalid_argument("tinyproxy BasicAuth takes only letters, digits and ._- in user and password");
        }
        // The port was free a moment ago; another process may take it first, so retry.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // Each failed attempt stops its own process. After five failures the exception carries
            // the proxy's log file and stderr text.
            if (start(pickFreeLoopbackPort()))
            {
                return;
            }
        }
        throw std::runtime_error("tinyproxy did not start: " + log());
    }

    TinyproxyServer::~TinyproxyServer()
    {
        stop();
    }

    bool TinyproxyServer::start(int port)
    {
        std::ostringstream config;
        config << "Port " << port << "\n"
               << "Listen 127.0.0.1\n"
               << "Timeout 30\n"
               << "LogFile \"" << (dir_ / "tinyproxy.log") << "\"\n"
               << "LogLevel Connect\n"
               << "PidFile \"" << (dir_ / "tinyproxy.pid") << "\"\n"
               << "MaxClients 64\n"
               << "Allow 127.0.0.1\n";
        // Only the user is tested here; the constructor already ensured the password is set
        // whenever the user is.
        if (!options_.user.empty())
        {
            config << "BasicAuth " << options_.user << " " << options_.password << "\n";
        }
        dir_.writeFile("tinyproxy.conf", config.str());
        // "-d" keeps tinyproxy in the foreground, so the process that BackgroundProcess started is
        // the proxy itself. Its stderr goes to tinyproxy.stderr for log().
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{tinyproxy, "-d", "-c", dir_ / "tinyproxy.conf"}, dir_ / "tinyproxy.stderr");
        // Both checks are needed. The port can accept connections because another process took it,
        // while this tinyproxy failed to bind and exited, so the process must also still be
        // running.
        if (waitUntil(*process_, [&] { return acceptsConnections(port); }, std::chrono::seconds(10)) &&
            process_->running())
        {
            // port_ is set only on success, so port(), url() and hostAndPort() show 0 until the
            // proxy is up.
            port_ = port;
            return true;
        }
        // Stops the failed attempt's process before the next port is tried.
        process_->stop();
        return false;
    }

    void TinyproxyServer::stop()
    {
        // process_ stays null only when no start was attempted.
        if (process_)
        {
            process_->stop();
        }
    }

    std::string TinyproxyServer::url() const
    {
        return "http://" + hostAndPort();
    }

    std::string TinyproxyServer::hostAndPort() const
    {
        return "127.0.0.1:" + std::to_string(port_);
    }

    std::vector<std::string> TinyproxyServer::requestLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readWholeFile(dir_ / "tinyproxy.log"));
        std::string line;
        while (std::getline(in, line))
        {
            const auto at = line.find("]: Request (file descriptor ");
            if (at == std::string::npos)
            {
                continue;
            }
            // "): " is searched from the marker on, and text + 3 skips exactly the parenthesis,
            // colon and space.
            const auto text = line.find("): ", at);
            if (text != std::string::npos)
            {
                lines.push_back(line.substr(text + 3));
            }
        }
        return lines;
    }

    std::string TinyproxyServer::log() const
    {
        // The log file comes first, then the process's stderr, joined with no separator.
        return readWholeFile(dir_ / "tinyproxy.log") + readWholeFile(dir_ / "tinyproxy.stderr");
    }
} // namespace TestSupport
