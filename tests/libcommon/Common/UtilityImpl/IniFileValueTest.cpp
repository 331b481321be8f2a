/*
 * Checks extractValueFromIniFile on real files. A value is read by key with surrounding spaces and
 * CRLF line ends removed. A key with an empty value, or an absent key, gives an empty string. A
 * directory or a missing path throws StringUtilsFileNotFoundException, which derives from
 * StringUtilsException.
 */
#include "Common/UtilityImpl/IniFileValue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Common::StringUtils;

TEST(ExtractValueFromIniFile, ReadsThroughTheFileSystem)
{
    TestSupport::TempDir dir;
    const auto path = dir.writeFile("override.ini", "[section]\r\nURLS = https://a, https://b\r\nCDN_URL=\r\n");
    EXPECT_EQ(extractValueFromIniFile(path, "URLS"), "https://a, https://b");
    EXPECT_EQ(extractValueFromIniFile(path, "CDN_URL"), "");
    EXPECT_EQ(extractValueFromIniFile(path, "SUITES"), "");
}

TEST(ExtractValueFromIniFile, APathThatIsNoRegularFileThrowsWithoutLocation)
{
    TestSupport::TempDir dir;
    // A directory exists but is not a regular file, so it must fail exactly like a path that does
    // not exist.
    for (const auto& path : { dir.str(), dir / "missing.ini" })
    {
        try
        {
            extractValueFromIniFile(path, "URLS");
            FAIL() << path;
        }
        catch (const StringUtilsFileNotFoundException& e)
        {
            // what_with_location must equal the bare message with the path, with no source
            // location appended.
            EXPECT_EQ(e.what_with_location(), "File doesn't exist: " + path);
            EXPECT_NE(dynamic_cast<const StringUtilsException*>(&e), nullptr);
        }
    }
}
