#pragma once

#include "Common/HttpRequests/Headers.h"

#include <cstdint>
#include <map>
#include <string>

namespace Common::HttpRequests
{
    // Outcome of one HTTP exchange. A response counts as successful when errorCode is 0 and
    // status is 200.
    struct Response
    {
        // Transport result: libcurl's result code, 0 when an HTTP response arrived. A fresh
        // Response has 8 until a request fills it.
        int errorCode = 8;
        // Text of the transport error, empty on success. It never holds a password.
        std::string error;
        // HTTP status; -1 when none arrived. When a proxy refuses the tunnel (CONNECT), the
        // proxy's status (e.g. 407) is given here together with the non-zero errorCode.
        std::int64_t status = -1;
        std::string body;
        // Headers of the final response (those of interim 1xx answers and of the proxy's
        // CONNECT answer are dropped); a repeated header keeps its last value.
        Headers headers;
        // Cookies set by the final response (Set-Cookie), name to value.
        std::map<std::string, std::string> cookies;
    };
} // namespace Common::HttpRequests
