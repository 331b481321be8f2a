/*
 * Tests indexOfSortedURIsByIPProximity. It resolves each host through a HostResolver and ranks
 * hosts by how many leading bits their address shares with a local interface address, nearest
 * first. Unresolved hosts go last with sharedPrefixBits of -1, and each entry records its
 * originalIndex. reportToString renders the report as text. With no interfaces or resolver given,
 * the real local IPs and normal resolution are used.
 */
#include "Common/OSUtilities/ProximitySort.h"
#include "Common/OSUtilitiesImpl/LocalIPImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace Common::OSUtilities;

namespace
{
    // Reduces a report to its URIs in ranked order so that whole orderings can be compared.
    std::vector<std::string> order(const SortServersReport& report)
    {
        std::vector<std::string> uris;
        for (const auto& server : report.servers)
        {
            uris.push_back(server.uri);
        }
        return uris;
    }
} // namespace

TEST(IndexOfSortedURIsByIPProximity, NearestFirstUnresolvedLastEveryHostKept)
{
    const std::vector<Interface> local{Interface{{IP4{"10.1.2.3", 0}}, {IP6{"fd00:1::5", 0}}, "eth0"}};
    const std::map<std::string, std::vector<std::string>> dns{
        {"far", {"192.168.7.7"}},
        {"same-subnet", {"10.1.2.200"}},
        {"same-site", {"10.1.77.1"}},
        {"v6-near", {"fd00:1::9"}},
        {"multi", {"172.16.0.1", "10.1.2.4"}},
    };
    // Acts as a fake DNS. An unknown host resolves to an empty list, which is how "nowhere" ends
    // up unresolved.
    const HostResolver resolve = [&](const std::string& host) {
        const auto found = dns.find(host);
        return found == dns.end() ? std::vector<std::string>{} : found->second;
    };

    const auto report = indexOfSortedURIsByIPProximity(
        {"nowhere", "far", "same-site", "same-subnet", "far", "multi", "v6-near"}, local, resolve);

    // "multi" lands ahead of same-subnet, so a host is ranked by its closest address (29 bits),
    // not its first. The duplicate "far" is kept.
    EXPECT_THAT(order(report), ::testing::ElementsAre("v6-near", "multi", "same-subnet", "same-site", "far", "far", "nowhere"));
    EXPECT_EQ(report.servers.back().sharedPrefixBits, -1);
    EXPECT_EQ(report.servers.back().originalIndex, 0u);
    const auto text = Common::Policy::reportToString(report);
    EXPECT_THAT(text, ::testing::HasSubstr("same-subnet (10.1.2.200, 24 bits)"));
    EXPECT_THAT(text, ::testing::EndsWith("nowhere (unresolved)"));
    // An empty list of URIs renders as empty text.
    EXPECT_EQ(Common::Policy::reportToString(indexOfSortedURIsByIPProximity({}, local, resolve)), "");
}

TEST(IndexOfSortedURIsByIPProximity, RealInterfacesAndAddressLiteralsNeedNoNetwork)
{
    // Inside the test namespace only loopback is up; literal addresses resolve without DNS.
    const auto interfaces = Common::OSUtilitiesImpl::getSharedGlobalLocalIP()->getLocalIPs();
    const auto loopback = std::find_if(interfaces.begin(), interfaces.end(), [](const Interface& i) { return i.name == "lo"; });
    ASSERT_NE(loopback, interfaces.end());
    EXPECT_THAT(loopback->ipv4, ::testing::Contains(::testing::Field(&IP4::stringAddress, "127.0.0.1")));
    // Repeated calls return the same shared instance.
    EXPECT_EQ(Common::OSUtilitiesImpl::getSharedGlobalLocalIP(), Common::OSUtilitiesImpl::getSharedGlobalLocalIP());

    EXPECT_THAT(order(indexOfSortedURIsByIPProximity({"203.0.113.9", "127.0.0.9"})),
                ::testing::ElementsAre("127.0.0.9", "203.0.113.9"));
}
