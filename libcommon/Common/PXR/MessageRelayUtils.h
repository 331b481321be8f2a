#pragma once

#include "Common/PXR/MessageRelay.h"

#include <vector>

namespace Common::PXR::MessageRelayUtils
{
    // The same relays ordered by priority, lowest (most preferred) first; relays of equal
    // priority keep their order. Duplicates are kept.
    std::vector<MessageRelay> sortMessageRelays(std::vector<MessageRelay> relays);
} // namespace Common::PXR::MessageRelayUtils
