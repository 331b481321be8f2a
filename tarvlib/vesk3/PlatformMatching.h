#pragma once

#include "tarvlib/vesk3/PlatformDef.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // Reads one `platform-def` element. An empty result means the element is no rule this
    // reader understands (unknown child or operator, no children); malformed rules throw
    // std::runtime_error.
    std::optional<PlatformDef> ParsePlatformDef(const pugi::xml_node& element);

    bool MatchCondition(const std::string& value, const PlatformCondition& condition);

    // Whole-value ECMAScript match. An invalid or too complex pattern gives false; so do a
    // pattern or a value longer than kMaxRegexInputLength, since libstdc++'s matcher recurses
    // per character and could otherwise overflow the stack.
    bool MatchesRegex(const std::string& value, const std::string& pattern);
    inline constexpr std::size_t kMaxRegexInputLength = 1024;

    // Applies the rules in order; each rule that matches renames the platform, so later rules
    // see the new name and the last matching rule wins.
    void ResolvePlatform(std::string& platform, const PlatformDetails& details,
                         const std::vector<PlatformDef>& rules);
} // namespace tarvlib::vesk3
