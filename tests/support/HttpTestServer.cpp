/*
 * Runs a Python HTTP or HTTPS server as a child process and drives it through files in a temporary
 * state directory. The C++ side writes the scripted rules and docroot to rules.json. The server
 * writes its port to a "port" file once it listens and appends each request as one JSON line to
 * requests.jsonl. The constructor writes rules.json before launching, so the server finds a config
 * from its first moment, and every rule change rewrites the whole file. Reading requests re-parses
 * the whole log on each call and hides the first skippedRequests_ entries, so clearing needs no
 * message to the server. Bodies cross the boundary as hex text in both directions.
 */
#include "tests/support/HttpTestServer.h"

#include "tests/support/TestPki.h"

#include <nlohmann/json.hpp>
#include <strings.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport
{
    namespace
    {
        const char* const python = "/usr/bin/python3";

        // Turns each byte into two lower-case hex digits, high nibble first, so binary bodies fit
        // in JSON; for example byte 0x1f becomes "1f". Iterating as unsigned char keeps c >> 4
        // within 0..15 for bytes above 0x7f.
        std::string toHex(const std::string& bytes)
        {
            static const char digits[] = "0123456789abcdef";
            std::string hex;
            hex.reserve(bytes.size() * 2);
            for (unsigned char c : bytes)
            {
                hex.push_back(digits[c >> 4]);
                hex.push_back(digits[c & 0xf]);
            }
            return hex;
        }

        // Reverses toHex two digits at a time, so "41ff" gives 'A' then byte 0xff. A lone trailing
        // digit is dropped because the loop needs i + 1 < size, and std::stoi throws on a pair
        // that is not hex.
        std::string fromHex(const std::string& hex)
        {
            std::string bytes;
            bytes.reserve(hex.size() / 2);
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            {
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            return bytes;
        }

        // Builds the object the server script reads for one reply. Headers go out as an array of
        // [name, value] arrays, not an object, which keeps their order and any repeated names.
        // Optional settings are written only when set, and stall_seconds is added whenever a
        // mid-body stall or an endless body needs it.
        nlohmann::json replyToJson(const HttpReply& reply)
        {
            nlohmann::json headers = nlohmann::json::array();
            for (const auto& [name, value] : reply.headers)
            {
                headers.push_back({name, value});
            }
            nlohmann::json json = {
                {"status", reply.status},       {"reason", reply.reason},
                {"headers", headers},           {"body_hex", toHex(reply.body)},
                {"content_length", reply.contentLength}, {"chunked", reply.chunked},
                {"stall_before", reply.stallBeforeSeconds}, {"drop", reply.drop},
            };
            // An empty bodyFile means the inline body is used, so the key is left out.
            if (!reply.bodyFile.empty())
            {
                json["file"] = reply.bodyFile;
            }
            if (reply.stallAfterBytes)
            {
                json["stall_after_bytes"] = *reply.stallAfterBytes;
                json["stall_seconds"] = reply.stallSeconds;
            }
            if (reply.truncateAfter)
            {
                json["truncate_after"] = *reply.truncateAfter;
            }
            if (reply.endlessGuardBytes)
            {
                json["endless_guard_bytes"] = *reply.endlessGuardBytes;
                json["stall_seconds"] = reply.stallSeconds;
            }
            return json;
        }

        // Writes path + ".tmp" and then renames it over path, so the server never reads a
        // half-written rules.json. Throws std::runtime_error if the write or the rename fails.
        void writeAtomically(const std::string& path, const std::string& content)
        {
            const std::string temporary = path + ".tmp";
            {
                std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
                out << content;
                // The inner block closes the stream before the rename. The flush result is what
                // reveals a failed write here.
                if (!out.flush())
                {
                    throw std::runtime_error("cannot write " + temporary);
                }
            }
            if (std::rename(temporary.c_str(), path.c_str()) != 0)
            {
                throw std::runtime_error("cannot rename " + temporary);
            }
        }
    } // namespace

    // Scans in received order and returns the first name equal under strcasecmp. With repeated
    // headers, later values are only reachable through the headers list.
    std::optional<std::string> RecordedRequest::header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
        {
            if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            {
                return value;
            }
        }
        return std::nullopt;
    }

    // Members are built in declaration order, so stateDir_ already exists when writeRules() runs.
    // The initial, empty rules.json is therefore in place before the server starts.
    HttpTestServer::HttpTestServer(HttpTestServerOptions options) : options_(std::move(options))
    {
        writeRules();
        // The script path comes from the TARVEX_TEST_SUPPORT_DIR macro, and the state directory is
        // the only channel to the server.
        std::vector<std::string> argv{python, std::string(TARVEX_TEST_SUPPORT_DIR) + "/http_test_server.py",
                                      "--state-dir", stateDir_.str(), "--bind", options_.bindAddress};
        if (options_.tls)
        {
            // TLS arguments are passed only when options carry TLS files. --client-ca is added
            // only for a non-empty clientCaFile.
            argv.insert(argv.end(), {"--cert-chain", options_.tls->certChainFile, "--key", options_.tls->keyFile});
            if (!options_.tls->clientCaFile.empty())
            {
                argv.insert(argv.end(), {"--client-ca", options_.tls->clientCaFile});
            }
        }
        // Server output goes to server.log, which serverLog() returns for failure messages.
        process_ = std::make_unique<BackgroundProcess>(argv, stateDir_ / "server.log");
        const std::string portFile = stateDir_ / "port";
        // Waits up to 20 seconds for the port file to appear. Otherwise it throws with the server
        // log attached.
        if (!waitUntil(*process_, [&] { return std::filesystem::exists(portFile); }, std::chrono::seconds(20)))
        {
            throw std::runtime_error("test HTTP server did not start: " + serverLog());
        }
        // std::stoi stops at the first non-digit, so a trailing newline in the port file does no
        // harm.
        port_ = std::stoi(readWholeFile(portFile));
    }

    HttpTestServer::~HttpTestServer()
    {
        stop();
    }

    void HttpTestServer::stop()
    {
        if (process_)
        {
            process_->stop();
        }
    }

    std::string HttpTestServer::baseUrl(const std::string& host) const
    {
        return std::string(isTls() ? "https://" : "http://") + (host.empty() ? options_.bindAddress : host) + ":" +
               std::to_string(port_);
    }

    std::string HttpTestServer::url(const std::string& pathAndQuery, const std::string& host) const
    {
        // A slash is inserted only when pathAndQuery does not start with one: "a?b" becomes base +
        // "/a?b" and "" becomes base + "/".
        return baseUrl(host) + (pathAndQuery.empty() || pathAndQuery[0] != '/' ? "/" : "") + pathAndQuery;
    }

    // Stores the directory and republishes rules.json at once, so the running server picks it up.
    void HttpTestServer::serveDirectory(const std::string& directory)
    {
        docroot_ = directory;
        writeRules();
    }

    void HttpTestServer::on(const std::string& method, const std::string& path, std::vector<HttpReply> replies)
    {
        // Drops any earlier rule with the same method and path, so the new one replaces it. The
        // new rule takes a fresh id from nextRuleId_ that no earlier rule has used.
        std::erase_if(rules_, [&](const Rule& rule) { return rule.method == method && rule.path == path; });
        rules_.push_back(Rule{nextRuleId_++, method, path, std::move(replies)});
        writeRules();
    }

    // Only the scripted rules go; docroot_ is kept and still written out.
    void HttpTestServer::clearRules()
    {
        rules_.clear();
        writeRules();
    }

    void HttpTestServer::writeRules() const
    {
        nlohmann::json rules = nlohmann::json::array();
        for (const auto& rule : rules_)
        {
            nlohmann::json replies = nlohmann::json::array();
            for (const auto& reply : rule.replies)
            {
                replies.push_back(replyToJson(reply));
            }
            rules.push_back({{"id", rule.id}, {"method", rule.method}, {"path", rule.path}, {"replies", replies}});
        }
        nlohmann::json config = {{"rules", rules}};
        // An empty docroot_ is written as JSON null rather than "".
        config["docroot"] = docroot_.empty() ? nlohmann::json(nullptr) : nlohmann::json(docroot_);
        writeAtomically(stateDir_ / "rules.json", config.dump());
    }

    // Re-reads and parses the whole log on every call, then drops the requests already cleared. A
    // malformed complete line makes nlohmann::json::parse throw.
    std::vector<RecordedRequest> HttpTestServer::requests() const
    {
        std::vector<RecordedRequest> all;
        std::istringstream lines(readWholeFile(stateDir_ / "requests.jsonl"));
        std::string line;
        // A line without its newline is still being written: it is left for the next call.
        while (std::getline(lines, line) && !lines.eof())
        {
            const auto json = nlohmann::json::parse(line);
            RecordedRequest request;
            request.method = json.at("method");
            request.target = json.at("target");
            // Keeps the target up to the first '?'; with no query, find returns npos and the whole
            // target is kept.
            request.path = request.target.substr(0, request.target.find('?'));
            request.version = json.at("version");
            for (const auto& header : json.at("headers"))
            {
                request.headers.emplace_back(header.at(0), header.at(1));
            }
            request.body = fromHex(json.at("body_hex"));
            request.tls = json.at("tls");
            request.clientSubject = json.at("client_subject");
            all.push_back(std::move(request));
        }
        // Guards the erase below, which must not run past the end when fewer requests are visible
        // than were skipped.
        if (skippedRequests_ >= all.size())
        {
            return {};
        }
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(skippedRequests_));
        return all;
    }

    // Hides what is visible now by raising the skip count; the log file is left as it is. For
    // example, with 3 requests, clearing sets the count to 3, and after 2 more arrive requests()
    // returns only those 2.
    void HttpTestServer::clearRequests()
    {
        skippedRequests_ += requests().size();
    }

    // The count is relative to the last clearRequests(), because requestCount() goes through
    // requests(). Each poll re-parses the log.
    bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout)
    {
        return waitUntil(*process_, [&] { return requestCount() >= count; }, timeout);
    }

    // Uses the shared test PKI's server chain and key with an empty clientCaFile, so clients are
    // not asked for certificates.
    HttpsTestServer::HttpsTestServer()
        : HttpsTestServer(TlsServerFiles{TestPki::shared().serverChainPath(), TestPki::shared().serverKeyPath(), ""})
    {
    }

    std::string HttpTestServer::serverLog() const
    {
        return readWholeFile(stateDir_ / "server.log");
    }
} // namespace TestSupport
