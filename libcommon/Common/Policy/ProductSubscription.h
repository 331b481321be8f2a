#pragma once

#include <string>

namespace Common::Policy
{
    // One product line the endpoint subscribes to.
    struct ProductSubscription
    {
        std::string rigidName;
        std::string baseVersion;
        std::string tag;
        std::string fixedVersion; // a version the line is pinned to, or empty
        std::string id;           // the subscription's id in the policy

        bool operator==(const ProductSubscription&) const = default;
    };
} // namespace Common::Policy
