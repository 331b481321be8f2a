#pragma once

#include "Common/Exceptions/IException.h"
#include "tarvlib/base/IsSpace.h"
#include "tarvlib/base/Trim.h"

#include <algorithm>
#include <cstdint>
#include <limits>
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
        text.erase(tarvlib::string::TrimEnd(text, isTrimmed).size());
        return text;
    }

    // Removes trailing, then leading characters for which isTrimmed holds; the inside of the
    // text is left alone.
    template <typename Predicate>
    std::string trim(std::string text, Predicate isTrimmed)
    {
        return std::string(tarvlib::string::Trim(text, isTrimmed));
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

    namespace Detail
    {
        // Reads a decimal integer as the standard string-to-number conversions do: leading
        // white space (isSpace) skipped, one optional sign, then digits up to the first other
        // character. Failure gives 0 and the text of Failed to find integer from output,
        // naming the conversion ("stoi", "stol") as its reason.
        template <typename Integer>
        std::pair<Integer, std::string> parseLeadingInteger(const std::string& text, const char* conversionName)
        {
            const auto failure = [&] {
                return std::pair<Integer, std::string>{
                    0, "Failed to find integer from output: '" + text + "'. Error message: " + conversionName
                };
            };
            std::size_t position = 0;
            while (position < text.size() && isSpace(text[position]))
            {
                ++position;
            }
            bool negative = false;
            if (position < text.size() && (text[position] == '+' || text[position] == '-'))
            {
                negative = text[position] == '-';
                ++position;
            }
            if (position == text.size() || text[position] < '0' || text[position] > '9')
            {
                return failure(); // no digit: an invalid argument
            }
            // Accumulated towards the sign's side so that the most negative value fits.
            Integer value = 0;
            for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position)
            {
                const Integer digit = text[position] - '0';
                if (negative)
                {
                    if (value < (std::numeric_limits<Integer>::min() + digit) / 10)
                    {
                        return failure();
                    }
                    value = static_cast<Integer>(value * 10 - digit);
                }
                else
                {
                    if (value > (std::numeric_limits<Integer>::max() - digit) / 10)
                    {
                        return failure();
                    }
                    value = static_cast<Integer>(value * 10 + digit);
                }
            }
            return { value, "" };
        }
    } // namespace Detail

    // The leading decimal integer of the text, with an empty error text; or 0 with
    // "Failed to find integer from output: '<text>'. Error message: stoi" when there is no digit
    // after the optional blanks and sign, or the number is outside the 32-bit range. Anything
    // after the digits is ignored ("12ab" gives 12, "0x1F" gives 0). Never throws or logs.
    inline std::pair<std::int32_t, std::string> stringToInt(const std::string& text)
    {
        return Detail::parseLeadingInteger<std::int32_t>(text, "stoi");
    }

    // stringToInt over the 64-bit range; the error text names "stol".
    inline std::pair<std::int64_t, std::string> stringToLong(const std::string& text)
    {
        return Detail::parseLeadingInteger<std::int64_t>(text, "stol");
    }

    // True when the text holds a carriage return or a line feed: a value that a header line or
    // a key=value line cannot carry, since it would start lines of its own.
    inline bool holdsLineBreak(const std::string& text)
    {
        return text.find_first_of("\r\n") != std::string::npos;
    }

    // True when the text holds a control character: a byte below 32 (line breaks and tab
    // included) or 127: a value that goes into a request as it is must hold none.
    inline bool holdsControlCharacter(const std::string& text)
    {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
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
