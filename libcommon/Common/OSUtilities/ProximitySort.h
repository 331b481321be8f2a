#pragma once

#include "Common/OSUtilities/ILocalIP.h"

#include <functional>
#include <string>
#include <vector>

namespace Common::OSUtilities
{
    // One server of a proximity sort.
    struct ServerProximity
    {
        std::string uri;                    // the host name as given
        std::size_t originalIndex = 0;      // its place in the given list
        std::vector<std::string> addresses; // what it resolved to; empty when it did not
        int sharedPrefixBits = -1;          // longest address prefix shared with a local address; -1 unresolved
    };

    struct SortServersReport
    {
        // Every given server, nearest first.
        std::vector<ServerProximity> servers;
    };

    // Address texts (IPv4 and IPv6) of a host name; empty when it cannot be resolved.
    using HostResolver = std::function<std::vector<std::string>(const std::string& host)>;

    // Orders the servers by network proximity: the number of leading bits that one of a
    // server's addresses shares with one of the host's own addresses of the same family, more
    // first. Servers that do not resolve come last. Ties keep the given order, and every server
    // given is in the report, duplicates included.
    SortServersReport indexOfSortedURIsByIPProximity(const std::vector<std::string>& servers);
    // The same with the local interfaces and the resolver given (for tests).
    SortServersReport indexOfSortedURIsByIPProximity(
        const std::vector<std::string>& servers,
        const std::vector<Interface>& localInterfaces,
        const HostResolver& resolve);

    // Resolver over getaddrinfo.
    std::vector<std::string> resolveHost(const std::string& host);
} // namespace Common::OSUtilities

namespace Common::Policy
{
    // One line for the log, e.g. "cache1 (10.0.0.5, 24 bits), cache2 (unresolved)".
    std::string reportToString(const Common::OSUtilities::SortServersReport& report);
} // namespace Common::Policy
