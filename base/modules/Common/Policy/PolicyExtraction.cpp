/*
 * Turns the update part of the policy into settings: server urls, name filters, product
 * subscriptions, features and a fixed version. Every reader fetches its value through
 * extractValueFromPolicy with the JSON kind it expects, and takes its own fallback when that
 * yields nothing: built-in default urls, nothing, an empty list or an exception. The suite-name
 * and release-group readers share readNameList, driven by a NameListRules table of key, limit and
 * log texts. Subscriptions are checked against subscriptionKeys, and any error throws
 * PolicyParseException.
 */
#include "Common/Policy/PolicyExtraction.h"

#include "Common/Policy/PolicyLogger.h"
#include "Common/Policy/PolicyParseException.h"
#include "Common/Policy/PolicyReader.h"
#include "Common/Policy/UpdateSettings.h"
#include "Common/Policy/UrlValidation.h"
#include "Common/Redaction/DocumentRedaction.h"

namespace Common::Policy
{
    namespace
    {
        using Kind = nlohmann::json::value_t;

        // How one of the two name lists is read and what it logs.
        struct NameListRules
        {
            // Logger name passed to POLICY_LOG_AS, so each list's warnings are tagged with its own
            // reader.
            const char* operation;
            const char* key;
            // Count of accepted names after which reading stops; rejected entries do not count,
            // but a repeated name does.
            std::size_t limit;
            const char* unexpectedType;
            const char* tooLong;
            const char* empty;
            const char* limitReached;
        };

        constexpr NameListRules SuiteNameRules{
            "getSuiteNames",
            "updating_suiteFileNames",
            MaxSuiteNames,
            "Unexpected type while processing suiteNames, expected string is ",
            "SuiteName is too long, discarding",
            "SuiteName is empty",
            "Only processing first 10 suiteNames"};

        constexpr NameListRules ReleaseGroupRules{
            "getReleaseGroups",
            "updating_releaseGroups",
            MaxReleaseGroups,
            "Unexpected type while processing release groups, expected string is ",
            "releaseGroup is too long, discarding",
            "releaseGroup is empty",
            "Only processing first 200 release groups"};

        // Yields nothing when no array is found under the key, otherwise a possibly empty set.
        // Checks run type, then length, then emptiness; each rejected entry logs one warning and
        // is skipped.
        std::optional<std::set<std::string>> readNameList(const Policy& policy, const NameListRules& rules)
        {
            const auto entries = extractValueFromPolicy(policy, rules.key, Kind::array);
            if (!entries)
            {
                return std::nullopt;
            }
            std::set<std::string> names;
            std::size_t accepted = 0;
            for (const auto& entry : *entries)
            {
                if (!entry.is_string())
                {
                    POLICY_LOG_AS(rules.operation, log4cplus::WARN_LOG_LEVEL,
                                  rules.unexpectedType << jsonTypeName(entry.type()));
                    continue;
                }
                const auto& name = entry.get_ref<const std::string&>();
                // size() counts bytes, so a name of multi-byte characters fails here with fewer
                // characters than MaxNameBytes.
                if (name.size() > MaxNameBytes)
                {
                    POLICY_LOG_AS(rules.operation, log4cplus::WARN_LOG_LEVEL, rules.tooLong);
                    continue;
                }
                if (name.empty())
                {
                    POLICY_LOG_AS(rules.operation, log4cplus::WARN_LOG_LEVEL, rules.empty);
                    continue;
                }
                // A duplicate leaves the set unchanged but still raises accepted: with limit 2,
                // ["a", "a", "b"] stops after the second "a" with the set {"a"}.
                names.insert(name);
                if (++accepted == rules.limit)
                {
                    // Logged as soon as the count reaches the limit, whether or not more entries
                    // follow.
                    POLICY_LOG_AS(rules.operation, log4cplus::WARN_LOG_LEVEL, rules.limitReached);
                    break;
                }
            }
            return names;
        }

