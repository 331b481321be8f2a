#include "Common/Policy/PolicyReader.h"
#include "Common/Policy/UrlValidation.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using namespace Common::Policy;
using Kind = nlohmann::json::value_t;
using nlohmann::json;

namespace
{
    const std::string PolicyLogger = "Policy";
}

TEST(PolicyDocument, ConstructionTakesTheDocumentOver)
{
    json document = {{"updating_features", {"CORE"}}};
    const UpdatePolicy policy(std::move(document));
    EXPECT_TRUE(document.is_null());
    EXPECT_EQ(policy.document["updating_features"][0], "CORE");
}

TEST(PolicyReader, TypeNamesTreatEveryNumberKindAlike)
{
    EXPECT_STREQ(jsonTypeName(Kind::number_integer), "number");
    EXPECT_STREQ(jsonTypeName(Kind::number_unsigned), "number");
    EXPECT_STREQ(jsonTypeName(Kind::number_float), "number");
    EXPECT_STREQ(jsonTypeName(Kind::boolean), "boolean");
    EXPECT_STREQ(jsonTypeName(Kind::discarded), "discarded");
    EXPECT_STREQ(jsonTypeName(static_cast<Kind>(99)), "unknown type");
}

TEST(PolicyReader, DottedKeysDescendIntoObjects)
{
    const Policy policy(json::parse(R"({
        "updating_fixedVersion": {"name": "LTS 2026", "token": "tok"},
        "flags": {"vesk3.force-update": true},
        "port": 5.5,
        "": {"": "empty names"}
    })"));

    EXPECT_EQ(extractValueFromPolicy(policy, "updating_fixedVersion.name", Kind::string), json("LTS 2026"));
    EXPECT_EQ(extractValueFromPolicy(policy, "updating_fixedVersion", Kind::object)->size(), 2u);
    // 5.5 passes as a number whatever number kind is asked for.
    EXPECT_EQ(extractValueFromPolicy(policy, "port", Kind::number_integer), json(5.5));
    EXPECT_EQ(extractValueFromPolicy(policy, ".", Kind::string), json("empty names"));
    // A member name holding a dot is not reachable by a dotted key.
    TestSupport::LogCapture logs;
    EXPECT_FALSE(extractValueFromPolicy(policy, "flags.vesk3.force-update", Kind::boolean));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::DEBUG_LOG_LEVEL, "flags.vesk3.force-update was not found in policy"));
}

TEST(PolicyReader, MissingPathsAndWrongTypesGiveNothingWithTheirLogLines)
{
    const Policy policy(json::parse(R"({"updating_fixedVersion": "not an object", "proxy": null})"));
    const Policy nullPolicy(json{});

    TestSupport::LogCapture logs;
    EXPECT_FALSE(extractValueFromPolicy(nullPolicy, "serverNames_vesk3.kov", Kind::string));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::DEBUG_LOG_LEVEL, "serverNames_vesk3.kov was not found in policy"));

    EXPECT_FALSE(extractValueFromPolicy(policy, "updating_fixedVersion.name", Kind::string));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::DEBUG_LOG_LEVEL, "updating_fixedVersion.name was not found in policy"));

    EXPECT_FALSE(extractValueFromPolicy(policy, "proxy", Kind::string));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::ERROR_LOG_LEVEL,
                         R"(Field "proxy" has value null of type null, expected string)"))
        << logs.dump();
}

