#pragma once

#include "Common/Policy/IServerProximitySorter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TestSupport
{
    // Orders hosts by their place in a fixed ranking (hosts it does not rank come last, in the
    // given order), without resolving anything; remembers the hosts it was given.
    class RankedProximitySorter : public Common::Policy::IServerProximitySorter
    {
    public:
        explicit RankedProximitySorter(std::vector<std::string> ranking = {}) : ranking_(std::move(ranking)) {}

        Common::OSUtilities::SortServersReport sortByProximity(const std::vector<std::string>& hosts) const override
        {
            given = hosts;
            Common::OSUtilities::SortServersReport report;
            for (std::size_t index = 0; index < hosts.size(); ++index)
            {
                report.servers.push_back({hosts[index], index, {}, -1});
            }
            std::stable_sort(report.servers.begin(), report.servers.end(), [this](const auto& a, const auto& b) {
                return rank(a.uri) < rank(b.uri);
            });
            return report;
        }

        mutable std::vector<std::string> given;

    private:
        std::size_t rank(const std::string& host) const
        {
            return static_cast<std::size_t>(std::find(ranking_.begin(), ranking_.end(), host) - ranking_.begin());
        }

        std::vector<std::string> ranking_;
    };
} // namespace TestSupport
