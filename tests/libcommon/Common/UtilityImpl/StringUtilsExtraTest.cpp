/*
 * Checks three string helpers. isVersionOlder compares versions part by part as numbers.
 * enforceUTF8 accepts only well-formed UTF-8 and throws invalid_argument otherwise.
 * escapeControlCharacters turns control bytes into visible escapes and leaves every other byte as
 * it is.
 */
#include "Common/UtilityImpl/StringUtilsExtra.h"

#include <gtest/gtest.h>

using namespace Common::StringUtils;

TEST(IsVersionOlder, TrueWhenTheSecondIsOlder)
{
    // The result is true when the second argument is older, so 2021 against 2022 gives true. Equal
    // versions, or a second version that extends the first, give false.
    EXPECT_TRUE(isVersionOlder("2022", "2021.9"));
    EXPECT_FALSE(isVersionOlder("2022", "2022"));
    EXPECT_FALSE(isVersionOlder("2022", "2022.1"));
    // Parts compare as numbers, not text: 10 is greater than 2, so "1.2" is older than "1.10".
    EXPECT_TRUE(isVersionOlder("1.10", "1.2"));
    EXPECT_FALSE(isVersionOlder("1.2", "1.10"));
    // When the shared parts are equal, the version with an extra part is the newer one.
    EXPECT_TRUE(isVersionOlder("1.10.1", "1.10"));
    // The number after the dash also compares numerically. Compared as text, "10" would sort
    // before "9", but here 10 beats 9.
    EXPECT_TRUE(isVersionOlder("2.0.0-10", "2.0.0-9"));
    // An empty version on either side throws instead of comparing.
    EXPECT_THROW(isVersionOlder("", "1"), std::invalid_argument);
    EXPECT_THROW(isVersionOlder("1", ""), std::invalid_argument);
}

TEST(EnforceUtf8, AcceptsWellFormedTextOnly)
{
    // The accepted samples cover empty text, ASCII, and sequences of two, three and four bytes,
    // including the limits just inside the rejected cases below.
    for (const std::string good : { "", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
                                    "\xed\x9f\xbf" })
    {
        EXPECT_NO_THROW(enforceUTF8(good)) << good;
    }
    for (const std::string bad : {
             "\xff",             // never in UTF-8
             "\xc0\xaf",         // overlong "/"
             "\xe0\x80\xaf",     // overlong "/"
             "\xed\xa0\x80",     // surrogate
             "\xf4\x90\x80\x80", // above U+10FFFF
             "ok\xc3",           // cut off
             "\x80",             // continuation without a lead
             "\xe2\x82" "x",     // broken sequence
         })
    {
        // PrintToString shows the bytes escaped, so invalid bytes do not garble the failure
        // message.
        EXPECT_THROW(enforceUTF8(bad), std::invalid_argument) << testing::PrintToString(bad);
    }
}

TEST(EscapeControlCharacters, MakesControlBytesVisible)
{
    EXPECT_EQ(escapeControlCharacters("id=abc"), "id=abc");
    // Newline, carriage return and tab get their short backslash forms.
    EXPECT_EQ(escapeControlCharacters("a\nb\r\tc"), "a\\nb\\r\\tc");
    // Other control bytes, DEL included, become \x followed by two lowercase hex digits.
    EXPECT_EQ(escapeControlCharacters(std::string("\x00\x1f\x7f", 3)), "\\x00\\x1f\\x7f");
    // Bytes above 0x7F are not control bytes, so UTF-8 text passes through unchanged.
    EXPECT_EQ(escapeControlCharacters("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(escapeControlCharacters("a\\nb"), "a\\nb");
    // With the second argument true, an existing backslash is doubled, so it cannot be mistaken
    // for an escape the function produced.
    EXPECT_EQ(escapeControlCharacters("a\\nb", true), "a\\\\nb");
    EXPECT_EQ(escapeControlCharacters("x\ny", true), "x\\ny");
}
