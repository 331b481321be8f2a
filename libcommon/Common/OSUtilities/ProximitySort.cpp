/*
 * Ranks servers by how many leading address bits they share with this host. Each name goes through
 * the resolver, and every returned text and every local interface address is parsed into raw
 * bytes. A server's score is the best prefix match over all pairs of the same family, and a stable
 * sort on that score orders the report. The one-argument overload supplies the real interfaces and
 * getaddrinfo, and reportToString turns the result into a log line.
 */
#include "Common/OSUtilities/ProximitySort.h"

#include "Common/OSUtilitiesImpl/LocalIPImpl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <system_error>

namespace Common::OSUtilities
{
    namespace
    {
        // An address as family and raw bytes, for prefix comparison.
        struct RawAddress
        {
            int family;
            std::array<unsigned char, 16> bytes{};
        };

        // The scope suffix after '%' is cut off first, since inet_pton rejects it; IPv4 is tried
        // before IPv6 on the same buffer, so the family field tells how many bytes count.
        std::optional<RawAddress> parse(const std::string& text)
        {
            RawAddress raw{AF_INET};
            const std::string withoutScope = text.substr(0, text.find('%'));
            if (::inet_pton(AF_INET, withoutScope.c_str(), raw.bytes.data()) == 1)
            {
                return raw;
            }
            raw.family = AF_INET6;
            if (::inet_pton(AF_INET6, withoutScope.c_str(), raw.bytes.data()) == 1)
            {
                return raw;
            }
            return std::nullopt;
        }

        int sharedPrefixBits(const RawAddress& a, const RawAddress& b)
        {
            const std::size_t size = a.family == AF_INET ? 4 : 16;
            int bits = 0;
            for (std::size_t i = 0; i < size; ++i)
            {
                const auto differing = static_cast<unsigned char>(a.bytes[i] ^ b.bytes[i]);
                if (differing != 0)
                {
                    return bits + std::countl_zero(differing);
                }
                bits += 8;
            }
            return bits;
        }

        // Flattens all interfaces into one list; an address text that does not parse is dropped.
        std::vector<RawAddress> localAddresses(const std::vector<Interface>& interfaces)
        {
            std::vector<RawAddress> addresses;
            for (const auto& interface : interfaces)
            {
                for (const auto& ip : interface.ipv4)
                {
                    if (auto raw = parse(ip.stringAddress))
                    {
                        addresses.push_back(*raw);
                    }
                }
                for (const auto& ip : interface.ipv6)
                {
                    if (auto raw = parse(ip.stringAddress))
                    {
                        addresses.push_back(*raw);
                    }
                }
            }
            return addresses;
        }

        struct AddrinfoDeleter
        {
            void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
        };
    } // namespace

    std::vector<std::string> resolveHost(const std::string& host)
    {
        // AF_UNSPEC asks for both families; SOCK_STREAM limits the answer to one entry per address
        // instead of one per socket type.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* raw = nullptr;
        // An empty host returns no addresses without calling getaddrinfo, and so does any lookup
        // failure.
        if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0)
        {
            return {};
        }
        std::unique_ptr<addrinfo, AddrinfoDeleter> list(raw);
        std::vector<std::string> addresses;
        for (const addrinfo* entry = raw; entry != nullptr; entry = entry->ai_next)
        {
            char text[INET6_ADDRSTRLEN] = {};
            const void* address = nullptr;
            if (entry->ai_family == AF_INET)
            {
                address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            }
            else if (entry->ai_family == AF_INET6)
            {
                address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
            }
            // Entries of other families are skipped, and an address already listed is not added
            // again, so the order is that of first appearance.
            if (address != nullptr && ::inet_ntop(entry->ai_family, address, text, sizeof(text)) != nullptr &&
                std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            {
                addresses.emplace_back(text);
            }
        }
        return addresses;
    }

    SortServersReport indexOfSortedURIsByIPProximity(
        const std::vector<std::string>& servers,
        const std::vector<Interface>& localInterfaces,
        const HostResolver& resolve)
    {
        const auto locals = localAddresses(localInterfaces);
        SortServersReport report;
        for (std::size_t index = 0; index < servers.size(); ++index)
        {
            ServerProximity server{servers[index], index, resolve(servers[index]), -1};
            for (const auto& text : server.addresses)
            {
                const auto remote = parse(text);
                if (!remote)
                {
                    continue;
                }
                // Any parsed address lifts the score from -1 to 0, even when no local address
                // shares its family, so a server with a parsable address ranks above one with
                // none.
                server.sharedPrefixBits = std::max(server.sharedPrefixBits, 0);
                for (const auto& local : locals)
                {
                    if (local.family == remote->family)
                    {
                        server.sharedPrefixBits = std::max(server.sharedPrefixBits, sharedPrefixBits(local, *remote));
                    }
                }
            }
            report.servers.push_back(std::move(server));
        }
        // stable_sort keeps the given order among equal scores, which covers duplicates and the
        // case of no local addresses.
        std::stable_sort(report.servers.begin(), report.servers.end(),
                         [](const ServerProximity& a, const ServerProximity& b) { return a.sharedPrefixBits > b.sharedPrefixBits; });
        return report;
    }

    // When listing interfaces throws, the empty local list gives every resolved server 0, so only
    // unresolved servers move, to the end.
    SortServersReport indexOfSortedURIsByIPProximity(const std::vector<std::string>& servers)
    {
        std::vector<Interface> interfaces;
        try
        {
            interfaces = Common::OSUtilitiesImpl::getSharedGlobalLocalIP()->getLocalIPs();
        }
        catch (const std::system_error&)
        {
            // Without local addresses every server is equally near: the given order stays.
        }
        return indexOfSortedURIsByIPProximity(servers, interfaces, resolveHost);
    }
} // namespace Common::OSUtilities

namespace Common::Policy
{
    std::string reportToString(const Common::OSUtilities::SortServersReport& report)
    {
        std::string text;
        for (const auto& server : report.servers)
        {
            if (!text.empty())
            {
                text += ", ";
            }
            text += server.uri + " (";
            if (server.addresses.empty())
            {
                text += "unresolved)";
                continue;
            }
            for (std::size_t i = 0; i < server.addresses.size(); ++i)
            {
                text += (i == 0 ? "" : " ") + server.addresses[i];
            }
            text += ", " + std::to_string(server.sharedPrefixBits) + " bits)";
        }
        return text;
    }
} // namespace Common::Policy
