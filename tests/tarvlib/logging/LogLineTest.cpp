/*
 * Tests FormatLine, which renders a LogEntry and a message as one log line. The line has a time
 * from the given strftime-style pattern with milliseconds and "Z", the pid and thread in
 * fixed-width brackets, a level letter, and the cleaned-up message. MakeEntry fixes every field so
 * that the shared prefix applies, and the table cases vary only the message or a single field.
 * Separate tests cover the short time pattern and the throwing cases.
 */
#include "tarvlib/logging/LogLine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using tarvlib::logging::FormatLine;
using tarvlib::logging::LogEntry;
using tarvlib::logging::LogLevel;

namespace
{
    LogEntry MakeEntry(LogLevel level = LogLevel::Info, std::int64_t ms = 123, int pid = 4242,
        std::uint64_t thread = 140000000000001ULL)
    {
        LogEntry entry;
        entry.level = level;
        entry.hasLevel = true;
        // tm_year counts from 1900 and tm_mon from zero, so 11 prints as 12 in the prefix.
        entry.time.tm_year = 2026 - 1900;
        entry.time.tm_mon = 11;
        entry.time.tm_mday = 4;
        entry.time.tm_hour = 9;
        entry.time.tm_min = 5;
        entry.time.tm_sec = 7;
        entry.milliseconds = ms;
        entry.pid = pid;
        entry.thread = thread;
        return entry;
    }

    struct LineCase
    {
        const char* name;
        LogEntry entry;
        std::string message;
        std::string expected;
    };

    // The pid is right-aligned in six columns, and the thread ends 16 characters after the colon.
    const std::string prefix = "2026-12-04T09:05:07.123Z [  4242: 140000000000001] I ";

    class FormatLineTest : public ::testing::TestWithParam<LineCase>
    {
    };
} // namespace

TEST_P(FormatLineTest, RendersTheLine)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(FormatLine("%FT%T", c.entry, c.message), c.expected);
}

// Trailing whitespace and CR are trimmed, and each inner line break becomes a newline plus a tab
// continuation. A CR before an inner LF is dropped, and bytes below 0x20 other than tab are
// escaped as lower-case \xNN, while tab, DEL and UTF-8 bytes are kept. A pid wider than six digits
// is not cut, and Off is tagged "?".
INSTANTIATE_TEST_SUITE_P(Cases, FormatLineTest,
    ::testing::Values(
        LineCase{"plain", MakeEntry(), "hello", prefix + "hello\n"},
        LineCase{"trailingCrLfTrimmed", MakeEntry(), "hello\r\n", prefix + "hello\n"},
        LineCase{"trailingSpacesTrimmed", MakeEntry(), "a \t\v\f ", prefix + "a\n"},
        LineCase{"emptyLinesContinued", MakeEntry(), "a\n\nb", prefix + "a\n\t\n\tb\n"},
        LineCase{"innerCrDropped", MakeEntry(), "a\r\nb", prefix + "a\n\tb\n"},
        LineCase{"spacesOnly", MakeEntry(), "   ", prefix + "\n"},
        LineCase{"controlBytesEscaped", MakeEntry(), std::string("a\x01" "b\x1b" "c\x00" "d", 7),
            prefix + "a\\x01b\\x1bc\\x00d\n"},
        LineCase{"tabDelAndUtf8Kept", MakeEntry(), "x\ty\x7f\xc3\xa9", prefix + "x\ty\x7f\xc3\xa9\n"},
        LineCase{"millisecondsPadded", MakeEntry(LogLevel::Debug, 5),
            "m", "2026-12-04T09:05:07.005Z [  4242: 140000000000001] D m\n"},
        LineCase{"widePidAndShortThread", MakeEntry(LogLevel::Alert, 999, 1234567, 42),
            "m", "2026-12-04T09:05:07.999Z [1234567:              42] A m\n"},
        LineCase{"offLevelTagged", MakeEntry(LogLevel::Off, 0, 1, 1),
            "m", "2026-12-04T09:05:07.000Z [     1:               1] ? m\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(FormatLine, ShortPatternForStreams)
{
    // Only the time part follows the pattern; milliseconds, "Z", the brackets and the level letter
    // are still added.
    EXPECT_EQ(FormatLine("%H:%M:%S", MakeEntry(LogLevel::Warning), "w"), "09:05:07.123Z [  4242: 140000000000001] W w\n");
}

TEST(FormatLine, YearOutsideFourDigitsThrows)
{
    // Years below 0 and above 9999 are rejected.
    for (int year : {-1, 10000})
    {
        LogEntry entry = MakeEntry();
        entry.time.tm_year = year - 1900;
        EXPECT_THROW(
            {
                try
                {
                    FormatLine("%FT%T", entry, "m");
                }
                catch (const std::out_of_range& e)
                {
                    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees
                    // the exception.
                    EXPECT_STREQ(e.what(), "tm_year out of range");
                    throw;
                }
            },
            std::out_of_range)
            << year;
    }
}

TEST(FormatLine, InvalidLevelThrows)
{
    // A level value that FormatLine does not accept makes it throw logic_error.
    LogEntry entry = MakeEntry(static_cast<LogLevel>(6));
    EXPECT_THROW(FormatLine("%FT%T", entry, "m"), std::logic_error);
}
