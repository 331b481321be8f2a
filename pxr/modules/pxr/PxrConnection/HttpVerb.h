#pragma once

namespace pxr::PxrConnection
{
    // Request method of the dispatcher; any other value is sent as GET.
    enum HttpVerb : int
    {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
    };
} // namespace pxr::PxrConnection
