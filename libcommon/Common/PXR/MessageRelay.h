#pragma once

#include <cstdint>
#include <string>

namespace Common::PXR
{
    // A message relay of the management connection: used like a proxy, with a priority
    // (lower is tried first) and the console's id for it.
    struct MessageRelay
    {
        std::string address;
        std::string port;
        std::string username;
        std::string password;
        std::int32_t priority = 0;
        std::string id;

        bool operator==(const MessageRelay&) const = default;
    };
} // namespace Common::PXR
