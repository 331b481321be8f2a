#pragma once

#include <string>

namespace pxr::PxrConnection
{
    // Source of the X-Request-Id of v3 requests.
    class Iuuid
    {
    public:
        virtual ~Iuuid() = default;
        virtual std::string generate() = 0;
    };
} // namespace pxr::PxrConnection
