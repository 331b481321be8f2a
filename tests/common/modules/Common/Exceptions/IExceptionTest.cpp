/*
 * Checks that IException keeps its message apart from its throw site: what() gives the message
 * alone, what_with_location() appends path and line after a space, and TARVEX_LOCATION records the
 * file relative to the tree root.
 */
#include "Common/Exceptions/IException.h"

#include <gtest/gtest.h>

using Common::Exceptions::IException;

TEST(IException, WithoutLocationGivesTheMessageAlone)
{
    IException e("plain message");
    EXPECT_STREQ(e.what(), "plain message");
    EXPECT_EQ(e.what_with_location(), "plain message");
    EXPECT_EQ(e.line(), 0u);
}

TEST(IException, WithLocationAppendsPathAndLine)
{
    IException e("base/modules/x.cpp", 12, "failed");
    EXPECT_STREQ(e.what(), "failed");
    EXPECT_EQ(e.what_with_location(), "failed base/modules/x.cpp:12");
}

TEST(IException, ThrowSiteLocationIsRelativeToTheTreeRoot)
{
    IException e(TARVEX_LOCATION, "here");
    EXPECT_EQ(std::string(e.file()), "tests/common/modules/Common/Exceptions/IExceptionTest.cpp");
}
