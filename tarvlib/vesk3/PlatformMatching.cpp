/*
 * Parses platform-def XML elements into rules and applies them to rename the current platform.
 * ParsePlatformDef needs a name, then reads child elements platform, version or distro, each
 * carrying exactly one attribute: the attribute's name is the operator and its value the operand.
 * An unknown child or operator makes the whole rule be skipped (nullopt), while a missing name, a
 * wrong attribute count or an empty operand throws. ResolvePlatform tests the rules in order. Each
 * matching rule overwrites the platform, so later rules see the new name and the last match
 * decides.
 */
#include "tarvlib/vesk3/PlatformMatching.h"

#include "tarvlib/base/VersionComparison.h"

#include <array>
// GCC 12 reports a false "may be used uninitialized" inside libstdc++'s regex compiler.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tarvlib::vesk3
{
    namespace
    {
        // The string-to-operator table searched by OperatorNamed; it is scanned linearly.
        constexpr std::array<std::pair<std::string_view, PlatformOperator>, 7> kOperators{{
            {"eq", PlatformOperator::Eq},
            {"ver-eq", PlatformOperator::VerEq},
            {"ver-ge", PlatformOperator::VerGe},
            {"ver-gt", PlatformOperator::VerGt},
            {"ver-le", PlatformOperator::VerLe},
            {"ver-lt", PlatformOperator::VerLt},
            {"regex-match", PlatformOperator::RegexMatch},
        }};

        std::optional<PlatformOperator> OperatorNamed(std::string_view name)
        {
            for (const auto& [text, op] : kOperators)
            {
                if (text == name)
                {
                    return op;
                }
            }
            return std::nullopt;
        }

        // The condition list of a rule that a child element name selects, or null.
        std::vector<PlatformCondition>* ListNamed(PlatformDef& rule, std::string_view name)
        {
            if (name == "platform")
            {
                return &rule.platform;
            }
            if (name == "version")
            {
                return &rule.version;
            }
            if (name == "distro")
            {
                return &rule.distro;
            }
            return nullptr;
        }

        // The attributes are walked one by one to count them.
        std::size_t AttributeCount(const pugi::xml_node& node)
        {
            std::size_t count = 0;
            for ([[maybe_unused]] const auto& attribute : node.attributes())
            {
                ++count;
            }
            return count;
        }

        // An empty list holds at once, so a rule that has no conditions for a field ignores that
        // field.
        bool AllHold(const std::string& value, const std::vector<PlatformCondition>& conditions)
        {
            for (const auto& condition : conditions)
            {
                if (!MatchCondition(value, condition))
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace

    std::optional<PlatformDef> ParsePlatformDef(const pugi::xml_node& element)
    {
        PlatformDef rule;
        rule.name = element.attribute("name").value();
        // The name is checked before the children, so a nameless element throws even when it has
        // no children.
        if (rule.name.empty())
        {
            throw std::runtime_error(
                "Malformed platform-def: missing 'name' attribute in 'platform-def' element");
        }
        // A rule with no children is skipped, not treated as matching everything.
        if (!element.first_child())
        {
            return std::nullopt;
        }
        for (const auto& child : element.children())
        {
            const std::string childName = child.name();
            auto* list = ListNamed(rule, childName);
            if (list == nullptr)
            {
                // An unknown child name drops the whole rule, even when its other children were
                // valid.
                return std::nullopt;
            }
            const std::size_t count = AttributeCount(child);
            // Example: <version ver-ge="1" ver-lt="2"/> has 2 attributes and throws; two bounds
            // need two separate version children.
            if (count != 1)
            {
                throw std::runtime_error("Malformed platform-def: field '" + childName + "' match has " +
                                         std::to_string(count) + " attributes, expected 1");
            }
            const auto attribute = child.first_attribute();
            const auto op = OperatorNamed(attribute.name());
            if (!op)
            {
                // An unknown operator name skips the rule without an error, unlike a wrong
                // attribute count.
                return std::nullopt;
            }
            std::string operand = attribute.value();
            // An empty operand throws rather than becoming a condition that tests against "".
            if (operand.empty())
            {
                throw std::runtime_error("Malformed platform-def: field '" + childName + "' match operator '" +
                                         attribute.name() + "' has no operand");
            }
            list->push_back(PlatformCondition{*op, std::move(operand)});
        }
        return rule;
    }

    bool MatchCondition(const std::string& value, const PlatformCondition& condition)
    {
        switch (condition.op)
        {
            case PlatformOperator::Eq:
                return value == condition.operand;
            case PlatformOperator::VerEq:
                return tarvlib::string::VersionComparison(value, condition.operand) == 0;
            case PlatformOperator::VerGe:
                return tarvlib::string::VersionComparison(value, condition.operand) >= 0;
            case PlatformOperator::VerGt:
                return tarvlib::string::VersionComparison(value, condition.operand) > 0;
            case PlatformOperator::VerLe:
                return tarvlib::string::VersionComparison(value, condition.operand) <= 0;
            case PlatformOperator::VerLt:
                return tarvlib::string::VersionComparison(value, condition.operand) < 0;
            case PlatformOperator::RegexMatch:
                return MatchesRegex(value, condition.operand);
        }
        // Reached only for an op value outside the enumerators listed above.
        return false;
    }

    bool MatchesRegex(const std::string& value, const std::string& pattern)
    {
        // Values or patterns longer than kMaxRegexInputLength are never compiled and count as no
        // match.
        if (value.size() > kMaxRegexInputLength || pattern.size() > kMaxRegexInputLength)
        {
            return false;
        }
        try
        {
            // The pattern is compiled on every call; an invalid pattern throws and is caught below
            // as no match.
            const std::regex expression(pattern, std::regex::ECMAScript);
            // regex_match needs the whole value to match, not just a part of it, so "x86_64" does
            // not match the pattern "x86".
            return std::regex_match(value, expression);
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    void ResolvePlatform(std::string& platform, const PlatformDetails& details,
                         const std::vector<PlatformDef>& rules)
    {
        for (const auto& rule : rules)
        {
            // `platform` is changed in place during the loop. Example: rule A (platform eq "linux"
            // → "l2") followed by rule B (platform eq "l2" → "l3") turns "linux" into "l3".
            if (AllHold(platform, rule.platform) && AllHold(details.version, rule.version) &&
                AllHold(details.distro, rule.distro))
            {
                platform = rule.name;
            }
        }
    }
} // namespace tarvlib::vesk3
#pragma GCC diagnostic pop
