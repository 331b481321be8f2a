/*
 * Checks that sortMessageRelays orders relays by priority ascending, keeps relays of equal
 * priority in input order, and keeps duplicates.
 */
#include "Common/PXR/MessageRelayUtils.h"

#include <gtest/gtest.h>

using Common::PXR::MessageRelay;

TEST(SortMessageRelays, PriorityAscendingAndStableWithDuplicatesKept)
{
    const MessageRelay a{"a", "1", "", "", 1, "id-a"};
    const MessageRelay b{"b", "1", "", "", 0, "id-b"};
    const MessageRelay c{"c", "1", "", "", 1, "id-c"};
    const MessageRelay d{"d", "1", "", "", -3, "id-d"};
    // With priorities a=1, b=0, c=1 and d=-3, the result is d, b, then a, c, a in their input
    // order.
    EXPECT_EQ(Common::PXR::MessageRelayUtils::sortMessageRelays({a, b, c, a, d}),
              (std::vector<MessageRelay>{d, b, a, c, a}));
    EXPECT_TRUE(Common::PXR::MessageRelayUtils::sortMessageRelays({}).empty());
}
