/*
 * Tests the key=value line helpers. writeKeyValueLine writes one entry and refuses a value that
 * would start a new line. The extract…FromIniContentWrapper readers find an exact key in lines
 * already split, convert its value and return whether they stored it. When the key is absent or
 * the value does not convert, they leave the target unchanged and log.
 */
#include "pxr/OndraConfigImpl/KeyValueLineException.h"
#include "pxr/OndraConfigImpl/KeyValueLines.h"

#include "ConfigTestFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pxr::OndraConfigImpl;

namespace
{
    const std::string logger = "OndraConfigImpl";
    const std::string path = "/installed/pxr.config";

    // No text for none, else the one text.
    std::vector<std::string> listOf(const std::string& text)
    {
        // Lets an empty expected warning compare equal to an empty list of captured warnings.
        return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{ text };
    }

    // The value comes first and the key second, the order writeKeyValueLine takes them in.
    std::string lineFor(const std::string& value, const std::string& key)
    {
        std::ostringstream content;
        writeKeyValueLine(content, value, key);
        return content.str();
    }
} // namespace

TEST(WriteKeyValueLine, WritesKeyEqualsValueAndOnlyTwoKeysWhenEmpty)
{
    // An empty value writes nothing for most keys, but PXRPassword still writes an empty entry and
    // current_relay_id writes None; other values go out verbatim, keeping surrounding spaces and
    // further '=' signs.
    const struct
    {
        std::string value;
        std::string key;
        std::string line;
    } cases[] = {
        { "v", "PXRID", "PXRID=v\n" },
        { " a b ", "PXRID", "PXRID= a b \n" },
        { "x=y=z", "PXRURL", "PXRURL=x=y=z\n" },
        { "", "PXRID", "" },
        { "", "jwt_token", "" },
        { "", "PXRPassword", "PXRPassword=\n" },
        { "", "current_relay_id", "current_relay_id=None\n" },
        { "secret", "PXRPassword", "PXRPassword=secret\n" },
        { "relay-1", "current_relay_id", "current_relay_id=relay-1\n" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(lineFor(c.value, c.key), c.line) << c.key << "='" << c.value << "'";
    }
}

TEST(WriteKeyValueLine, RefusesLineBreaksThatWouldAddKeys)
{
    // LF and CR each count as a line break, alone or together, and the check runs before anything
    // reaches the stream.
    for (const std::string value : { "token\nPXRID=attacker", "token\r", "\n", "a\r\nb" })
    {
        std::ostringstream content;
        content << "PXRURL=u\n";
        try
        {
            writeKeyValueLine(content, value, "jwt_token");
            ADD_FAILURE() << "accepted a value with a line break";
        }
        catch (const KeyValueLineException& e)
        {
            // The message names the key but never the value.
            EXPECT_EQ(std::string(e.what()), "Refusing to write jwt_token: its value holds a line break");
        }
        // The stream keeps only what it held before the refused call.
        EXPECT_EQ(content.str(), "PXRURL=u\n");
    }
}

TEST(ExtractValueFromIniContentWrapper, FindsTheExactKeyAndKeepsTheTargetWhenAbsent)
{
    const std::vector<std::string> lines = {
        "proxyUsername=user", "proxy = http://p:3128 ", "  indented=x", "url=a=b", "dup=first", "dup=second", "empty=",
    };
    // A key matches only exactly, case included, and only at the start of the line: spaces after
    // the key and around the value are trimmed, but leading spaces hide the line. The value runs
    // from the first '=' to the end, the first of duplicate lines wins, and an empty value still
    // counts as found.
    const struct
    {
        std::string key;
        bool found;
        std::string value;
    } cases[] = {
        { "proxy", true, "http://p:3128" },
        { "proxyUsername", true, "user" },
        { "url", true, "a=b" },
        { "dup", true, "first" },
        { "empty", true, "" },
        { "indented", false, "kept" },
        { "PROXY", false, "kept" },
        { "missing", false, "kept" },
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        std::string target = "kept";
        EXPECT_EQ(extractValueFromIniContentWrapper(lines, c.key, target, path), c.found) << c.key;
        EXPECT_EQ(target, c.value) << c.key;
        // Only a missing key logs the DEBUG line naming the key and the path.
        EXPECT_EQ(
            logs.has(logger, log4cplus::DEBUG_LOG_LEVEL, "Field " + c.key + " not currently present in " + path),
            !c.found)
            << logs.dump();
    }
}

TEST(ExtractBoolValueFromIniContentWrapper, TakesExactlyTrueOrFalse)
{
    // Only the lower-case words true and false are stored, after trimming; any other value leaves
    // the target and logs a warning quoting it, while an absent key logs no warning.
    const struct
    {
        std::string line;
        bool stored;
        bool value;
        std::string warning;
    } cases[] = {
        { "use_direct=true", true, true, "" },
        { "use_direct=false", true, false, "" },
        { "use_direct= false ", true, false, "" },
        { "use_direct=True", false, true, "Failed to convert value to bool: True" },
        { "use_direct=1", false, true, "Failed to convert value to bool: 1" },
        { "use_direct=yes", false, true, "Failed to convert value to bool: yes" },
        { "use_direct=", false, true, "Failed to convert value to bool: " },
        { "other=false", false, true, "" },
    };
    for (const auto& c : cases)
    {
        TestSupport::LogCapture logs;
        bool target = true;
        EXPECT_EQ(extractBoolValueFromIniContentWrapper({ c.line }, "use_direct", target, path), c.stored) << c.line;
        EXPECT_EQ(target, c.value) << c.line;
        EXPECT_EQ(ConfigTest::warningsIn(logs), listOf(c.warning)) << logs.dump();
    }
}

TEST(IntegerReaders, ConvertWithTheirOwnRangesAndWarnings)
{
    const std::string stoiError = "'. Error message: stoi";
    const std::string stolError = "'. Error message: stol";
    // Both readers trim spaces and take a leading decimal number, ignoring the rest, so "12ab"
    // gives 12 and "0x10" gives 0. "-1" is refused by both without a warning, while "-5" is
    // stored. 2147483648 fails only the 32-bit reader, which warns, and text with no number makes
    // both warn.
    const struct
    {
        std::string value;
        // The 32-bit reader: stored value or nothing, and its warning.
        std::optional<std::int32_t> asInt;
        std::string intWarning;
        // The 64-bit reader.
        std::optional<std::int64_t> asLong;
        std::string longWarning;
    } cases[] = {
        { "42", 42, "", 42, "" },
        { " -5 ", -5, "", -5, "" },
        { "12ab", 12, "", 12, "" },
        { "0x10", 0, "", 0, "" },
        { "-1", std::nullopt, "", std::nullopt, "" },
        { "2147483648",
          std::nullopt,
          "poll failed to convert '2147483648'. Failed to find integer from output: '2147483648" + stoiError,
          2147483648LL,
          "" },
        { "abc",
          std::nullopt,
          "poll failed to convert 'abc'. Failed to find integer from output: 'abc" + stoiError,
          std::nullopt,
          "pollfailed to convert  'abc' Failed to find integer from output: 'abc" + stolError },
        { "",
          std::nullopt,
          "poll failed to convert ''. Failed to find integer from output: '" + stoiError,
          std::nullopt,
          "pollfailed to convert  '' Failed to find integer from output: '" + stolError },
    };
    for (const auto& c : cases)
    {
        const std::vector<std::string> lines = { "poll=" + c.value };
        {
            TestSupport::LogCapture logs;
            std::int32_t target = 7;
            EXPECT_EQ(extractIntValueFromIniContentWrapper(lines, "poll", target, path), c.asInt.has_value()) << c.value;
            // A refused value leaves the target at its starting 7.
            EXPECT_EQ(target, c.asInt.value_or(7)) << c.value;
            EXPECT_EQ(ConfigTest::warningsIn(logs), listOf(c.intWarning)) << logs.dump();

            // The 64-bit target of the 32-bit reader takes exactly the same values.
            std::int64_t wide = 7;
            EXPECT_EQ(extractIntValueAsInt64FromIniContentWrapper(lines, "poll", wide, path), c.asInt.has_value());
            EXPECT_EQ(wide, c.asInt.value_or(7));
        }
        {
            TestSupport::LogCapture logs;
            std::int64_t target = 7;
            EXPECT_EQ(extractLongValueFromIniContentWrapper(lines, "poll", target, path), c.asLong.has_value()) << c.value;
            EXPECT_EQ(target, c.asLong.value_or(7)) << c.value;
            EXPECT_EQ(ConfigTest::warningsIn(logs), listOf(c.longWarning)) << logs.dump();
        }
    }
}

TEST(IntegerReaders, AbsentKeyLogsTheFieldLineAndKeepsTheTarget)
{
    TestSupport::LogCapture logs;
    std::int32_t narrow = 7;
    std::int64_t wide = 8;
    EXPECT_FALSE(extractIntValueFromIniContentWrapper({ "other=1" }, "poll", narrow, path));
    EXPECT_FALSE(extractLongValueFromIniContentWrapper({ "other=1" }, "poll", wide, path));
    EXPECT_EQ(narrow, 7);
    EXPECT_EQ(wide, 8);
    // Each reader logs its own DEBUG line, so the two calls give two records.
    EXPECT_EQ(logs.find(logger, log4cplus::DEBUG_LOG_LEVEL, "Field poll not currently present in " + path).size(), 2u);
}
