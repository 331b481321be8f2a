#pragma once

#include "Common/OSUtilities/ILocalIP.h"

#include <memory>

namespace Common::OSUtilitiesImpl
{
    // ILocalIP over getifaddrs.
    class LocalIPImpl : public Common::OSUtilities::ILocalIP
    {
    public:
        // Throws std::system_error when the interfaces cannot be listed.
        std::vector<Common::OSUtilities::Interface> getLocalIPs() const override;
    };

    // The process-wide local-IP object.
    std::shared_ptr<Common::OSUtilities::ILocalIP> getSharedGlobalLocalIP();
} // namespace Common::OSUtilitiesImpl
