#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Common::OSUtilities
{
    struct IP4
    {
        std::string stringAddress; // dotted quad
        std::uint32_t address = 0; // host byte order
    };

    struct IP6
    {
        std::string stringAddress; // with "%interface" for link-local addresses
        std::uint32_t scope = 0;
    };

    // One network interface of the host with its addresses.
    struct Interface
    {
        std::vector<IP4> ipv4;
        std::vector<IP6> ipv6;
        std::string name;
    };

    // The host's network interfaces and their addresses.
    class ILocalIP
    {
    public:
        virtual ~ILocalIP() = default;
        // Interfaces that hold at least one address, in the order the system lists them.
        virtual std::vector<Interface> getLocalIPs() const = 0;
    };
} // namespace Common::OSUtilities
