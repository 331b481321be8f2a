#pragma once

#include "Common/PXR/MessageRelay.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Installer
{
    // Room for the reply of one pre-check attempt, its terminating NUL included.
    constexpr std::size_t PrecheckBufferSize = 81920;

    // Checks that the console URL of the installer state answers a plain GET at all: through
    // each relay (address ":" port, in list order), then the start-up proxy, then directly
    // (no proxy, not even from the environment). Any complete HTTP exchange counts, whatever
    // its status; a reply longer than the buffer is read up to the buffer and counts too.
    // PROXY_CREDENTIALS, when set, authenticates every proxy and relay attempt and is never
    // printed. Prints the way that worked; true at the first success.
    // Throws std::runtime_error "Failed to init curl" when libcurl cannot be initialised.
    bool canConnectToOndra(const std::vector<Common::PXR::MessageRelay>& relays);

    // One attempt through the proxy text (empty: direct). True when the transfer completed.
    bool tryConnectToOndra(const std::string& proxy);

    // libcurl's write callback of the attempts: appends to the process-wide reply buffer and
    // returns the bytes taken, or 0 to stop reading once the buffer is full.
    std::size_t curlWriteCallback(char* data, std::size_t size, std::size_t count, void* userData);
} // namespace Installer
