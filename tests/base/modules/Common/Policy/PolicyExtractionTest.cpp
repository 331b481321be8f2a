#include "Common/Policy/PolicyExtraction.h"
#include "Common/Policy/PolicyParseException.h"
#include "Common/Policy/UpdateSettings.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Common::Policy;
using nlohmann::json;

namespace
{
    const std::string PolicyLogger = "Policy";

    UpdatePolicy policyFrom(const std::string& text)
    {
        return UpdatePolicy(json::parse(text));
    }

    UpdatePolicy policyWith(const std::string& key, json value)
    {
        return UpdatePolicy(json{{key, std::move(value)}});
    }

    std::size_t countContaining(const TestSupport::LogCapture& logs, log4cplus::LogLevel level, const std::string& text)
    {
        return logs.find(PolicyLogger, level, text).size();
    }
} // namespace

TEST(PolicyKovUrl, FallsBackToTheDefaultUnlessTheUrlIsUsable)
{
    const std::string defaultUrl = UpdateSettings::DefaultTarvexKovUrl();
    struct Case
    {
        std::string policy;
        std::string expected;
        log4cplus::LogLevel level;
        std::string line;
    };
    const std::vector<Case> cases{
        {R"({})", defaultUrl, log4cplus::INFO_LOG_LEVEL, "Using default tarvex kov url"},
        {R"({"serverNames_vesk3": {"kov": ""}})", defaultUrl, log4cplus::WARN_LOG_LEVEL, "KOV hostname is empty in policy"},
        {R"({"serverNames_vesk3": {"kov": 5}})", defaultUrl, log4cplus::ERROR_LOG_LEVEL,
         R"(Field "serverNames_vesk3.kov" has value 5 of type number, expected string)"},
        {R"({"serverNames_vesk3": {"kov": "a:1:2"}})", defaultUrl, log4cplus::WARN_LOG_LEVEL, "Malformed url 'a:1:2' in policy"},
        {R"({"serverNames_vesk3": {"kov": "kov.example.com"}})", "https://kov.example.com", log4cplus::INFO_LOG_LEVEL, ""},
        {R"({"serverNames_vesk3": {"kov": "https://kov.example.com:8443"}})", "https://kov.example.com:8443",
         log4cplus::INFO_LOG_LEVEL, ""},
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractVESK3KovUrl(policyFrom(c.policy)), c.expected) << c.policy;
        if (!c.line.empty())
        {
            EXPECT_TRUE(logs.contains(PolicyLogger, c.level, c.line)) << c.policy << "\n" << logs.dump();
        }
    }
    // A number is first refused by the reader, then the default is announced.
    TestSupport::LogCapture logs;
    extractVESK3KovUrl(policyFrom(R"({"serverNames_vesk3": {"kov": 5}})"));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::INFO_LOG_LEVEL, "Using default tarvex kov url"));
}

