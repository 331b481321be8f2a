#pragma once

#include "Common/HttpRequests/Headers.h"

#include <cstddef>
#include <optional>
#include <string>

namespace Common::HttpRequests
{
    // One HTTP request for IHttpRequester. TLS peer and host-name verification are always on;
    // nothing here turns them off.
    struct RequestConfig
    {
        std::string url;
        std::optional<Headers> headers;
        // Request body. A POST without one sends an empty body.
        std::optional<std::string> data;
        // CA bundle (PEM file) that the server's chain must lead to; when unset or empty the
        // system's default bundle is used.
        std::optional<std::string> certPath;

        // Proxy address: "host", "host:port" or "http://host:port". When set and non-empty the
        // request goes through it (CONNECT tunnel), whatever the environment says.
        std::optional<std::string> proxy;
        // Basic credentials for the proxy, in clear text; used only when proxy is set.
        std::optional<std::string> proxyUsername;
        std::optional<std::string> proxyPassword;
        // Without a proxy above, a request goes direct even when https_proxy and friends are
        // set. Only with this flag does the HTTP layer take its proxy from the process
        // environment (the "environment:" proxy convention).
        bool allowEnvironmentProxy = false;

        // Seconds. `timeout` bounds the whole transfer, `connectionTimeout` the connection
        // phase (TCP, proxy tunnel and TLS handshake). 0 means no limit.
        long timeout = 600;
        long connectionTimeout = 60;

        // Size in bytes of the receive buffer the HTTP layer reads into (libcurl's
        // CURLOPT_BUFFERSIZE); a tuning knob only: it never caps the size of a response.
        std::optional<long> bufferSize;

        // Largest reply body accepted, in bytes. A reply that announces more in Content-Length,
        // or sends more, ends the transfer at once and fails the request with
        // CURLE_FILESIZE_EXCEEDED, so that a server streaming without end cannot fill memory
        // before the time-out. The default is far above any console, update-service or
        // metadata answer.
        static constexpr std::size_t DefaultMaxBodySize = 8 * 1024 * 1024;
        std::size_t maxBodySize = DefaultMaxBodySize;
        // False: the body is received (and counted against maxBodySize) but not kept, for
        // requests that care only whether an answer came.
        bool keepBody = true;
    };
} // namespace Common::HttpRequests
