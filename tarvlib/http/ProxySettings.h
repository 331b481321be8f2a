#pragma once

#include <string>

namespace tarvlib::http
{
    // The proxy of one sync session.
    struct ProxySettings
    {
        // Empty: no proxy at all, not even one from the environment. "environment:": libcurl
        // takes the proxy from its environment variables. Anything else: the proxy address.
        std::string address;
        // Empty: no credentials.
        std::string user;
        // Only used together with a non-empty user.
        std::string password;
    };

    // The address that environment: stands for.
    inline constexpr const char* environmentProxy = "environment:";
} // namespace tarvlib::http
