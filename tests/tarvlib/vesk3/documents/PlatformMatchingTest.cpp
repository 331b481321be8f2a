/*
 * Tests how `platform-def` elements are parsed into `PlatformDef` rules, how a single condition is
 * evaluated, the length limit on regex matching, and how `ResolvePlatform` applies a list of rules
 * to rewrite a platform name. `ParseRule` loads XML with pugixml and hands the root element to
 * `ParsePlatformDef`. That returns no value when no condition is found and throws a `"Malformed
 * platform-def"` text for bad input.
 */
#include "tarvlib/vesk3/PlatformMatching.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using namespace tarvlib::vesk3;

namespace
{
    // `first_child()` is the root element here. The `EXPECT` on `load_string` makes bad test XML
    // show up as a load failure rather than as a puzzling rule result.
    std::optional<PlatformDef> ParseRule(const std::string& xml)
    {
        pugi::xml_document document;
        EXPECT_TRUE(document.load_string(xml.c_str(), pugi::parse_default)) << xml;
        return ParsePlatformDef(document.first_child());
    }

    // Runs the parse and returns the text of whatever it throws, for comparing exact messages.
    std::string ParseError(const std::string& xml)
    {
        return TestSupport::ErrorText([&] { ParseRule(xml); });
    }

    // `PlatformDef` is built positionally: name, then the platform, version and distro condition
    // lists, with the last two defaulting to empty.
    PlatformDef Rule(std::string name, std::vector<PlatformCondition> platform,
                     std::vector<PlatformCondition> version = {}, std::vector<PlatformCondition> distro = {})
    {
        return PlatformDef{std::move(name), std::move(platform), std::move(version), std::move(distro)};
    }
} // namespace

// Each condition goes to the list named by its element, keeping document order within that list,
// so the five version conditions stay in the order they appear. XML comments are skipped.
TEST(PlatformMatchingTest, ParsesEveryOperatorIntoItsList)
{
    const auto rule = ParseRule(R"(<platform-def name="rhel8">
        <!-- comments are no children -->
        <platform eq="linux"/>
        <version ver-ge="8"/><version ver-lt="9"/>
        <distro regex-match="rhel.*"/>
        <version ver-eq="8"/><version ver-gt="7"/><version ver-le="8.9"/>
      </platform-def>)");
    ASSERT_TRUE(rule);
    EXPECT_EQ(*rule, Rule("rhel8", {{PlatformOperator::Eq, "linux"}},
                          {{PlatformOperator::VerGe, "8"},
                           {PlatformOperator::VerLt, "9"},
                           {PlatformOperator::VerEq, "8"},
                           {PlatformOperator::VerGt, "7"},
                           {PlatformOperator::VerLe, "8.9"}},
                          {{PlatformOperator::RegexMatch, "rhel.*"}}));
}

// A rule with no `platform`, `version` or `distro` condition yields no value. Unknown elements
// like `arch` are ignored without checking their attributes, a known element with an unknown
// operator such as `matches` is dropped, and text and CDATA children are skipped.
TEST(PlatformMatchingTest, ElementsThatAreNoRuleVanishSilently)
{
    for (const char* xml : {
             R"(<platform-def name="x"/>)",
             R"(<platform-def name="x"><arch eq="x86_64"/></platform-def>)",
             R"(<platform-def name="x"><platform eq="a"/><arch a="1" b="2"/></platform-def>)",
             R"(<platform-def name="x"><version matches="8"/></platform-def>)",
             R"(<platform-def name="x">text</platform-def>)",
             R"(<platform-def name="x"><![CDATA[cd]]></platform-def>)",
         })
    {
        EXPECT_FALSE(ParseRule(xml)) << xml;
    }
}

// A name that is missing or empty is an error, each match element must carry exactly one
// attribute, and a known operator needs a non-empty operand.
TEST(PlatformMatchingTest, MalformedRulesThrowTheirTexts)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(<platform-def><platform eq="a"/></platform-def>)",
         "Malformed platform-def: missing 'name' attribute in 'platform-def' element"},
        {R"(<platform-def name=""><platform eq="a"/></platform-def>)",
         "Malformed platform-def: missing 'name' attribute in 'platform-def' element"},
        {R"(<platform-def name="x"><platform eq="a" ver-eq="b"/></platform-def>)",
         "Malformed platform-def: field 'platform' match has 2 attributes, expected 1"},
        {R"(<platform-def name="x"><distro/></platform-def>)",
         "Malformed platform-def: field 'distro' match has 0 attributes, expected 1"},
        {R"(<platform-def name="x"><version ver-ge=""/></platform-def>)",
         "Malformed platform-def: field 'version' match operator 'ver-ge' has no operand"},
        // The attribute count is checked before the operator name.
        {R"(<platform-def name="x"><version bogus="1" other="2"/></platform-def>)",
         "Malformed platform-def: field 'version' match has 2 attributes, expected 1"},
    };
    for (const auto& [xml, message] : cases)
    {
        EXPECT_EQ(ParseError(xml), message) << xml;
    }
}

