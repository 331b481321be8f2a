#pragma once

#include "Common/HttpRequests/Response.h"

#include <string>

namespace pxr::PxrConnection
{
    // The status and response requests of the management protocol. Failures come back in the
    // Response (error code, status); only the HTTP requester's own exceptions propagate.
    class IPxrConnection
    {
    public:
        virtual ~IPxrConnection() = default;
        // PUT of the status document to the endpoint's status resource (v1 headers). Throws
        // Common::Exceptions::IException for an empty document; nothing is sent then.
        virtual Common::HttpRequests::Response sendStatus(const std::string& statusXml) = 0;
        // POST of a v2 response. Without a JWT, tenant id and device id nothing is sent and
        // the Response carries error code 8, status -1 and the reason.
        virtual Common::HttpRequests::Response sendResponse(
            const std::string& appId,
            const std::string& correlationId,
            const std::string& body) = 0;
    };
} // namespace pxr::PxrConnection
