/*
 * Orders message relays for trying them in turn; the vector is taken by value, sorted and
 * returned.
 */
#include "Common/PXR/MessageRelayUtils.h"

#include <algorithm>

namespace Common::PXR::MessageRelayUtils
{
    std::vector<MessageRelay> sortMessageRelays(std::vector<MessageRelay> relays)
    {
        // stable_sort keeps relays of equal priority in input order: priorities 2,1,1 for A,B,C
        // give B,C,A.
        std::stable_sort(relays.begin(), relays.end(),
                         [](const MessageRelay& a, const MessageRelay& b) { return a.priority < b.priority; });
        return relays;
    }
} // namespace Common::PXR::MessageRelayUtils
