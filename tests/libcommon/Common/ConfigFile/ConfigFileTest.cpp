/*
 * Checks the key=value configuration reader. Whitespace and carriage returns around keys and
 * values are trimmed, and a later duplicate key wins. The typed getters return the caller's
 * default for an absent key or for a value that does not parse or does not fit the type, and a
 * warning is logged, as shown for a negative number. The third constructor argument lets a missing
 * file read as empty. All reading goes through the file-system object passed in.
 */
#include "Common/ConfigFile/ConfigFile.h"
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/Logging/Logger.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MockFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    using Common::ConfigFile::ConfigFile;
    using Common::FileSystem::fileSystem;

    TEST(ConfigFileTest, ReadsNumbersAndBooleansWithDefaultsForWhatIsAbsentOrUnreadable)
    {
        TestSupport::TempDir dir;
        auto path = dir.writeFile(
            "jvx.conf",
            "# data forwarding\n"
            "BATCH_SECONDS=20\n"
            "  BATCH_MAX_SIZE = 100 \r\n"
            "QUEUE_MAX_SIZE=18446744073709551615\n"
            "QUEUE_MEM_LIMIT=18446744073709551616\n"
            "BATCH_SEND_PERIOD_SECONDS=4294967296\n"
            "BATCH_TIME_TO_LIVE_SECONDS=-1\n"
            "BATCH_MAX_ITEM_SIZE=12abc\n"
            "COMPRESS_BATCH=FALSE\n"
            "no equals sign\n"
            "=orphan value\n"
            "EMPTY=\n"
            "TWICE=1\n"
            "TWICE=2\n");
        TestSupport::LogCapture logs;
        // The capture exists before the file is read, so warnings raised while parsing or during
        // lookups are recorded.
        ConfigFile config(fileSystem(), path, true);

        EXPECT_EQ(config.getUnsignedInt("BATCH_SECONDS", 15), 20U);
        EXPECT_EQ(config.getUnsignedLong("BATCH_MAX_SIZE", 2900000), 100U);
        // The largest 64-bit unsigned value still fits. One more, on the next line, falls back to
        // the default.
        EXPECT_EQ(config.getUnsignedLong("QUEUE_MAX_SIZE", 1), 18446744073709551615ULL);
        EXPECT_EQ(config.getUnsignedLong("QUEUE_MEM_LIMIT", 50000000), 50000000U);
        // 4294967296 is one past the largest 32-bit value, so the unsigned-int getter rejects it
        // and returns the default 10.
        EXPECT_EQ(config.getUnsignedInt("BATCH_SEND_PERIOD_SECONDS", 10), 10U);
        EXPECT_EQ(config.getUnsignedInt("BATCH_TIME_TO_LIVE_SECONDS", 1209600), 1209600U);
        // Letters after the digits make the whole value invalid, rather than reading it as 12.
        EXPECT_EQ(config.getUnsignedLong("BATCH_MAX_ITEM_SIZE", 2900000), 2900000U);
        EXPECT_FALSE(config.getBoolean("COMPRESS_BATCH", true));
        EXPECT_TRUE(config.getBoolean("ABSENT", true));
        EXPECT_EQ(config.getUnsignedInt("EMPTY", 7), 7U);
        // The key is given twice, and the later line wins.
        EXPECT_EQ(config.getUnsignedInt("TWICE", 0), 2U);
        // A line without an equals sign defines no key, even when its whole text is looked up.
        EXPECT_EQ(config.getUnsignedInt("no equals sign", 3), 3U);

        // The message names the key, the file path, the quoted value and the default that was used
        // instead.
        EXPECT_TRUE(logs.has("ConfigFile", log4cplus::WARN_LOG_LEVEL,
                             "Invalid number for BATCH_TIME_TO_LIVE_SECONDS in " + path + ": '-1', using 1209600"))
            << logs.dump();
    }

    TEST(ConfigFileTest, BooleanSpellings)
    {
        TestSupport::TempDir dir;
        auto path = dir.writeFile("f", "A=true\nB=True\nC=1\nD=false\nE=0\nF=yes\nG=\n");
        ConfigFile config(fileSystem(), path, true);
        EXPECT_TRUE(config.getBoolean("A", false));
        EXPECT_TRUE(config.getBoolean("B", false));
        EXPECT_TRUE(config.getBoolean("C", false));
        EXPECT_FALSE(config.getBoolean("D", true));
        EXPECT_FALSE(config.getBoolean("E", true));
        // yes is not a recognised spelling, so F yields whatever default is passed; the two checks
        // together show that.
        EXPECT_FALSE(config.getBoolean("F", false));
        EXPECT_TRUE(config.getBoolean("F", true));
        // An empty value also falls back to the default.
        EXPECT_TRUE(config.getBoolean("G", true));
    }

    TEST(ConfigFileTest, AMissingFileIsEmptyOnlyWhenAllowed)
    {
        TestSupport::TempDir dir;
        ConfigFile config(fileSystem(), dir / "missing", true);
        EXPECT_EQ(config.getUnsignedLong("QUEUE_MAX_SIZE", 1000000000), 1000000000U);
        // Without leave to be missing, the same path throws the not-found exception at
        // construction.
        EXPECT_THROW(ConfigFile(fileSystem(), dir / "missing", false), Common::FileSystem::IFileNotFoundException);
    }

    TEST(ConfigFileTest, ReadsThroughTheFileSystemItIsGiven)
    {
        ::testing::StrictMock<TestSupport::MockFileSystem> fs;
        EXPECT_CALL(fs, readLines("/opt/tarvex/base/etc/jvx.conf"))
            .WillOnce(::testing::Return(std::vector<std::string>{ "COMPRESS_BATCH=false" }));
        ConfigFile config(&fs, "/opt/tarvex/base/etc/jvx.conf", true);
        EXPECT_FALSE(config.getBoolean("COMPRESS_BATCH", true));

        EXPECT_CALL(fs, readLines("/unreadable"))
            .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("Failed to read /unreadable")));
        // Only a missing file is forgiven. Any other read error from the given file system
        // propagates even with the flag set.
        EXPECT_THROW(ConfigFile(&fs, "/unreadable", true), Common::FileSystem::IFileSystemException);
    }
} // namespace
