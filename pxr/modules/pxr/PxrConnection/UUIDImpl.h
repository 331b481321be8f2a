#pragma once

#include "pxr/PxrConnection/Iuuid.h"

namespace pxr::PxrConnection
{
    // The console expects one fixed request id from this client: the version-5 UUID of the
    // name "WDR" in the all-zero namespace, the same text on every call.
    class UUIDImpl : public Iuuid
    {
    public:
        std::string generate() override;
    };
} // namespace pxr::PxrConnection
