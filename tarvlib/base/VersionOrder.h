#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tarvlib::string::detail
{
    // The one version order of the product, shared by tarvlib::string::VersionComparison and
    // Common::StringUtils::isVersionOlder: the texts are split at "." and "-"; parts made only
    // of digits compare as numbers (of any length), other parts byte by byte; a missing part
    // sorts lower, so "1.2" < "1.10" < "1.10.1". Returns -1, 0 or 1.

    inline std::vector<std::string_view> SplitVersionParts(std::string_view text)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i)
        {
            if (i == text.size() || text[i] == '.' || text[i] == '-')
            {
                parts.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    }

    inline bool IsAllDigits(std::string_view part)
    {
        if (part.empty())
        {
            return false;
        }
        for (char c : part)
        {
            if (c < '0' || c > '9')
            {
                return false;
            }
        }
        return true;
    }

    inline int Sign(int value) { return (value > 0) - (value < 0); }

    // Numbers of any length: without leading zeros the longer one is larger, and numbers of
    // equal length order like their digits.
    inline int CompareNumericParts(std::string_view a, std::string_view b)
    {
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
        if (a.size() != b.size())
        {
            return a.size() < b.size() ? -1 : 1;
        }
        return Sign(a.compare(b));
    }

    inline int CompareVersionPart(std::string_view a, std::string_view b)
    {
        if (IsAllDigits(a) && IsAllDigits(b))
        {
            return CompareNumericParts(a, b);
        }
        // std::string_view compares through char_traits<char>, which orders bytes unsigned.
        return Sign(a.compare(b));
    }

    inline int CompareVersions(std::string_view first, std::string_view second)
    {
        const auto a = SplitVersionParts(first);
        const auto b = SplitVersionParts(second);
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            if (const int order = CompareVersionPart(a[i], b[i]); order != 0)
            {
                return order;
            }
        }
        if (a.size() == b.size())
        {
            return 0;
        }
        return a.size() < b.size() ? -1 : 1;
    }
} // namespace tarvlib::string::detail
