#pragma once

#include "Common/PXR/MessageRelay.h"
#include "Common/PXR/Proxy.h"

#include <string>

namespace PxrUtils
{
    // "address:port", or the address alone when the port is empty. Never fails.
    std::string getAddressAndPort(const std::string& address, const std::string& port);
    std::string getAddressAndPort(const Common::PXR::Proxy& proxy);
    std::string getAddressAndPort(const Common::PXR::MessageRelay& relay);
} // namespace PxrUtils