        // Built once on first call and returned by reference; the two entries marked true are the
        // ones read through optionalSubscriptionText, the rest through text.
        const std::vector<JsonKeySpec>& subscriptionKeys()
        {
            static const std::vector<JsonKeySpec> keys{
                {false, Kind::string, "rigidName"},
                {true, Kind::string, "fixedVersion"},
                {false, Kind::string, "tag"},
                {false, Kind::string, "id"},
                {true, Kind::string, "baseVersion"},
            };
            return keys;
        }

        std::string text(const JsonValidation& validation, const std::string& key)
        {
            // Used for required keys, which validation has already found; optional ones go through
            // optionalSubscriptionText and its count check.
            return validation.values.at(key).get<std::string>();
        }

        // An optional member of a checked subscription, or the empty text with a TRACE line.
        std::string optionalSubscriptionText(const JsonValidation& validation, const std::string& key)
        {
            // Checked first so an absent optional key yields the empty text instead of reaching
            // at().
            if (validation.values.count(key) != 0)
            {
                return text(validation, key);
            }
            POLICY_LOG_AS("extractCloudSubscriptions", log4cplus::TRACE_LOG_LEVEL,
                          "No " << key << " in cloud subscription: " << validationError(validation, key));
            return {};
        }

        ProductSubscription subscriptionFromEntry(const nlohmann::json& entry)
        {
            auto check = validateJsonArrayEntries(entry, subscriptionKeys());
            // isOk is read here because check is moved from on the next line.
            const bool ok = check.isOk();
            const JsonValidation validation = takeValidation(std::move(check));
            if (!ok)
            {
                // Logs every failing key before throwing, so one bad entry fails the whole
                // extractCloudSubscriptions call.
                for (const auto& [key, error] : validation.errors)
                {
                    POLICY_LOG_AS("extractCloudSubscriptions", log4cplus::ERROR_LOG_LEVEL,
                                  "Encountered error extracting cloud subscriptions details, required field "
                                      << key << ", contains errors: " << error);
                }
                throw PolicyParseException(TARVEX_LOCATION, "Error in extracting cloud subscriptions");
            }
            ProductSubscription subscription;
            subscription.rigidName = text(validation, "rigidName");
            subscription.id = text(validation, "id");
            subscription.tag = text(validation, "tag");
            subscription.fixedVersion = optionalSubscriptionText(validation, "fixedVersion");
            subscription.baseVersion = optionalSubscriptionText(validation, "baseVersion");
            return subscription;
        }
    } // namespace

    std::string extractVESK3KovUrl(const Policy& policy)
    {
        // Start from the built-in default; only a non-empty string that validateUrl accepts
        // replaces it, so an invalid url falls back without a log line from this function.
        std::string kovUrl = UpdateSettings::DefaultTarvexKovUrl();
        const auto value = extractValueFromPolicy(policy, "serverNames_vesk3.kov", Kind::string);
        if (!value)
        {
            POLICY_INFO("Using default tarvex kov url");
            return kovUrl;
        }
        auto url = value->get<std::string>();
        if (url.empty())
        {
            POLICY_WARN("KOV hostname is empty in policy");
            return kovUrl;
        }
        if (validateUrl(url))
        {
            // prefixHttps is applied to url before it is kept.
            prefixHttps(url);
            kovUrl = std::move(url);
        }
        return kovUrl;
    }

    std::vector<std::string> extractVESK3TarvexUrls(const Policy& policy)
    {
        // A missing key gives the defaults; so does an empty or fully rejected array, through the
        // check at the end, e.g. ["", 5].
        const auto entries = extractValueFromPolicy(policy, "serverNames_vesk3.contentServers", Kind::array);
        if (!entries)
        {
            POLICY_WARN("No Tarvex urls in policy");
            return UpdateSettings::DefaultTarvexCDNUrls();
        }
        std::vector<std::string> urls;
        for (const auto& entry : *entries)
        {
            if (!entry.is_string())
            {
                POLICY_WARN("Url: " << Common::Redaction::redactedDump(entry) << " is not a string");
                continue;
            }
            auto url = entry.get<std::string>();
            if (url.empty())
            {
                POLICY_WARN("Url field is empty");
                continue;
            }
            if (!validateUrl(url))
            {
                continue;
            }
            prefixHttps(url);
            urls.push_back(std::move(url));
        }
        return urls.empty() ? UpdateSettings::DefaultTarvexCDNUrls() : urls;
    }