TEST(PolicyCdnUrls, UsableUrlsReplaceTheDefaultListEntirely)
{
    const auto defaults = UpdateSettings::DefaultTarvexCDNUrls();
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractVESK3TarvexUrls(policyFrom("{}")), defaults);
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "No Tarvex urls in policy"));
    }
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractVESK3TarvexUrls(policyFrom(R"({"serverNames_vesk3": {"contentServers": []}})")), defaults);
        EXPECT_EQ(countContaining(logs, log4cplus::WARN_LOG_LEVEL, ""), 0u) << logs.dump();
    }
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractVESK3TarvexUrls(policyFrom(R"({"serverNames_vesk3": {"contentServers": [5, "", "a:1:2"]}})")),
                  defaults);
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Url: 5 is not a string"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Url field is empty"));
    }
    EXPECT_EQ(extractVESK3TarvexUrls(policyFrom(
                  R"({"serverNames_vesk3": {"contentServers": ["cdn2.example:8443", "https://cdn1.example", "cdn2.example:8443"]}})")),
              (std::vector<std::string>{"https://cdn2.example:8443", "https://cdn1.example", "https://cdn2.example:8443"}));
}

TEST(PolicyNameLists, SuiteNamesAreBoundedInLengthAndCount)
{
    const std::string longest(254, 's');
    const std::string tooLong(255, 's');
    {
        TestSupport::LogCapture logs;
        const auto names = getSuiteNames(policyWith("updating_suiteFileNames", {longest, tooLong, "", 7, nullptr}));
        ASSERT_TRUE(names);
        EXPECT_EQ(*names, std::set<std::string>{longest});
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "SuiteName is too long, discarding"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "SuiteName is empty"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL,
                             "Unexpected type while processing suiteNames, expected string is number"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL,
                             "Unexpected type while processing suiteNames, expected string is null"));
        EXPECT_EQ(logs.find(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "")[0].function, "getSuiteNames");
    }

    json eleven = json::array();
    for (int i = 0; i < 11; ++i)
    {
        eleven.push_back("suite" + std::to_string(i));
    }
    {
        TestSupport::LogCapture logs;
        const auto names = getSuiteNames(policyWith("updating_suiteFileNames", eleven));
        EXPECT_EQ(names->size(), 10u);
        EXPECT_EQ(names->count("suite10"), 0u);
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Only processing first 10 suiteNames"));
    }
    {
        eleven.erase(10);
        TestSupport::LogCapture logs;
        EXPECT_EQ(getSuiteNames(policyWith("updating_suiteFileNames", eleven))->size(), 10u);
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Only processing first 10 suiteNames"));
    }
    // Duplicates count towards the ten.
    json repeated(10, "same");
    repeated.push_back("second");
    EXPECT_EQ(*getSuiteNames(policyWith("updating_suiteFileNames", repeated)), std::set<std::string>{"same"});

    const auto onlyBad = getSuiteNames(policyWith("updating_suiteFileNames", {1, ""}));
    ASSERT_TRUE(onlyBad);
    EXPECT_TRUE(onlyBad->empty());
    EXPECT_FALSE(getSuiteNames(policyFrom("{}")));
    EXPECT_FALSE(getSuiteNames(policyWith("updating_suiteFileNames", "not a list")));
}

TEST(PolicyNameLists, ReleaseGroupsStopAtTwoHundred)
{
    json groups = json::array();
    for (int i = 0; i < 201; ++i)
    {
        groups.push_back("group" + std::to_string(i));
    }
    groups.push_back(true);
    TestSupport::LogCapture logs;
    const auto taken = getReleaseGroups(policyWith("updating_releaseGroups", groups));
    EXPECT_EQ(taken->size(), 200u);
    EXPECT_EQ(taken->count("group200"), 0u);
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Only processing first 200 release groups"));
    EXPECT_FALSE(logs.containsText("expected string is boolean"));

    logs.clear();
    getReleaseGroups(policyWith("updating_releaseGroups", {std::string(255, 'g'), "", json::object()}));
    for (const auto* line : {"releaseGroup is too long, discarding", "releaseGroup is empty",
                             "Unexpected type while processing release groups, expected string is object"})
    {
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, line)) << line;
    }
}

TEST(PolicySubscriptions, BaseProductBecomesThePrimarySubscription)
{
    const auto [primary, others] = extractCloudSubscriptions(policyFrom(R"({"updating_cloudSubscriptions": [
        {"rigidName": "Wendra-Base", "tag": "OLD", "id": "1"},
        {"rigidName": "Plugin-A", "tag": "RECOMMENDED", "id": "2", "fixedVersion": "1.2.3", "baseVersion": "9"},
        {"rigidName": "Wendra-Base", "tag": "RECOMMENDED", "id": "3", "baseVersion": ""},
        {"rigidName": "Plugin-A", "tag": "RECOMMENDED", "id": "2", "fixedVersion": "1.2.3", "baseVersion": "9"}
    ]})"));
    EXPECT_EQ(primary, (ProductSubscription{"Wendra-Base", "", "RECOMMENDED", "", "3"}));
    const ProductSubscription plugin{"Plugin-A", "9", "RECOMMENDED", "1.2.3", "2"};
    EXPECT_EQ(others, (std::vector<ProductSubscription>{plugin, plugin}));
}

