#include "tarvlib/base/IsSpace.h"
#include "tarvlib/base/VersionComparison.h"

#include <gtest/gtest.h>

using tarvlib::string::VersionComparison;

namespace
{
    int sign(int v) { return (v > 0) - (v < 0); }

    struct VersionCase
    {
        const char* first;
        const char* second;
        int expected;
    };
} // namespace

TEST(VersionComparison, OrdersByPartsWithNumbersAsNumbers)
{
    const VersionCase cases[] = {
        { "1.2", "1.10", -1 },
        { "1.10", "1.10.1", -1 },
        { "1.2", "1.2", 0 },
        { "1.02", "1.2", 0 },
        { "2022", "2021.3", 1 },
        { "2021.3", "2022", -1 },
        { "1.2-3", "1.2.3", 0 },
        { "1.2-10", "1.2-9", 1 },
        { "", "", 0 },
        { "", "0", -1 },
        { "1.0", "1", 1 },
        { "1.a", "1.b", -1 },
        { "1.b", "1.10", 1 },                        // non-numeric part: byte order
        { "99999999999999999999999", "1", 1 },       // longer than any integer type
        { "1.\xff", "1.a", 1 },                      // bytes above 127 order unsigned
        { "1..2", "1.0.2", -1 },                     // an empty part is not a number
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(sign(VersionComparison(c.first, c.second)), c.expected) << c.first << " vs " << c.second;
        EXPECT_EQ(sign(VersionComparison(c.second, c.first)), -c.expected) << c.second << " vs " << c.first;
    }
}

TEST(IsSpace, HoldsForExactlySixBytes)
{
    for (int byte = 0; byte < 256; ++byte)
    {
        const bool expected = byte == 9 || byte == 10 || byte == 11 || byte == 12 || byte == 13 || byte == 32;
        EXPECT_EQ(tarvlib::string::IsSpace(static_cast<char>(byte)), expected) << byte;
    }
}