TEST(PolicyReader, LoggedCopiesOfPolicyValuesMaskCredentials)
{
    const Policy policy(json::parse(R"({"proxy": {"url": "http://alice:s3cret@proxy.example:3128",
                                                  "credentials": "QOB1:opaque", "Password": "pw"}})"));
    TestSupport::LogCapture logs;
    EXPECT_FALSE(extractValueFromPolicy(policy, "proxy", Kind::array));
    EXPECT_TRUE(logs.has(PolicyLogger, log4cplus::ERROR_LOG_LEVEL,
                         R"(Field "proxy" has value {"Password":"***","credentials":"***",)"
                         R"("url":"http://***@proxy.example:3128"} of type object, expected array)"))
        << logs.dump();
    EXPECT_FALSE(logs.containsText("s3cret"));
    EXPECT_FALSE(logs.containsText("opaque"));
}

TEST(PolicyUrls, ValidateUrlAcceptsHostAndDecimalPortOnly)
{
    struct Case
    {
        std::string url;
        bool valid;
        std::string warning; // empty: no WARN line expected
    };
    const std::vector<Case> cases{
        {"https://host1:443", true, ""},
        {"host1", true, ""},
        {"host1.example.com:99999", true, ""}, // the port is only checked for digits here
        {"host1:", false, "Invalid url 'host1:' port is not a number in policy"},
        {"host1:80a", false, "Invalid url 'host1:80a' port is not a number in policy"},
        {"a:1:2", false, "Malformed url 'a:1:2' in policy"},
        {"http://host1", false, "Invalid url 'http://host1' port is not a number in policy"},
        {"https://host1/path", false, "Invalid host 'host1/path' in policy: "},
        {"", false, "Invalid host '' in policy: "},
        {"https://user:pw@host1", false, "Invalid url '***@host1' port is not a number in policy"},
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        EXPECT_EQ(validateUrl(c.url), c.valid) << c.url;
        if (c.warning.empty())
        {
            EXPECT_TRUE(logs.records().empty()) << logs.dump();
        }
        else
        {
            EXPECT_TRUE(logs.contains(PolicyLogger, log4cplus::WARN_LOG_LEVEL, c.warning)) << c.url << "\n" << logs.dump();
        }
    }
}

TEST(PolicyUrls, PrefixHttpsAddsTheSchemeOnlyWhenMissing)
{
    for (const auto& [url, expected] : std::vector<std::pair<std::string, std::string>>{
             {"https://x", "https://x"}, {"x", "https://x"}, {"HTTPS://x", "https://HTTPS://x"}, {"", "https://"}})
    {
        std::string changed = url;
        prefixHttps(changed);
        EXPECT_EQ(changed, expected);
    }
}

TEST(PolicyObjectChecks, ValidateJsonKeysReportsEveryFailureKind)
{
    const json object = json::parse(R"({"s": "text", "empty": "", "n": null, "o": {}, "a": [], "f": false,
                                        "zero": 0, "real": 5.5, "list": [1]})");
    const std::map<std::string, Kind> expected{
        {"s", Kind::string},   {"empty", Kind::string},         {"n", Kind::string},
        {"o", Kind::object},   {"a", Kind::array},              {"f", Kind::boolean},
        {"zero", Kind::number_unsigned}, {"real", Kind::number_integer}, {"list", Kind::object},
        {"absent", Kind::string}};

    auto result = validateJsonKeys(object, expected);
    ASSERT_TRUE(result.isErr());
    const auto outcome = result.error();
    EXPECT_EQ(outcome.errors, (std::map<std::string, std::string>{
                                  {"empty", "value is an empty string"},
                                  {"n", "contains no value"},
                                  {"o", "contains no value"},
                                  {"a", "contains no value"},
                                  {"list", "value is not of type: object, actual type: array"},
                                  {"absent", "Key not found in json"}}));
    EXPECT_EQ(outcome.values.size(), 4u); // s, f, zero, real: false, 0 and 5.5 are values
    EXPECT_EQ(outcome.values.at("f"), json(false));

    auto onArray = validateJsonKeys(json::array({1, 2}), {{"a", Kind::string}, {"b", Kind::number_integer}});
    ASSERT_TRUE(onArray.isErr());
    EXPECT_EQ(onArray.error().errors, (std::map<std::string, std::string>{{"a", "Key not found in json"},
                                                                            {"b", "Key not found in json"}}));

    auto nothingExpected = validateJsonKeys(object, {});
    ASSERT_TRUE(nothingExpected.isOk());
    EXPECT_TRUE(nothingExpected.value().values.empty());
}

TEST(PolicyObjectChecks, OptionalMembersNeverFailTheObject)
{
    const std::vector<JsonKeySpec> keys{{false, Kind::string, "hostname"},
                                        {false, Kind::string, "id"},
                                        {true, Kind::number_integer, "port"},
                                        {true, Kind::string, "note"},
                                        {true, Kind::boolean, "note"}}; // the second spec of a key in a group does not count

    auto ok = validateJsonArrayEntries(json::parse(R"({"hostname": "h", "id": "1", "port": 8080, "note": ""})"), keys);
    ASSERT_TRUE(ok.isOk());
    const auto accepted = ok.value();
    EXPECT_EQ(accepted.values, (std::map<std::string, json>{{"hostname", "h"}, {"id", "1"}, {"port", 8080}}));
    EXPECT_EQ(accepted.errors, (std::map<std::string, std::string>{{"note", "value is an empty string"}}));

    auto allOptionalFine = validateJsonArrayEntries(json::parse(R"({"hostname": "h", "id": "1", "port": 1, "note": "n"})"), keys);
    ASSERT_TRUE(allOptionalFine.isOk());
    EXPECT_TRUE(allOptionalFine.value().errors.empty());

    // A failing required member: the passing required ones are kept, optional ones not examined.
    auto failed = validateJsonArrayEntries(json::parse(R"({"hostname": "h", "port": 8080})"), keys);
    ASSERT_TRUE(failed.isErr());
    const auto refused = failed.error();
    EXPECT_EQ(refused.values, (std::map<std::string, json>{{"hostname", "h"}}));
    EXPECT_EQ(refused.errors, (std::map<std::string, std::string>{{"id", "Key not found in json"}}));
}
