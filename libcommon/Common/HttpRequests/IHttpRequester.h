#pragma once

#include "Common/HttpRequests/RequestConfig.h"
#include "Common/HttpRequests/Response.h"

namespace Common::HttpRequests
{
    // Sends one HTTP request and returns what came back. Transport failures and HTTP error
    // statuses are reported in the Response, never thrown; only running out of memory throws.
    class IHttpRequester
    {
    public:
        virtual ~IHttpRequester() = default;
        virtual Response get(RequestConfig request) = 0;
        virtual Response post(RequestConfig request) = 0;
        virtual Response put(RequestConfig request) = 0;
        virtual Response del(RequestConfig request) = 0;
    };
} // namespace Common::HttpRequests
