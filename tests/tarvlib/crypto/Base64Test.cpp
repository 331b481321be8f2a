#include "tarvlib/crypto/Base64.h"

#include "tarvlib/base/ErrorCategory.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace CryptoTest;
using tarvlib::crypto::Base64Encode;
namespace b64 = quelib::base64;

namespace
{
    std::string AllByteValues()
    {
        std::string bytes;
        for (int i = 0; i < 1000; ++i)
        {
            bytes.push_back(static_cast<char>(i * 37 & 0xFF));
        }
        return bytes;
    }
} // namespace

TEST(Base64Test, EncodesOnOneLineAsTheBase64ToolDoes)
{
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode(""), "");
    const std::string hundred(100, 'x');
    EXPECT_EQ(Base64Encode(hundred).size(), 136u);
    EXPECT_EQ(Base64Encode(hundred).find('\n'), std::string::npos);

    TestSupport::TempDir dir;
    const std::string bytes = AllByteValues();
    const std::string path = dir.writeFile("bytes.bin", bytes);
    std::string expected = TestSupport::RunToolOrThrow("base64 -w0 " + TestSupport::ShellQuote(path));
    EXPECT_EQ(Base64Encode(bytes), expected);
    EXPECT_EQ(Base64Encode(bytes.size(), bytes.data()), expected);
    EXPECT_EQ(b64::Decode(expected, b64::Strict), bytes);
}

TEST(Base64Test, DecodeTableForBothModes)
{
    struct Row
    {
        std::string text;
        std::string lenient; // result, or the start of the error text when it starts with '!'
        std::string strict;
    };
    const std::string illegal = "!quelib::base64::Decode() failed on illegal char ";
    const Row rows[] = {
        { " \t\nYWJj\r\n ", "abc", "abc" },
        { "YW Jj", "abc", illegal + "32" },
        { "YW!Jj", "abc", illegal + "33" },
        { "YW\xC3\xA9Jj", "abc", illegal + "195" },
        { "YWI", "ab", "ab" },
        { "YQ", "a", "a" },
        { "Y", "!Invalid base64 string length 1", "!Invalid base64 string length 1" },
        { "", "", "" },
        { " \n\t ", "", "" },
        { "!!!", "", illegal + "33" },
        { "YQ==YWJj", "!Error decoding base64: error:", "!Error decoding base64: error:" },
    };
    for (const auto& row : rows)
    {
        for (const auto& [mode, want] : { std::pair{ b64::Lenient, row.lenient }, std::pair{ b64::Strict, row.strict } })
        {
            SCOPED_TRACE("text '" + row.text + "' mode " + std::to_string(mode));
            if (!want.empty() && want[0] == '!')
            {
                EXPECT_EQ(ErrorText([&] { b64::Decode(row.text, mode); }).rfind(want.substr(1), 0), 0u)
                    << ErrorText([&] { b64::Decode(row.text, mode); });
            }
            else
            {
                EXPECT_EQ(b64::Decode(row.text, mode), want);
            }
        }
    }
}

TEST(Base64Test, StrictRefusalIsASystemErrorInTheTarvlibCategory)
{
    try
    {
        b64::Decode("YW Jj", b64::Strict);
        FAIL() << "no error";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), EINVAL);
        EXPECT_EQ(&e.code().category(), &tarvlib::string::TarvlibErrorCategory());
    }
    // Any mode other than 1 is lenient.
    EXPECT_EQ(b64::Decode("YW Jj", 7), "abc");
}

TEST(Base64Test, UrlSafeDecodingMapsTheTwoCharacters)
{
    const std::string bytes("\xFB\xFF\xBF\xFE", 4); // standard form "+/+//g=="
    EXPECT_EQ(Base64Encode(bytes), "+/+//g==");
    EXPECT_EQ(b64::DecodeUrlSafe("-_-__g", b64::Lenient), bytes);
    EXPECT_EQ(b64::DecodeUrlSafe("-_-__g", b64::Strict), bytes);
    // The plain decoder drops those characters in lenient mode instead.
    EXPECT_THROW(b64::Decode("-_-__g", b64::Lenient), std::runtime_error);
    EXPECT_EQ(b64::Decode("-_-__g-w", b64::Lenient), b64::Decode("gw", b64::Lenient));
}