TEST(PolicySubscriptions, UnusableSubscriptionsRefuseThePolicy)
{
    struct Case
    {
        std::string subscriptions;
        std::string error;
        std::string logLine;
    };
    const std::vector<Case> cases{
        {"null", "No subscriptions in policy", "No subscriptions in policy"},
        {"[]", "No subscriptions in policy", "No subscriptions in policy"},
        {R"([{"rigidName": "Plugin-A", "tag": "T", "id": "1"}])", "Invalid policy: No base subscription",
         "WDRX base product name : Wendra-Base not in the subscription of the policy."},
        {R"([{"rigidName": "Wendra-Base", "tag": "T", "id": "1"}, {"rigidName": "Plugin-A", "id": "2"}])",
         "Error in extracting cloud subscriptions",
         "Encountered error extracting cloud subscriptions details, required field tag, contains errors: Key not found in json"},
        {R"([{"rigidName": "Wendra-Base", "tag": "T", "id": "1"}, "Plugin-A"])", "Error in extracting cloud subscriptions",
         "Encountered error extracting cloud subscriptions details, required field id, contains errors: Key not found in json"},
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        const auto policy = policyFrom(R"({"updating_cloudSubscriptions": )" + c.subscriptions + "}");
        try
        {
            extractCloudSubscriptions(policy);
            ADD_FAILURE() << "no exception for " << c.subscriptions;
        }
        catch (const PolicyParseException& e)
        {
            EXPECT_STREQ(e.what(), c.error.c_str());
            EXPECT_NE(e.file(), nullptr);
        }
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::ERROR_LOG_LEVEL, c.logLine)) << c.subscriptions << "\n" << logs.dump();
    }
}

TEST(PolicyFeatures, StringsAreKeptAndOnlyCountedEntriesUseUpTheLimit)
{
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractFeatures(policyWith("updating_features", {"CORE", ""})), (std::vector<std::string>{"CORE", ""}));
        EXPECT_FALSE(logs.containsText("CORE not in"));
    }
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(extractFeatures(policyWith("updating_features", {nullptr, "CORE", json::array(), "ALPHA", "ALPHA"})),
                  (std::vector<std::string>{"CORE", "ALPHA", "ALPHA"}));
        EXPECT_EQ(countContaining(logs, log4cplus::WARN_LOG_LEVEL, "feature is empty"), 2u);
    }
    {
        json numbersThenCore(200, 1);
        numbersThenCore.push_back("CORE");
        TestSupport::LogCapture logs;
        EXPECT_TRUE(extractFeatures(policyWith("updating_features", numbersThenCore)).empty());
        EXPECT_EQ(countContaining(logs, log4cplus::ERROR_LOG_LEVEL,
                                  "Unexpected type while processing features, expected string is number"),
                  200u);
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::WARN_LOG_LEVEL, "Only processing first 200 features"));
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::ERROR_LOG_LEVEL, "CORE not in the features of the policy."));
    }
    {
        TestSupport::LogCapture logs;
        EXPECT_TRUE(extractFeatures(policyWith("updating_features", json::array())).empty());
        EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::ERROR_LOG_LEVEL, "CORE not in the features of the policy."));
    }
    {
        TestSupport::LogCapture logs;
        EXPECT_TRUE(extractFeatures(policyFrom("{}")).empty());
        EXPECT_FALSE(logs.containsText("CORE not in"));
    }
}

TEST(PolicyFixedVersion, NameAndTokenAreTakenTogetherOrNotAtAll)
{
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(extractFixedVersion(policyFrom(R"({"updating_fixedVersion": {"name": "LTS", "token": "t0"}})")), Pair("LTS", "t0"));
    EXPECT_EQ(extractFixedVersion(policyFrom(R"({"updating_fixedVersion": {"name": "LTS"}})")), Pair());
    EXPECT_EQ(extractFixedVersion(policyFrom(R"({"updating_fixedVersion": {"token": "t0"}})")), Pair());
    EXPECT_EQ(extractFixedVersion(policyFrom(R"({"updating_fixedVersion": {"name": "LTS", "token": 3}})")), Pair());
}
