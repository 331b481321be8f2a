/*
 * Checks the string helpers against fixed expectations: splitting with an optional split limit,
 * trimming by a character predicate, finding a key's value in INI-style lines, and replacing
 * substrings. It also checks integer parsing, whose results and error texts must equal what
 * std::stoi and std::stol give for the same text.
 */
#include "Common/UtilityImpl/StringUtils.h"

#include <gtest/gtest.h>

using namespace Common::StringUtils;
using Parts = std::vector<std::string>;

TEST(SplitString, SplitsLeftToRightWithoutOverlap)
{
    // Matches are found leftmost and skipped past, so "a:::b" split on "::" gives "a" and ":b". An
    // empty separator returns the whole text as one part, and empty text gives one empty part.
    const struct
    {
        std::string text;
        std::string separator;
        // Zero means no limit; a positive count stops after that many splits and leaves the rest,
        // separators included, in the last part: "a,b,c,d" with 2 gives "a", "b", "c,d".
        std::uint32_t maxSplits;
        Parts expected;
    } cases[] = {
        { "", ",", 0, { "" } },
        { "", "", 0, { "" } },
        { "a,b", "", 0, { "a,b" } },
        { "a,b", ",", 0, { "a", "b" } },
        { ",a", ",", 0, { "", "a" } },
        { "a,", ",", 0, { "a", "" } },
        { "a,,b", ",", 0, { "a", "", "b" } },
        { ",", ",", 0, { "", "" } },
        { "a:::b", "::", 0, { "a", ":b" } },
        { "k=v=w", "=", 1, { "k", "v=w" } },
        { "k=", "=", 1, { "k", "" } },
        { "a,b,c,d", ",", 2, { "a", "b", "c,d" } },
        { "abc", ",", 0, { "abc" } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(splitString(c.text, c.separator, c.maxSplits), c.expected) << c.text << " / " << c.separator;
    }
}

TEST(Trim, RemovesOnlyTheEnds)
{
    // trim drops characters accepted by the predicate from both ends only, keeping inner ones;
    // rTrim drops them from the right end alone.
    EXPECT_EQ(trim("  a b \r\n", isSpace), "a b");
    EXPECT_EQ(trim(" \t\v\f\r\n ", isSpace), "");
    EXPECT_EQ(trim("", isSpace), "");
    EXPECT_EQ(trim("\xa0x\xa0", isSpace), "\xa0x\xa0");  // a non-breaking space byte is not white space
    EXPECT_EQ(trim("xxaxbxx", [](char c) { return c == 'x'; }), "axb");
    EXPECT_EQ(rTrim("  a  ", isSpace), "  a");
}

TEST(ExtractValueFromIniContent, TakesTheFirstLineWhoseNameIsTheKey)
{
    // Only white space trailing the name before the first '=' is ignored: "URLS = a=b " matches,
    // but " URLS=x" does not. The value is everything after that '=' with its ends trimmed,
    // keeping later '=' and ';'. The first matching line wins, and names match case sensitively.
    EXPECT_EQ(extractValueFromIniContent({ "URLS2=x", "URLS = a=b " }, "URLS"), "a=b");
    EXPECT_EQ(extractValueFromIniContent({ "URLS=first", "URLS=second" }, "URLS"), "first");
    EXPECT_EQ(extractValueFromIniContent({ "URLS =" }, "URLS"), "");
    EXPECT_EQ(extractValueFromIniContent({ "URLS=value\r" }, "URLS"), "value");
    EXPECT_EQ(extractValueFromIniContent({ "URLS=v ; comment" }, "URLS"), "v ; comment");
    EXPECT_EQ(extractValueFromIniContent({ " URLS=x" }, "URLS"), std::nullopt);
    EXPECT_EQ(extractValueFromIniContent({ "URLS" }, "URLS"), std::nullopt);
    EXPECT_EQ(extractValueFromIniContent({ "[URLS]", "URL=x" }, "URLS"), std::nullopt);
    EXPECT_EQ(extractValueFromIniContent({ "urls=x" }, "URLS"), std::nullopt);
    EXPECT_EQ(extractValueFromIniContent({}, "URLS"), std::nullopt);
    EXPECT_EQ(extractValueFromIniContent({ "x", "=v" }, ""), "v");  // an empty key matches an empty name
}

TEST(ReplaceAll, ReplacesEveryMatchOnce)
{
    // Scanning resumes after each inserted replacement, so "aaa" gives "ba", and replacing "a"
    // with "aa" ends after one pass. An empty pattern leaves the text unchanged.
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("a", "a", "aa"), "aa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a-b-c", "-", ""), "abc");
    EXPECT_EQ(replaceAll("", "a", "b"), "");
    EXPECT_EQ(replaceAll("xyz", "q", "b"), "xyz");
}

namespace
{
    // What the standard conversions give for the same text, in the result form of
    // stringToInt/stringToLong.
    template <typename Integer, typename Convert>
    std::pair<Integer, std::string> standardConversion(const std::string& text, Convert convert, const char* name)
    {
        try
        {
            return { static_cast<Integer>(convert(text)), "" };
        }
        catch (const std::exception&)
        {
            // Both invalid_argument, for text with no digits, and out_of_range, for overflow, land
            // here and give zero plus the conversion's name.
            return { 0, "Failed to find integer from output: '" + text + "'. Error message: " + name };
        }
    }
} // namespace

TEST(StringToInteger, ReadsTheLeadingDecimalNumberLikeTheStandardConversions)
{
    // The "\xa0" "5" pair is split into two literals so the digit is not read as part of the hex
    // escape.
    const std::string texts[] = {
        "0", "42", "-5", "+7", "  \t12", "\n\v\f\r3", "12ab", "7 8", "0x1F", "007", "-0",
        "2147483647", "2147483648", "-2147483648", "-2147483649",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "99999999999999999999999", "", " ", "abc", "-", "+", "+-5", "- 5", "x12", "\xa0" "5",
    };
    for (const auto& text : texts)
    {
        EXPECT_EQ(
            stringToInt(text),
            (standardConversion<std::int32_t>(text, [](const std::string& t) { return std::stoi(t); }, "stoi")))
            << "'" << text << "'";
        EXPECT_EQ(
            stringToLong(text),
            (standardConversion<std::int64_t>(text, [](const std::string& t) { return std::stol(t); }, "stol")))
            << "'" << text << "'";
    }
}

TEST(StringToInteger, ErrorTextNamesTheInputAndTheConversion)
{
    EXPECT_EQ(stringToInt("abc"), std::make_pair(0, std::string("Failed to find integer from output: 'abc'. Error message: stoi")));
    EXPECT_EQ(
        stringToLong("9223372036854775808"),
        std::make_pair(
            std::int64_t{ 0 },
            std::string("Failed to find integer from output: '9223372036854775808'. Error message: stol")));
    EXPECT_EQ(stringToInt("2147483648").second, "Failed to find integer from output: '2147483648'. Error message: stoi");
    EXPECT_EQ(stringToLong("2147483648"), std::make_pair(std::int64_t{ 2147483648 }, std::string()));
}
