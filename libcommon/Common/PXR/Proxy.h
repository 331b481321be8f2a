#pragma once

#include <string>

namespace Common::PXR
{
    // A management-connection proxy. `address` is the host (optionally with scheme), `port`
    // may be empty; user name and password are clear text, empty for none.
    struct Proxy
    {
        std::string address;
        std::string port;
        std::string username;
        std::string password;

        bool operator==(const Proxy&) const = default;
    };
} // namespace Common::PXR
