/*
 * Produces the client's request id as a name-based version-5 UUID of a fixed name in a
 * default-constructed namespace, so every call returns the same text.
 */
#include "pxr/PxrConnection/UUIDImpl.h"

#include "Common/UtilityImpl/Uuid.h"

namespace pxr::PxrConnection
{
    std::string UUIDImpl::generate()
    {
        return Common::UtilityImpl::Uuid::CreateVersion5(Common::UtilityImpl::Uuid::Bytes{}, "WDR");
    }
} // namespace pxr::PxrConnection
