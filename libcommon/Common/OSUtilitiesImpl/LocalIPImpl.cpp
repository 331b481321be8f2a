/*
 * Lists the host's addresses from getifaddrs and groups them by interface name, in the order each
 * name first appears; a failing getifaddrs becomes std::system_error carrying errno. Entries
 * without an address are skipped, so an interface is listed only once it has an IPv4 or IPv6
 * address. The list is freed by its deleter on every path out.
 */
#include "Common/OSUtilitiesImpl/LocalIPImpl.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace Common::OSUtilitiesImpl
{
    using Common::OSUtilities::Interface;

    namespace
    {
        struct IfaddrsDeleter
        {
            void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
        };

        // Linear search by name that appends a new entry when the name is missing; the returned
        // reference holds only until the next append to interfaces.
        Interface& interfaceNamed(std::vector<Interface>& interfaces, const std::string& name)
        {
            auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const Interface& i) { return i.name == name; });
            if (found != interfaces.end())
            {
                return *found;
            }
            interfaces.push_back(Interface{{}, {}, name});
            return interfaces.back();
        }
    } // namespace

    std::vector<Interface> LocalIPImpl::getLocalIPs() const
    {
        ifaddrs* raw = nullptr;
        if (::getifaddrs(&raw) != 0)
        {
            throw std::system_error(errno, std::generic_category(), "getifaddrs");
        }
        std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
        std::vector<Interface> interfaces;
        for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next)
        {
            if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
            {
                continue;
            }
            char text[INET6_ADDRSTRLEN] = {};
            if (entry->ifa_addr->sa_family == AF_INET)
            {
                const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
                // The numeric address is converted from network to host byte order, as IP4
                // documents.
                interfaceNamed(interfaces, entry->ifa_name).ipv4.push_back({text, ntohl(v4->sin_addr.s_addr)});
            }
            else if (entry->ifa_addr->sa_family == AF_INET6)
            {
                const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
                std::string address = text;
                // A nonzero scope id, as link-local addresses have, gets "%<interface>" appended,
                // e.g. "fe80::1%eth0", and the id itself is kept as scope.
                if (v6->sin6_scope_id != 0)
                {
                    address += std::string("%") + entry->ifa_name;
                }
                interfaceNamed(interfaces, entry->ifa_name).ipv6.push_back({address, v6->sin6_scope_id});
            }
        }
        return interfaces;
    }

    std::shared_ptr<Common::OSUtilities::ILocalIP> getSharedGlobalLocalIP()
    {
        // Built on the first call and shared by every later caller; C++ runs that first
        // construction once, even across threads.
        static const auto shared = std::make_shared<LocalIPImpl>();
        return shared;
    }
} // namespace Common::OSUtilitiesImpl
