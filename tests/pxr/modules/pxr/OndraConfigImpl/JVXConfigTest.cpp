/*
 * Tests JVXConfig::load: it reads jvx.conf under the install root and takes each parsable key. It
 * then checks that the item size is at most the batch size, the batch size at most the queue size
 * and the memory limit at most the queue size, and that the time to live is above 0. A broken rule
 * restores defaults and logs a warning. A mocked file system shows that a read failure is logged
 * and leaves the fields as they were.
 */
#include "ConfigTestFixture.h"

#include "pxr/OndraConfigImpl/JVXConfig.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFileSystem.h"
#include "tests/support/MockFileSystem.h"

using pxr::OndraConfigImpl::JVXConfig;
using namespace ConfigTest;
using std::chrono::seconds;

namespace
{
    const std::string jvxFile = "base/etc/jvx.conf";

    // The fields compared as one tuple, for readable failures.
    auto fieldsOf(const JVXConfig& c)
    {
        // The tuple lists the fields in the same order as the expected records in the cases below
        // are written.
        return std::make_tuple(
            c.batchSeconds.count(), c.batchMaxSize, c.batchMaxItemSize, c.queueMaxSize, c.queueMemLimit,
            c.batchSendPeriodSeconds.count(), c.batchTimeToLiveSeconds.count(), c.compressBatch);
    }

    const std::string itemWarning =
        "Batch maximum size must be greater than or equal to maximum individual item size. Defaulting to batch size: "
        "2900000 and individual item size: 2900000";
    const std::string queueWarning =
        "Batch maximum size must be less than or equal to maximum queue size. Defaulting to batch size: 2900000 and "
        "maximum queue size: 1000000000";
    const std::string memoryWarning =
        "Queue memory limit must be less than or equal to maximum queue size. Defaulting to queue memory limit: "
        "50000000 and maximum queue size: 1000000000";
    const std::string ttlWarning =
        "Batch time to live (seconds) must be greater than 0. Defaulting to batch time to live (seconds): 1209600";

    class JVXConfigTest : public InstallRootTest
    {
    };
} // namespace

TEST_F(JVXConfigTest, ReadsTheFileAndLeavesARecordThatKeepsEveryRule)
{
    const JVXConfig defaults;
    // Traced for the recheck case: item 3000000, batch 5000000, queue 4000000; batch above queue
    // resets batch to 2900000 and queue to 1000000000, then item 3000000 exceeds batch, so item
    // and batch reset too and every field ends at its default. Unparsable values such as -1 or
    // "lots" fall back without a warning, and a send period of 0 is accepted.
    const struct
    {
        std::string name;
        std::optional<std::string> file;  // no file when empty
        JVXConfig expected;
        std::vector<std::string> warnings;
    } cases[] = {
        { "no file", std::nullopt, defaults, {} },
        { "only COMPRESS_BATCH", "COMPRESS_BATCH=false\n",
          { seconds(15), 2900000, 2900000, 1000000000, 50000000, seconds(10), seconds(1209600), false }, {} },
        { "every key",
          "BATCH_SECONDS=4294967295\nBATCH_MAX_SIZE=500\nBATCH_MAX_ITEM_SIZE=400\nQUEUE_MAX_SIZE=600\n"
          "QUEUE_MEM_LIMIT=600\nBATCH_SEND_PERIOD_SECONDS=0\nBATCH_TIME_TO_LIVE_SECONDS=1\nCOMPRESS_BATCH=true\n",
          { seconds(4294967295), 500, 400, 600, 600, seconds(0), seconds(1), true }, {} },
        { "batch below item size", "BATCH_MAX_SIZE=100\nBATCH_MAX_ITEM_SIZE=200\n", defaults, { itemWarning } },
        { "item above the default, queue between item and batch",
          "BATCH_MAX_ITEM_SIZE=3000000\nBATCH_MAX_SIZE=5000000\nQUEUE_MAX_SIZE=4000000\n",
          defaults,
          // resetting the batch size breaks the item rule, so it is checked again
          { queueWarning, itemWarning } },
        { "memory limit one above the queue", "QUEUE_MAX_SIZE=60000000\nQUEUE_MEM_LIMIT=60000001\n", defaults,
          { memoryWarning } },
        { "time to live 0", "BATCH_TIME_TO_LIVE_SECONDS=0\n", defaults, { ttlWarning } },
        { "equal sizes", "BATCH_MAX_SIZE=700\nBATCH_MAX_ITEM_SIZE=700\nQUEUE_MAX_SIZE=700\nQUEUE_MEM_LIMIT=700\n",
          { seconds(15), 700, 700, 700, 700, seconds(10), seconds(1209600), true }, {} },
        { "unparsable values give their defaults", "BATCH_SECONDS=-1\nBATCH_MAX_SIZE=lots\n", defaults, {} },
    };
    for (const auto& c : cases)
    {
        // Removing the file first keeps a file from an earlier case out of the no-file case.
        std::filesystem::remove(pathOf(jvxFile));
        if (c.file)
        {
            write(jvxFile, *c.file);
        }
        // Clearing the capture before each load keeps one case's warnings from counting in the
        // next.
        logs.clear();
        JVXConfig config;
        config.load();
        EXPECT_EQ(fieldsOf(config), fieldsOf(c.expected)) << c.name;
        // Messages are compared in logged order, so the recheck case expects the queue warning
        // before the item warning.
        EXPECT_EQ(messages(), c.warnings) << c.name << "\n" << logs.dump();
    }
}

TEST_F(JVXConfigTest, UnreadableFileIsLoggedAndSkipsTheChecks)
{
    auto fileSystem = std::make_unique<::testing::NiceMock<TestSupport::MockFileSystem>>();
    // isFile must report the file present so load goes on to readLines, whose throw is the failure
    // under test.
    EXPECT_CALL(*fileSystem, isFile(pathOf(jvxFile))).WillOnce(::testing::Return(true));
    EXPECT_CALL(*fileSystem, readLines(pathOf(jvxFile)))
        .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("Failed to read it")));
    Common::FileSystem::ScopedReplaceFileSystem replaced(std::move(fileSystem));
    JVXConfig config;
    config.batchMaxSize = 1;  // breaks a rule; left alone because nothing was read
    config.load();
    EXPECT_EQ(config.batchMaxSize, 1u);
    // The logged text is a fixed prefix followed by the exception's own message.
    EXPECT_EQ(messages(), std::vector<std::string>{ "Unable to read config file: Failed to read it" });
}
