#pragma once

#include "Common/Exceptions/IException.h"

namespace OndraRegistration
{
    // The console's Lumor tenant id differs from the one the installation was given; the
    // installation must stop.
    class ILumorTenantIdMismatchException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };
} // namespace OndraRegistration
