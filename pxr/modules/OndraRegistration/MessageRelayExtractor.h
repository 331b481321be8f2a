#pragma once

#include "Common/PXR/MessageRelay.h"

#include <string>
#include <vector>

namespace OndraRegistration
{
    // Reads the value of the registration command line's message-relay option:
    // "address:port,priority,id" entries separated by ";", every piece used unchanged.
    // Each accepted entry becomes a relay carrying the given proxy user name and password;
    // the relays come back in the order of the entries. Empty entries are skipped silently,
    // malformed ones with a WARN on "register_ondra" (format, then priority, then address);
    // the parsing as a whole never fails.
    std::vector<Common::PXR::MessageRelay> extractMessageRelays(
        const std::string& optionValue,
        const std::string& proxyUsername,
        const std::string& proxyPassword);
} // namespace OndraRegistration
