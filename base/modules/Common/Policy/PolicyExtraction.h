#pragma once

#include "Common/Policy/Policy.h"
#include "Common/Policy/ProductSubscription.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Extraction of the update service URLs, suites, release groups, subscriptions, features and
// fixed version from the console policy. Each reads the policy only and keeps no state.
namespace Common::Policy
{
    inline constexpr const char* BaseProductRigidName = "Wendra-Base";
    inline constexpr std::size_t MaxNameBytes = 254;
    inline constexpr std::size_t MaxSuiteNames = 10;
    inline constexpr std::size_t MaxReleaseGroups = 200;
    inline constexpr std::size_t MaxFeatures = 200;

    // "serverNames_vesk3.kov" with "https://" in front, or UpdateSettings::DefaultTarvexKovUrl()
    // when it is missing, empty or not a valid URL.
    std::string extractVESK3KovUrl(const Policy& policy);

    // The valid URLs of "serverNames_vesk3.contentServers" in policy order, each with
    // "https://" in front; UpdateSettings::DefaultTarvexCDNUrls() when none is usable.
    std::vector<std::string> extractVESK3TarvexUrls(const Policy& policy);

    // The names of "updating_suiteFileNames": nothing when the key is missing, otherwise the
    // non-empty strings of at most 254 bytes among the first 10 accepted entries (duplicates
    // count towards the 10); possibly an empty set.
    std::optional<std::set<std::string>> getSuiteNames(const Policy& policy);

    // The same for "updating_releaseGroups", with a limit of 200.
    std::optional<std::set<std::string>> getReleaseGroups(const Policy& policy);

    // The "Wendra-Base" subscription (the last one when there are several) and every other
    // subscription in policy order. Throws PolicyParseException when the list is missing or
    // empty, when an entry lacks a non-empty "rigidName", "tag" or "id", and when there is no
    // base subscription.
    std::pair<ProductSubscription, std::vector<ProductSubscription>> extractCloudSubscriptions(const Policy& policy);

    // The string entries of "updating_features" in policy order, empty strings included, from
    // the first 200 counted entries (null and empty values are skipped and not counted, other
    // non-strings are skipped and counted). A missing "CORE" is logged, not refused.
    std::vector<std::string> extractFeatures(const Policy& policy);

    // ("updating_fixedVersion.name", "updating_fixedVersion.token"), or two empty texts when
    // either is missing.
    std::pair<std::string, std::string> extractFixedVersion(const Policy& policy);
} // namespace Common::Policy