// `Eq` is an exact, case-sensitive compare, so two empty strings match. The `Ver*` operators
// compare versions part by part rather than as text, which is why `"8.10"` ≥ `"8.9"` holds.
// `RegexMatch` must cover the whole value: `"8"` fails on `"8.1"` while `"8.*"` matches. An
// invalid pattern like `"(8"` and an operator value outside the enum both give false instead of
// throwing.
TEST(PlatformMatchingTest, ConditionsFollowTheirOperator)
{
    struct Case
    {
        std::string value;
        PlatformOperator op;
        std::string operand;
        bool holds;
    };
    const std::vector<Case> cases{
        {"linux", PlatformOperator::Eq, "linux", true},
        {"Linux", PlatformOperator::Eq, "linux", false},
        {"", PlatformOperator::Eq, "", true},
        {"8.0", PlatformOperator::VerEq, "8.0", true},
        {"8.10", PlatformOperator::VerGe, "8.9", true},
        {"8.9", PlatformOperator::VerGe, "8.9", true},
        {"8.2", PlatformOperator::VerGe, "8.9", false},
        {"9", PlatformOperator::VerGt, "8", true},
        {"8", PlatformOperator::VerGt, "8", false},
        {"8", PlatformOperator::VerLe, "8", true},
        {"9", PlatformOperator::VerLe, "8", false},
        {"7", PlatformOperator::VerLt, "8", true},
        {"8", PlatformOperator::VerLt, "8", false},
        {"8.1", PlatformOperator::RegexMatch, "8", false},
        {"8.1", PlatformOperator::RegexMatch, "8.*", true},
        {"8.1", PlatformOperator::RegexMatch, "(8", false},
        {"8.1", static_cast<PlatformOperator>(7), "8.1", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MatchCondition(c.value, {c.op, c.operand}), c.holds)
            << c.value << " op " << static_cast<int>(c.op) << " " << c.operand;
    }
}

// Either a value or a pattern longer than `kMaxRegexInputLength` returns false without running the
// regex. At exactly the limit, matching still runs, even for the nested quantifier `"((a|b)+)*"`.
TEST(PlatformMatchingTest, OverlongRegexInputsAreRefusedWithoutMatching)
{
    const std::string longValue(200000, 'a');
    EXPECT_FALSE(MatchesRegex(longValue, "(a|b)*"));
    EXPECT_FALSE(MatchesRegex("a", std::string(kMaxRegexInputLength + 1, 'a') + "|a"));
    EXPECT_TRUE(MatchesRegex(std::string(kMaxRegexInputLength, 'a'), "a*"));
    EXPECT_TRUE(MatchesRegex(std::string(kMaxRegexInputLength, 'a'), "((a|b)+)*"));
}

// Rules are tried once each, in list order, and each sees the platform produced by earlier rules.
// All of a rule's conditions must hold, and an empty list holds for any value. Tracing `{linuxToX,
// xRhelToY}`: `"linux"` becomes `"x"`, then `"x"` with distro `"rhel"` becomes `"y"`. Reversed,
// `xRhelToY` misses `"linux"` and no second pass follows, leaving `"x"`.
TEST(PlatformMatchingTest, RulesApplyInOrderAndChain)
{
    // Version `"8"` and distro `"rhel"` are the details every case is checked against.
    const PlatformDetails rhel8{"8", "rhel"};
    const auto linuxToX = Rule("x", {{PlatformOperator::Eq, "linux"}});
    const auto xRhelToY = Rule("y", {{PlatformOperator::Eq, "x"}}, {}, {{PlatformOperator::Eq, "rhel"}});
    const auto versionOnly = Rule("v8", {}, {{PlatformOperator::VerGe, "8"}});

    struct Case
    {
        std::vector<PlatformDef> rules;
        std::string start;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "linux", "linux"},
        {{linuxToX, xRhelToY}, "linux", "y"},
        {{xRhelToY, linuxToX}, "linux", "x"},
        {{versionOnly}, "anything", "v8"},
        {{linuxToX}, "windows", "windows"},
        {{Rule("z", {{PlatformOperator::Eq, "linux"}}, {{PlatformOperator::VerGe, "9"}})}, "linux", "linux"},
    };
    for (const auto& c : cases)
    {
        std::string platform = c.start;
        ResolvePlatform(platform, rhel8, c.rules);
        EXPECT_EQ(platform, c.expected);
    }
}
