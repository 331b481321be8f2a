/*
 * Runs nginx as a child process serving a docroot over TLS on a loopback port. The config, pid
 * file, logs and temp folders all live in its own directory. The constructor prepares the folders
 * and then tries up to five fresh ports. Each try writes nginx.conf, starts nginx in the
 * foreground and treats a non-empty pid file as the sign it is ready. accessLines() and errorLog()
 * read nginx's logs back for assertions.
 */
#include "tests/support/NginxServer.h"

#include "tests/support/TinyproxyServer.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace TestSupport
{
    namespace
    {
        const char* const nginx = "/usr/sbin/nginx";

        // Double quotes keep a path containing spaces as one token in the nginx config.
        std::string quoted(const std::string& path) { return "\"" + path + "\""; }
    } // namespace

    NginxServer::NginxServer(NginxOptions options) : options_(std::move(options))
    {
        // An empty docroot option means a "docroot" folder inside the server's own directory.
        docroot_ = options_.docroot.empty() ? dir_ / "docroot" : options_.docroot;
        std::filesystem::create_directories(docroot_);
        // Created up front so every temp path named in the generated config exists when nginx
        // starts.
        for (const char* folder : {"tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"})
        {
            std::filesystem::create_directories(dir_.path() / folder);
        }
        // The port was free a moment ago; another process may take it first, so retry.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // Each attempt picks a new port. After five failures the constructor throws with the
            // error log attached.
            if (start(pickFreeLoopbackPort()))
            {
                return;
            }
        }
        throw std::runtime_error("nginx did not start: " + errorLog());
    }

    NginxServer::~NginxServer() { stop(); }

    // Returns true and records the port only when nginx came up. On failure the process is
    // stopped, so the caller can retry.
    bool NginxServer::start(int port)
    {
        std::ostringstream config;
        // daemon off and master_process off keep nginx a single foreground process that
        // BackgroundProcess can watch and stop. The log format records the request line, status,
        // protocol and If-Modified-Since header for each request.
        config << "daemon off;\n"
               << "master_process off;\n"
               << "pid " << quoted(dir_ / "nginx.pid") << ";\n"
               << "error_log " << quoted(dir_ / "error.log") << " info;\n"
               << "events { worker_connections 64; }\n"
               << "http {\n"
               << "  log_format plain '$request $status $server_protocol ims=$http_if_modified_since';\n"
               << "  access_log " << quoted(dir_ / "access.log") << " plain;\n"
               << "  client_body_temp_path " << quoted(dir_ / "tmp/body") << ";\n"
               << "  proxy_temp_path " << quoted(dir_ / "tmp/proxy") << ";\n"
               << "  fastcgi_temp_path " << quoted(dir_ / "tmp/fastcgi") << ";\n"
               << "  uwsgi_temp_path " << quoted(dir_ / "tmp/uwsgi") << ";\n"
               << "  scgi_temp_path " << quoted(dir_ / "tmp/scgi") << ";\n"
               << "  default_type application/octet-stream;\n"
               << "  sendfile on;\n"
               << "  server {\n"
               << "    listen 127.0.0.1:" << port << " ssl" << (options_.http2 ? " http2" : "") << ";\n"
               << "    server_name localhost;\n"
               << "    ssl_certificate " << quoted(options_.certChainFile) << ";\n"
               << "    ssl_certificate_key " << quoted(options_.keyFile) << ";\n"
               << "    root " << quoted(docroot_) << ";\n"
               << "  }\n"
               << "}\n";
        dir_.writeFile("nginx.conf", config.str());
        // Removes any pid file left by a failed earlier attempt so it is not mistaken for
        // readiness.
        std::filesystem::remove(dir_.path() / "nginx.pid");
        process_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{nginx, "-p", dir_.str(), "-c", dir_ / "nginx.conf"}, dir_ / "nginx.stderr");
        // nginx writes its pid file once its listening sockets are bound.
        const std::string pidFile = dir_ / "nginx.pid";
        // Also checks running(), which rejects a process that has exited by the time the wait
        // ends.
        if (waitUntil(*process_, [&] { return !readWholeFile(pidFile).empty(); }, std::chrono::seconds(10)) &&
            process_->running())
        {
            port_ = port;
            return true;
        }
        process_->stop();
        return false;
    }

    void NginxServer::stop()
    {
        if (process_)
        {
            process_->stop();
        }
    }

    std::string NginxServer::baseUrl(const std::string& host) const
    {
        return "https://" + host + ":" + std::to_string(port_);
    }

    // Polls access.log every 20 milliseconds until it has at least atLeast lines, for up to 10
    // seconds. On time-out it returns what it has, so callers must check the size; atLeast 0
    // returns at once.
    std::vector<std::string> NginxServer::accessLines(std::size_t atLeast) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            std::vector<std::string> lines;
            std::istringstream in(readWholeFile(dir_ / "access.log"));
            for (std::string line; std::getline(in, line);)
            {
                lines.push_back(line);
            }
            if (lines.size() >= atLeast || std::chrono::steady_clock::now() >= deadline)
            {
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Joins nginx's error.log with its captured stderr, so start-up failures show in either.
    std::string NginxServer::errorLog() const
    {
        return readWholeFile(dir_ / "error.log") + readWholeFile(dir_ / "nginx.stderr");
    }
} // namespace TestSupport
