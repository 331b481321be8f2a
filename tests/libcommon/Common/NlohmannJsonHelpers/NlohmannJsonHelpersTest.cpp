/*
 * Checks that dumpJsonReplace indents when given a width and, unlike dump, replaces invalid UTF-8
 * instead of throwing.
 */
#include "Common/NlohmannJsonHelpers/NlohmannJsonHelpers.h"

#include <gtest/gtest.h>

using Common::NlohmannJsonHelpers::dumpJsonReplace;

TEST(DumpJsonReplace, IndentsAndReplacesBadUtf8InsteadOfThrowing)
{
    const nlohmann::json element = { { "chunkId", 5 } };
    EXPECT_EQ(dumpJsonReplace(element, 4), "{\n    \"chunkId\": 5\n}");
    EXPECT_EQ(dumpJsonReplace(element), "{\"chunkId\":5}");
    const nlohmann::json bad = std::string("a\xff" "b");
    EXPECT_THROW((void)bad.dump(), nlohmann::json::type_error);
    // The invalid byte 0xff becomes the three-byte UTF-8 encoding of the replacement character,
    // U+FFFD, and the bytes around it stay as they are.
    EXPECT_EQ(dumpJsonReplace(bad), "\"a\xef\xbf\xbd" "b\"");
}
