// The library's two writers of temporary files when the system's write stores nothing and
// reports no error: each must fail instead of asking again for ever.
#include "tarvlib/vesk3/ConfinedDirectory.h"
#include "tarvlib/vesk3/ConfinedFileWriter.h"
#include "tarvlib/vesk3/TempFileWriter.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriteFault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

using namespace tarvlib::vesk3;
namespace fs = std::filesystem;

TEST(FileWritersTest, WriteThatStoresNothingFailsWithEioAndLeavesNoFile)
{
    // A size that no other write of the child makes.
    constexpr std::size_t kSize = 4099;
    const std::string data(kSize, 'x');
    struct Case
    {
        std::string writer;
        std::function<void(const fs::path& directory)> write;
        std::string error; // how the message ends
    };
    const std::vector<Case> cases{
        {"ConfinedFileWriter",
         [&](const fs::path& directory) {
             ConfinedFileWriter file(ConfinedDirectory::Open(directory, "", false), "x");
             file.Write(data);
         },
         ": Input/output error"},
        {"TempFileWriter",
         [&](const fs::path& directory) {
             TempFileWriter file(directory / "x");
             file.Write(data.data(), data.size());
         },
         ": 5"},
    };
    for (const auto& c : cases)
    {
        TestSupport::TempDir dir;
        const TestSupport::ChildOutcome outcome = TestSupport::runInChild(
            [&] {
                TestSupport::MakeWritesOfSizeStoreNothing(kSize);
                try
                {
                    c.write(dir.path());
                }
                catch (const std::exception& e)
                {
                    std::cerr << e.what();
                    return 0;
                }
                return 1;
            },
            {true, std::chrono::seconds(10)});
        EXPECT_FALSE(outcome.timedOut) << c.writer;
        EXPECT_EQ(outcome.exitCode, 0) << c.writer << ": " << outcome.err;
        EXPECT_THAT(outcome.err, ::testing::EndsWith(c.error)) << c.writer;
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.writer;
    }
}
