#pragma once

#include <string_view>

namespace tarvlib::string
{
    // The text without its trailing bytes for which isTrimmed holds.
    template <typename Predicate>
    constexpr std::string_view TrimEnd(std::string_view text, Predicate isTrimmed)
    {
        while (!text.empty() && isTrimmed(text.back()))
        {
            text.remove_suffix(1);
        }
        return text;
    }

    // The text without its leading bytes for which isTrimmed holds.
    template <typename Predicate>
    constexpr std::string_view TrimStart(std::string_view text, Predicate isTrimmed)
    {
        while (!text.empty() && isTrimmed(text.front()))
        {
            text.remove_prefix(1);
        }
        return text;
    }

    // Both ends; the inside of the text is left alone.
    template <typename Predicate>
    constexpr std::string_view Trim(std::string_view text, Predicate isTrimmed)
    {
        return TrimStart(TrimEnd(text, isTrimmed), isTrimmed);
    }
} // namespace tarvlib::string
