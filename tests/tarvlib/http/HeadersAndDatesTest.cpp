/*
 * Tests three HTTP helpers: header lookup in a raw header block, formatting and parsing of HTTP
 * dates, and blanking of Authorization header values. The header lookup is table-driven: every
 * case searches its block for Last-Modified and compares the result with an optional value. An
 * empty optional means no match, while an empty string means the header was found with an empty
 * value. The date tests format an If-Modified-Since line, parse it back, and check that other date
 * forms are rejected with a fixed message.
 */
#include "tarvlib/http/HeaderBlock.h"
#include "tarvlib/http/HttpDate.h"
#include "tarvlib/http/Redaction.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tarvlib::http;
using namespace std::chrono;

namespace
{
    // The name becomes the gtest test name through the lambda closing INSTANTIATE_TEST_SUITE_P, so
    // it must be unique and usable as an identifier.
    struct HeaderCase
    {
        const char* name;
        std::string block;
        std::optional<std::string> expected;
    };

    class FindHeaderValueTest : public ::testing::TestWithParam<HeaderCase>
    {
    };

    // Parsed only by the code under test; here it is compared as an opaque string.
    const std::string date = "Tue, 15 Nov 1994 08:12:31 GMT";
} // namespace

TEST_P(FindHeaderValueTest, LastModified)
{
    EXPECT_EQ(FindHeaderValue(GetParam().block, "Last-Modified"), GetParam().expected);
}

// The cases pin these behaviours: the name matches regardless of case; a tab or several blanks
// after the colon are skipped; with no blank after the colon there is no match; "Last-Modified:
// \r\n" yields an empty value but "Last-Modified: \n" yields none; a final line without an ending
// still matches; the first of two headers wins; and a longer name sharing the prefix does not
// match.
INSTANTIATE_TEST_SUITE_P(Cases, FindHeaderValueTest,
    ::testing::Values(
        HeaderCase{"crlfEnding", "HTTP/1.1 200 OK\r\nLast-Modified: " + date + "\r\n\r\n", date},
        HeaderCase{"lowerCaseAsHttp2Sends", "HTTP/2 200\r\nlast-modified: " + date + "\r\n\r\n", date},
        HeaderCase{"tabAfterColon", "Last-Modified:\t" + date + "\r\n", date},
        HeaderCase{"extraLeadingBlanksDropped", "Last-Modified:   " + date + "\n", date},
        HeaderCase{"noBlankAfterColon", "Last-Modified:" + date + "\r\n", std::nullopt},
        HeaderCase{"onlyCarriageReturnGivesEmpty", "Last-Modified: \r\n", std::string()},
        HeaderCase{"tooShortWithoutCarriageReturn", "Last-Modified: \n", std::nullopt},
        HeaderCase{"lastLineWithoutEnding", "X: y\r\nLast-Modified: " + date, date},
        HeaderCase{"firstOfTwoWins", "Last-Modified: first\r\nLast-Modified: second\r\n", std::string("first")},
        HeaderCase{"longerNameIsNotIt", "Last-Modified-By: x\r\n", std::nullopt},
        HeaderCase{"emptyBlock", "", std::nullopt}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// The epoch formats to the first fixed line.
TEST(HttpDate, IfModifiedSinceLineAndReadingBack)
{
    EXPECT_EQ(IfModifiedSinceLine(system_clock::time_point{}), "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT");
    // The 750 ms part is dropped when formatting, so reading the value back gives
    // floor<seconds>(time), not time itself.
    const system_clock::time_point time{seconds(1700000000) + milliseconds(750)};
    const std::string line = IfModifiedSinceLine(time);
    EXPECT_EQ(line, "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT");
    const std::string value = line.substr(std::string("If-Modified-Since: ").size());
    // The appended "\r" checks that the parser accepts a value still carrying the carriage return
    // a header line leaves behind.
    EXPECT_EQ(ParseHttpDate(value + "\r"), floor<seconds>(time));
}

TEST(HttpDate, OtherFormsAreInvalidTimestamps)
{
    // Rejected here: the dashed form with a two-digit year, the form with the year last, empty
    // text, free text, and two four-digit years the parser treats as out of range.
    for (const std::string value : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "", "yesterday",
                                    "Sun, 06 Nov 9999 08:49:37 GMT", "Sun, 06 Nov 1012 08:49:37 GMT"})
    {
        try
        {
            ParseHttpDate(value);
            ADD_FAILURE() << "accepted " << value;
        }
        catch (const std::runtime_error& e)
        {
            // The message is the fixed prefix followed by the input unchanged; an exception that
            // is not a runtime_error escapes the catch and fails the test.
            EXPECT_EQ(std::string(e.what()), "Invalid timestamp: " + value);
        }
    }
}

TEST(Redaction, AuthorizationHeaderValuesAreCut)
{
    // Names match regardless of case and include Proxy-Authorization. The value and the blank
    // before it are removed, leaving "Name:" followed by CRLF, while a header whose name only
    // contains Authorization is kept whole.
    EXPECT_EQ(RedactAuthorizationHeaders("GET / HTTP/1.1\r\nproxy-AUTHORIZATION: Basic dTpw\r\nAuthorization: Bearer t\r\n"
                                         "X-Authorization-Hint: keep\r\n\r\n"),
        "GET / HTTP/1.1\r\nproxy-AUTHORIZATION:\r\nAuthorization:\r\nX-Authorization-Hint: keep\r\n\r\n");
}
