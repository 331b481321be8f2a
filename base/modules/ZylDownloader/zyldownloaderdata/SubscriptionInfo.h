#pragma once

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // One product line below a subscription.
    struct SubProduct
    {
        std::string line;
        std::string version;

        bool operator==(const SubProduct&) const = default;
    };

    // One synchronised suite, as the report lists it.
    struct SubscriptionInfo
    {
        std::string rigidName;
        std::string version;
        std::vector<SubProduct> subProducts;

        bool operator==(const SubscriptionInfo&) const = default;
    };
} // namespace ZylDownloader::zyldownloaderdata
