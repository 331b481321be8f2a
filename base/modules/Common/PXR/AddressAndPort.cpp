/*
 * Joins a host address and an optional port into "address:port" text for proxies and message
 * relays.
 */
#include "Common/PXR/AddressAndPort.h"

namespace PxrUtils
{
    std::string getAddressAndPort(const std::string& address, const std::string& port)
    {
        // Example: "relay" and "8190" give "relay:8190"; "relay" and "" give "relay". Neither part
        // is checked.
        return port.empty() ? address : address + ":" + port;
    }

    std::string getAddressAndPort(const Common::PXR::Proxy& proxy)
    {
        return getAddressAndPort(proxy.address, proxy.port);
    }

    std::string getAddressAndPort(const Common::PXR::MessageRelay& relay)
    {
        return getAddressAndPort(relay.address, relay.port);
    }
} // namespace PxrUtils
