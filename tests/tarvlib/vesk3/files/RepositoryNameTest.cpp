/*
 * Checks which repository names and line ids are accepted: a name may hold several path components
 * and a line id exactly one, and both are refused when empty, absolute, holding a ".." component
 * or holding a NUL byte.
 */
#include "tarvlib/vesk3/RepositoryName.h"

#include <gtest/gtest.h>

using tarvlib::vesk3::CheckRepositoryName;
using tarvlib::vesk3::IsSafeRepositoryName;

TEST(RepositoryNameTest, RefusesNamesThatLeaveTheRepository)
{
    using namespace std::string_literals;
    // Dots matter only as a whole ".." component, so "...", "a..b" and ".hidden" pass, as does
    // "a/./b".
    for (const std::string& name : {"a.zip"s, "vesk3.sup.dat"s, "dir/a.zip"s, "a/./b"s, "..."s, "a..b"s, ".hidden"s})
    {
        EXPECT_TRUE(IsSafeRepositoryName(name)) << name;
    }
    for (const std::string& name : {""s, "/etc/passwd"s, ".."s, "../a"s, "a/.."s, "a/../../b"s, "a\0b"s})
    {
        EXPECT_FALSE(IsSafeRepositoryName(name)) << name;
    }
    EXPECT_NO_THROW(CheckRepositoryName("a.zip", "package"));
    try
    {
        CheckRepositoryName("../x\0y"s, "package");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        // The message shows the NUL byte as a backslash followed by 0.
        EXPECT_STREQ(e.what(), "Format error: unsafe package name '../x\\0y'");
    }
}

TEST(RepositoryNameTest, LineIdIsOnePathComponent)
{
    using namespace std::string_literals;
    using tarvlib::vesk3::CheckLineId;
    using tarvlib::vesk3::IsSafeLineId;
    for (const std::string& line : {"Wendra-Plugin-AV"s, "..."s, "a..b"s, ".hidden"s, "a b"s})
    {
        EXPECT_TRUE(IsSafeLineId(line)) << line;
    }
    for (const std::string& line : {""s, "."s, ".."s, "Wendra-Plugin-AV/x"s, "../../../../escaped"s, "/abs"s, "a/"s, "a\0b"s})
    {
        EXPECT_FALSE(IsSafeLineId(line)) << line;
    }
    try
    {
        CheckLineId("a/\0"s);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Format error: unsafe line id 'a/\\0'");
    }
}
