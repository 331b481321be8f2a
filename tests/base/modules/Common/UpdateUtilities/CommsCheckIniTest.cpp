/*
 * Checks writeCommsCheckIni, which writes four key = value lines about proxy, update cache and
 * message relay use. The file takes its name from the first argument and goes in the directory
 * given by TARVEX_TEMP_DIRECTORY. The fixture points that variable at a fresh temporary directory
 * for each test. The tests cover replacing an earlier file, doing nothing without the variable,
 * replacing a symbolic link instead of writing through it, and a missing directory.
 */
#include "Common/UpdateUtilities/CommsCheckIni.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
    // Sets TARVEX_TEMP_DIRECTORY for one test and removes it afterwards.
    class CommsCheckIniTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ::setenv("TARVEX_TEMP_DIRECTORY", dir_.str().c_str(), 1); }
        void TearDown() override { ::unsetenv("TARVEX_TEMP_DIRECTORY"); }

        TestSupport::TempDir dir_;
    };

    TEST_F(CommsCheckIniTest, writesTheFourLinesAndReplacesAnEarlierFile)
    {
        // The flags go in the order usedProxy, usedUpdateCache, usedMessageRelay, followed by the
        // URL.
        UpdateUtilities::writeCommsCheckIni("kov_comms_check.ini", true, false, true, "http://relay:8190");
        UpdateUtilities::writeCommsCheckIni("cdn_comms_check.ini", false, true, false, "");

        const std::string cdn = dir_.readFile("cdn_comms_check.ini");
        EXPECT_EQ(
            cdn,
            "usedProxy = false\nusedUpdateCache = true\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n");
        // Lines of 18, 23, 25 and 26 bytes give 92, so nothing is written beyond the four lines.
        EXPECT_EQ(cdn.size(), 92U);
        EXPECT_EQ(
            dir_.readFile("kov_comms_check.ini"),
            "usedProxy = true\nusedUpdateCache = false\nusedMessageRelay = true\nproxyOrMessageRelayURL = http://relay:8190\n");

        // A second write to the same name replaces the whole content.
        UpdateUtilities::writeCommsCheckIni("kov_comms_check.ini", false, false, false, "");
        EXPECT_EQ(
            dir_.readFile("kov_comms_check.ini"),
            "usedProxy = false\nusedUpdateCache = false\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n");
    }

    TEST_F(CommsCheckIniTest, nothingIsWrittenWithoutTheVariable)
    {
        ::unsetenv("TARVEX_TEMP_DIRECTORY");
        EXPECT_NO_THROW(UpdateUtilities::writeCommsCheckIni("kov_comms_check.ini", true, false, false, "p"));
        // A missing variable is not an error: the call returns quietly and the directory stays
        // empty.
        EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    }

    TEST_F(CommsCheckIniTest, aSymbolicLinkOfThatNameIsReplacedNotFollowed)
    {
        const std::string victim = dir_.writeFile("elsewhere/victim", "keep me");
        std::filesystem::create_symlink(victim, dir_ / "kov_comms_check.ini");

        // After the write, the link's target keeps its content and the name becomes a regular
        // file.
        UpdateUtilities::writeCommsCheckIni("kov_comms_check.ini", true, false, false, "p");

        EXPECT_EQ(dir_.readFile("elsewhere/victim"), "keep me");
        EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "kov_comms_check.ini"));
        EXPECT_NE(dir_.readFile("kov_comms_check.ini").find("usedProxy = true\n"), std::string::npos);
    }

    TEST_F(CommsCheckIniTest, aMissingDirectoryIsAFileSystemError)
    {
        ::setenv("TARVEX_TEMP_DIRECTORY", (dir_ / "missing").c_str(), 1);
        EXPECT_THROW(
            UpdateUtilities::writeCommsCheckIni("kov_comms_check.ini", true, false, false, "p"),
            Common::FileSystem::IFileSystemException);
    }
} // namespace
