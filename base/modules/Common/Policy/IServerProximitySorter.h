#pragma once

#include "Common/OSUtilities/ProximitySort.h"

#include <string>
#include <vector>

namespace Common::Policy
{
    // Orders update-cache host names by network proximity (it resolves them, so tests replace it).
    class IServerProximitySorter
    {
    public:
        virtual ~IServerProximitySorter() = default;
        // The report's server list names the given hosts, nearest first.
        virtual Common::OSUtilities::SortServersReport sortByProximity(const std::vector<std::string>& hosts) const = 0;
    };

    // The host's own interfaces and resolver.
    class ServerProximitySorter : public IServerProximitySorter
    {
    public:
        Common::OSUtilities::SortServersReport sortByProximity(const std::vector<std::string>& hosts) const override
        {
            return Common::OSUtilities::indexOfSortedURIsByIPProximity(hosts);
        }
    };
} // namespace Common::Policy
