/*
 * Tests ConfigOptions: hasValue, and how writeToFile turns the config map into key=value lines.
 * The tests also cover the owner-only permissions on the written file, write failures reaching the
 * caller, and refusing an entry whose line break would add further options.
 */
#include "pxr/ConfigOptions/ConfigOptions.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ConfigOptions, HasValueOnlyForANonEmptyValue)
{
    ConfigOptions options;
    options.config = { { "products", "all" }, { "customerToken", "" } };
    EXPECT_TRUE(options.hasValue("products"));
    EXPECT_FALSE(options.hasValue("customerToken"));
    EXPECT_FALSE(options.hasValue("proxy"));
    EXPECT_EQ(options.config.size(), 2u);  // asking does not create the key
}

TEST(ConfigOptions, WriteToFileWritesNonEmptyEntriesInKeyOrder)
{
    TestSupport::TempDir dir;
    ConfigOptions options;
    options.config["b"] = "2";
    options.config["a"] = "1";
    options.config["c"] = "";
    options.config["PXRPassword"] = "";
    options.config["url"] = "https://x/y?a=b";
    options.writeToFile(dir / "pxr.config");
    // Entries come out sorted by key with empty values skipped, so "b" set before "a" still
    // follows it, and a value holding '=' or '?' is written whole.
    EXPECT_EQ(dir.readFile("pxr.config"), "a=1\nb=2\nurl=https://x/y?a=b\n");
    struct stat status{};
    ASSERT_EQ(::stat((dir / "pxr.config").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);  // tokens and passwords: owner only

    // A map holding only empty values and a map with no entries both leave the file empty, whether
    // it existed before or not.
    ConfigOptions empty;
    empty.config["only"] = "";
    empty.writeToFile(dir / "pxr.config");
    EXPECT_EQ(dir.readFile("pxr.config"), "");
    ConfigOptions{}.writeToFile(dir / "fresh.config");
    EXPECT_EQ(dir.readFile("fresh.config"), "");
}

TEST(ConfigOptions, WriteToFileFailureReachesTheCaller)
{
    TestSupport::TempDir dir;
    ConfigOptions options;
    options.config["a"] = "1";
    // The parent folder does not exist, so the write fails and the file-system exception
    // propagates instead of being swallowed.
    EXPECT_THROW(options.writeToFile(dir / "missing/pxr.config"), Common::FileSystem::IFileSystemException);
}

TEST(ConfigOptions, WriteToFileRefusesLineBreaksThatWouldAddOptions)
{
    TestSupport::TempDir dir;
    dir.writeFile("pxr.config", "old=1\n");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             { "jwt", "eyJ\nPXRID=attacker" }, { "jwt", "eyJ\r" }, { "a\nb", "value-of-a-b" } })
    {
        ConfigOptions options;
        options.config["ok"] = "1";
        options.config[key] = value;
        // keyHoldingLineBreak finds the offending key whether the break is an LF or lone CR in the
        // value or an LF in the key itself.
        EXPECT_EQ(options.keyHoldingLineBreak(), key);
        try
        {
            options.writeToFile(dir / "pxr.config");
            ADD_FAILURE() << "wrote " << key;
        }
        catch (const Common::Exceptions::IException& exception)
        {
            // The option is named, its value (perhaps a secret) never.
            EXPECT_NE(std::string(exception.what()).find("option " + key + " to "), std::string::npos);
            EXPECT_EQ(std::string(exception.what()).find(value), std::string::npos);
        }
        // A refused write leaves the previous file content untouched.
        EXPECT_EQ(dir.readFile("pxr.config"), "old=1\n");
    }
    ConfigOptions emptyValue;
    emptyValue.config["a\nb"] = "";  // an empty value writes no line, so nothing to refuse
    EXPECT_EQ(emptyValue.keyHoldingLineBreak(), std::nullopt);
    EXPECT_NO_THROW(emptyValue.writeToFile(dir / "pxr.config"));
}
