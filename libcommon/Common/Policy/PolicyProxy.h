#pragma once

#include "Common/Policy/ProxyCredentials.h"

#include <string>

namespace Common::Policy
{
    // An update proxy: its address ("host:port", "http://host:port", or the conventions
    // "noproxy:" and "environment:"; empty for none) and its credentials.
    class PolicyProxy
    {
    public:
        PolicyProxy() = default;
        PolicyProxy(std::string address, ProxyCredentials credentials) :
            address_(std::move(address)), credentials_(std::move(credentials))
        {
        }

        const std::string& getAddress() const { return address_; }
        const ProxyCredentials& getCredentials() const { return credentials_; }

        bool operator==(const PolicyProxy&) const = default;

    private:
        std::string address_;
        ProxyCredentials credentials_;
    };
} // namespace Common::Policy
