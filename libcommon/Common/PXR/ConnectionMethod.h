#pragma once

#include "Common/PXR/MessageRelay.h"
#include "Common/PXR/Proxy.h"

#include <cstdint>
#include <optional>

namespace Common::PXR
{
    // The route of the management connection. A PROXY method carries its proxy and a
    // MESSAGE_RELAY method its relay; DIRECT carries neither. Build it with the three factory
    // functions so that a method never lacks its record.
    struct ConnectionMethod
    {
        enum Type : std::int32_t
        {
            DIRECT = 0,
            PROXY = 1,
            MESSAGE_RELAY = 2,
        };

        Type type = DIRECT;
        std::optional<Proxy> proxy;
        std::optional<MessageRelay> messageRelay;

        static ConnectionMethod direct() { return {}; }
        static ConnectionMethod viaProxy(Proxy p) { return {PROXY, std::move(p), std::nullopt}; }
        static ConnectionMethod viaMessageRelay(MessageRelay r) { return {MESSAGE_RELAY, std::nullopt, std::move(r)}; }

        bool operator==(const ConnectionMethod&) const = default;
    };
} // namespace Common::PXR
