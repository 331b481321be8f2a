#include "tarvlib/base/Unpack.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

using tarvlib::vesk3::Unpack;
using tarvlib::vesk3::UnpackCountedString;

using TestSupport::ErrorText;

TEST(UnpackTest, ReadsLittleEndianAndAdvances)
{
    const std::string buffer("\x01\x02\x03\x04\xfe\xff", 6);
    std::uint64_t cursor = 0;
    EXPECT_EQ(Unpack<std::uint32_t>(buffer.size(), buffer.data(), cursor), 0x04030201u);
    EXPECT_EQ(cursor, 4u);
    EXPECT_EQ(Unpack<std::uint16_t>(buffer.size(), buffer.data(), cursor), 0xfffeu);
    EXPECT_EQ(cursor, 6u);
}

TEST(UnpackTest, RefusesBadArgumentsAndShortData)
{
    const std::string buffer("\x01\x02\x03", 3);
    std::uint64_t cursor = 3;
    EXPECT_THROW(Unpack<std::uint32_t>(buffer.size(), buffer.data(), cursor), std::invalid_argument);
    cursor = 0;
    EXPECT_THROW(Unpack<std::uint32_t>(0, buffer.data(), cursor), std::invalid_argument);
    EXPECT_EQ(ErrorText([&] { Unpack<std::uint32_t>(buffer.size(), buffer.data(), cursor); }),
              "Format error: cannot extract 4 bytes, only 3 available");
    EXPECT_EQ(cursor, 0u);
    cursor = 2;
    EXPECT_EQ(ErrorText([&] { Unpack<std::uint16_t>(buffer.size(), buffer.data(), cursor); }),
              "Format error: cannot extract 2 bytes, only 1 available");
    EXPECT_THROW(Unpack<std::uint16_t>(buffer.size(), buffer.data(), cursor), std::runtime_error);
}

TEST(UnpackTest, CountedStringsViewIntoTheBuffer)
{
    const std::string buffer("\x03\x00" "abc" "\x00\x00" "\x02\x00\x00\x00" "xy", 13);
    std::uint64_t cursor = 0;
    auto first = UnpackCountedString<std::uint16_t>(buffer.size(), buffer.data(), cursor);
    EXPECT_EQ(first, "abc");
    EXPECT_EQ(first.data(), buffer.data() + 2);
    EXPECT_TRUE(UnpackCountedString<std::uint16_t>(buffer.size(), buffer.data(), cursor).empty());
    EXPECT_EQ(UnpackCountedString<std::uint32_t>(buffer.size(), buffer.data(), cursor), "xy");
    EXPECT_EQ(cursor, buffer.size());
}

TEST(UnpackTest, CountedStringErrors)
{
    const std::string tooLong("\x05\x00\x00\x00" "abc", 7);
    std::uint64_t cursor = 0;
    EXPECT_EQ(ErrorText([&] { UnpackCountedString<std::uint32_t>(tooLong.size(), tooLong.data(), cursor); }),
              "Format error: cannot extract 5 bytes of data");
    EXPECT_EQ(cursor, 0u);
    cursor = tooLong.size();
    EXPECT_EQ(ErrorText([&] { UnpackCountedString<std::uint16_t>(tooLong.size(), tooLong.data(), cursor); }),
              "Invalid UnpackCountedString arguments");
    cursor = 6;
    EXPECT_EQ(ErrorText([&] { UnpackCountedString<std::uint16_t>(tooLong.size(), tooLong.data(), cursor); }),
              "Format error: cannot extract 2 bytes, only 1 available");
    cursor = 0;
    EXPECT_THROW(UnpackCountedString<std::uint16_t>(0, tooLong.data(), cursor), std::invalid_argument);
}
