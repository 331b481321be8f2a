#pragma once

#include "Common/Exceptions/IException.h"
#include "tarvlib/base/IsSpace.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Common::StringUtils
{
    class StringUtilsException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
    };

    class StringUtilsFileNotFoundException : public StringUtilsException
    {
    public:
        using StringUtilsException::StringUtilsException;
    };

    // The whitespace test that callers pass to trim: tab, line feed, vertical tab, form feed,
    // carriage return and space, decided on the byte (the same test as tarvlib::string::IsSpace).
    inline bool isSpace(char c) noexcept
    {
        return tarvlib::string::IsSpace(c);
    }

    // Splits at every whole, non-overlapping match of separator, left to right, stopping after
    // maxSplits matches when it is not 0. The result has one element more than the number of
    // splits made; an empty text gives one empty string, an empty separator the text itself.
    inline std::vector<std::string> splitString(
        const std::string& text,
        const std::string& separator,
        std::uint32_t maxSplits = 0)
    {
        if (text.empty() || separator.empty())
        {
            return { text };
        }
        std::vector<std::string> parts;
        std::size_t position = 0;
        std::uint32_t splits = 0;
        while (true)
        {
            const auto match = text.find(separator, position);
            if (match == std::string::npos)
            {
                parts.push_back(text.substr(position));
                return parts;
            }
            parts.push_back(text.substr(position, match - position));
            ++splits;
            position = match + separator.size();
            if ((maxSplits != 0 && splits == maxSplits) || position == text.size())
            {
                parts.push_back(text.substr(position));
                return parts;
            }
        }
    }

    // Removes trailing characters for which isTrimmed holds.
    template <typename Predicate>
    std::string rTrim(std::string text, Predicate isTrimmed)
    {
        std::size_t end = text.size();
        while (end > 0 && isTrimmed(text[end - 1]))
        {
            --end;
        }
        text.erase(end);
        return text;
    }

    // Removes trailing, then leading characters for which isTrimmed holds; the inside of the
    // text is left alone.
    template <typename Predicate>
    std::string trim(std::string text, Predicate isTrimmed)
    {
        text = rTrim(std::move(text), isTrimmed);
        std::size_t begin = 0;
        while (begin < text.size() && isTrimmed(text[begin]))
        {
            ++begin;
        }
        text.erase(0, begin);
        return text;
    }

    // Value of the first line "key = value" (blanks around both trimmed) that begins with the
    // exact bytes of key and whose name part, before the first "=", is key itself. Sections,
    // comments and quotes have no meaning here. Empty when no line matches. The reader over a
    // file, extractValueFromIniFile, is in libcommon (Common/UtilityImpl/IniFileValue.h).
    inline std::optional<std::string> extractValueFromIniContent(
        const std::vector<std::string>& lines,
        const std::string& key)
    {
        for (const auto& line : lines)
        {
            if (line.compare(0, key.size(), key) != 0 || line.find('=') == std::string::npos)
            {
                continue;
            }
            const auto nameAndValue = splitString(line, "=", 1);
            if (trim(nameAndValue[0], isSpace) == key)
            {
                return trim(nameAndValue[1], isSpace);
            }
        }
        return std::nullopt;
    }

    // Replaces every non-overlapping match of pattern, left to right; the replacement is never
    // scanned again. An empty pattern leaves the text as it is.
    inline std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
    {
        if (pattern.empty())
        {
            return text;
        }
        std::string result;
        std::size_t position = 0;
        for (auto match = text.find(pattern); match != std::string::npos; match = text.find(pattern, position))
        {
            result.append(text, position, match - position).append(replacement);
            position = match + pattern.size();
        }
        result.append(text, position, std::string::npos);
        return result;
    }
} // namespace Common::StringUtils