    std::optional<std::set<std::string>> getSuiteNames(const Policy& policy)
    {
        return readNameList(policy, SuiteNameRules);
    }

    std::optional<std::set<std::string>> getReleaseGroups(const Policy& policy)
    {
        return readNameList(policy, ReleaseGroupRules);
    }

    std::pair<ProductSubscription, std::vector<ProductSubscription>> extractCloudSubscriptions(const Policy& policy)
    {
        const auto entries = extractValueFromPolicy(policy, "updating_cloudSubscriptions", Kind::array);
        // A missing key and an empty array both throw, unlike the other readers, which fall back.
        if (!entries || entries->empty())
        {
            POLICY_ERROR("No subscriptions in policy");
            throw PolicyParseException(TARVEX_LOCATION, "No subscriptions in policy");
        }
        ProductSubscription primary;
        bool baseFound = false;
        std::vector<ProductSubscription> others;
        for (const auto& entry : *entries)
        {
            auto subscription = subscriptionFromEntry(entry);
            // When several entries carry the base rigid name, the last one wins and earlier ones
            // are dropped: [base1, X, base2] gives primary base2 and others [X].
            if (subscription.rigidName == BaseProductRigidName)
            {
                primary = std::move(subscription);
                baseFound = true;
            }
            else
            {
                others.push_back(std::move(subscription));
            }
        }
        if (!baseFound)
        {
            POLICY_ERROR("WDRX base product name : " << BaseProductRigidName
                                                     << " not in the subscription of the policy.");
            throw PolicyParseException(TARVEX_LOCATION, "Invalid policy: No base subscription");
        }
        return {std::move(primary), std::move(others)};
    }

    std::vector<std::string> extractFeatures(const Policy& policy)
    {
        std::vector<std::string> features;
        const auto entries = extractValueFromPolicy(policy, "updating_features", Kind::array);
        // A missing key gives the empty list with no log, while an empty array logs the CORE
        // error.
        if (!entries)
        {
            return features;
        }
        if (entries->empty())
        {
            POLICY_ERROR("CORE not in the features of the policy.");
            return features;
        }
        bool coreSeen = false;
        std::size_t counted = 0;
        for (const auto& entry : *entries)
        {
            // Any string is kept, the empty one and duplicates included, and uses one of the
            // MaxFeatures places.
            if (entry.is_string())
            {
                // The CORE test is an exact, case-sensitive match on the whole entry.
                coreSeen = coreSeen || entry.get_ref<const std::string&>() == "CORE";
                features.push_back(entry.get<std::string>());
                ++counted;
            }
            else if (entry.is_null() || ((entry.is_array() || entry.is_object()) && entry.empty()))
            {
                // Null and empty arrays or objects are skipped without using a place.
                POLICY_WARN("feature is empty");
                continue;
            }
            else
            {
                // A wrong type still takes one of the places.
                POLICY_ERROR("Unexpected type while processing features, expected string is "
                             << jsonTypeName(entry.type()));
                // Example: ["CORE", 3, null] yields ["CORE"] with counted at 2, since 3 counts and
                // null does not.
                ++counted;
            }
            if (counted == MaxFeatures)
            {
                POLICY_WARN("Only processing first 200 features");
                break;
            }
        }
        // A missing CORE is only logged; the list is returned as is.
        if (!coreSeen)
        {
            POLICY_ERROR("CORE not in the features of the policy.");
        }
        return features;
    }

    std::pair<std::string, std::string> extractFixedVersion(const Policy& policy)
    {
        const auto name = extractValueFromPolicy(policy, "updating_fixedVersion.name", Kind::string);
        const auto token = extractValueFromPolicy(policy, "updating_fixedVersion.token", Kind::string);
        // Both keys must be strings; a name without a token, or the reverse, gives a pair of empty
        // strings.
        if (!name || !token)
        {
            return {};
        }
        return {name->get<std::string>(), token->get<std::string>()};
    }
} // namespace Common::Policy
