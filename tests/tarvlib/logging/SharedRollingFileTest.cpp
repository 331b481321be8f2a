/*
 * Tests exercise the rolling file sinks on disk: SharedRollingFile, which several processes can
 * write through one lock file, and RollingFile, which writes in the caller's thread. Every line
 * comes from FixedEntry and a five-character Message, so all formatted lines have the same byte
 * length, lineLength, and size limits can be stated as whole lines. Each test reads the live file
 * and its numbered generations back and keeps only the last word of each line. SharedRollingFile
 * output is checked after the sink goes out of scope, while RollingFile output is read right after
 * Log returns.
 */
#include "tarvlib/logging/LogLine.h"
#include "tarvlib/logging/RollingFile.h"
#include "tarvlib/logging/RollingFileOps.h"
#include "tarvlib/logging/SharedRollingFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <algorithm>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarvlib::logging;
using tarvlib::logging::impl::GenerationPath;
using tarvlib::logging::impl::SharedRollingFile;

namespace
{
    LogEntry FixedEntry()
    {
        // Fixed fields make each formatted line identical apart from its message.
        LogEntry entry;
        entry.level = LogLevel::Info;
        entry.hasLevel = true;
        entry.time.tm_year = 126;
        entry.time.tm_mday = 1;
        entry.pid = 1;
        entry.thread = 1;
        return entry;
    }

    // Every line of these tests has the same length.
    std::string Message(int i)
    {
        char text[16];
        // Four zero-padded digits give every message five characters; for example 7 becomes m0007.
        std::snprintf(text, sizeof text, "m%04d", i);
        return text;
    }
    // Byte length of one formatted line; since every message has the same length, every line
    // written in these tests has this length.
    const std::uint64_t lineLength = FormatLine("%FT%T", FixedEntry(), Message(0)).size();

    std::string ReadText(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Yields an empty list for a file that does not exist, because the failed ifstream supplies no
    // text.
    std::vector<std::string> Messages(const std::filesystem::path& path)
    {
        std::vector<std::string> result;
        std::istringstream lines(ReadText(path));
        for (std::string line; std::getline(lines, line);)
        {
            // Keeps the text after the last space; a line with no space is kept whole, because
            // rfind returns npos and npos + 1 wraps to zero.
            result.push_back(line.substr(line.rfind(' ') + 1));
        }
        return result;
    }

    void LogLines(LogSink& sink, int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            sink.Log(FixedEntry(), Message(i));
        }
    }
} // namespace

TEST(RollingFileNames, GenerationsAndLockFile)
{
    EXPECT_EQ(GenerationPath("/d/sync.log", 3), "/d/sync.3.log");
    EXPECT_EQ(GenerationPath("/d/sync", 1), "/d/sync.1");
    EXPECT_EQ(impl::LockFilePath("/d/sync.log"), "/d/sync.log.lock");
    EXPECT_EQ(impl::LockFilePath("/d/sync"), "/d/sync.lock");
}

TEST(SharedRollingFile, FileOfExactlyTheLimitStaysAndTheCrossingLineEndsIt)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    {
        // The limit is exactly two lines.
        SharedRollingFile sink(log, LogLevel::Debug, 2 * lineLength);
        LogLines(sink, 0, 2);
    }
    EXPECT_EQ(std::filesystem::file_size(log), 2 * lineLength);
    EXPECT_FALSE(std::filesystem::exists(GenerationPath(log, 1)));
    {
        // Two lines fill the limit exactly without rotating; m0002 crosses it but still goes into
        // the old file, which then rotates, so m0003 starts a new live file.
        SharedRollingFile sink(log, LogLevel::Debug, 2 * lineLength);
        LogLines(sink, 2, 4);
    }
    EXPECT_EQ(Messages(GenerationPath(log, 1)), (std::vector<std::string>{"m0000", "m0001", "m0002"}));
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0003"});
    // The live file is created with owner read and write permission only.
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(SharedRollingFile, RotationShiftsGenerationsAndLosesTheFifth)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    // Five existing generations plus an oversized live file: the first write must rotate, shifting
    // each generation up by one.
    for (int n = 1; n <= 5; ++n)
    {
        std::ofstream(GenerationPath(log, n)) << "generation " << n;
    }
    const std::string oversized(2 * lineLength + 1, 'x');
    std::ofstream(log) << oversized;
    {
        SharedRollingFile sink(log, LogLevel::Debug, 2 * lineLength);
        // The live file is already over the limit, so it rotates before the line is written and
        // m0000 lands in a fresh file.
        LogLines(sink, 0, 1);
    }
    EXPECT_EQ(ReadText(GenerationPath(log, 1)), oversized);
    EXPECT_EQ(ReadText(GenerationPath(log, 2)), "generation 1");
    // Generation 5 now holds what was generation 4; the old fifth is gone.
    EXPECT_EQ(ReadText(GenerationPath(log, 5)), "generation 4");
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0000"});
}

TEST(SharedRollingFile, FirstRotationOnlyRenamesTheLiveFile)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync";
    {
        // With a one-line limit, m0000 fills it and m0001 crosses it, so both end up in generation
        // 1 and the live file is left empty; the name without an extension still gets .1 and .lock
        // appended.
        SharedRollingFile sink(log, LogLevel::Debug, lineLength);
        LogLines(sink, 0, 2);
    }
    EXPECT_EQ(Messages(GenerationPath(log, 1)), (std::vector<std::string>{"m0000", "m0001"}));
    EXPECT_FALSE(std::filesystem::exists(GenerationPath(log, 2)));
    EXPECT_EQ(std::filesystem::file_size(log), 0U);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sync.lock"));
}

TEST(SharedRollingFile, LevelTestFiltersEntries)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    {
        SharedRollingFile sink(log, LogLevel::Warning, 1 << 20);
        // Entries from LogLines are Info, below the Warning sink level, so only the warning is
        // written.
        LogLines(sink, 0, 1);
        LogEntry warning = FixedEntry();
        warning.level = LogLevel::Warning;
        sink.Log(warning, "warned");
    }
    EXPECT_EQ(Messages(log), std::vector<std::string>{"warned"});
}

TEST(SharedRollingFile, TwoProcessesShareTheFileWithoutLosingOrTearingLines)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    constexpr int perProcess = 300;
    const std::uint64_t limit = 100 * lineLength;
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child writes m0300 to m0599 and the parent m0000 to m0299 through separate sinks on one
    // path; _exit ends the child without running the parent's exit handlers or test teardown.
    if (child == 0)
    {
        {
            SharedRollingFile sink(log, LogLevel::Debug, limit);
            LogLines(sink, perProcess, 2 * perProcess);
        }
        ::_exit(0);
    }
    {
        SharedRollingFile sink(log, LogLevel::Debug, limit);
        LogLines(sink, 0, perProcess);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> all = Messages(log);
    for (int n = 1; n <= 5; ++n)
    {
        const auto generation = Messages(GenerationPath(log, n));
        all.insert(all.end(), generation.begin(), generation.end());
        if (std::filesystem::exists(GenerationPath(log, n)))
        {
            // A generation may exceed the limit by at most the one line that crossed it, and it
            // holds only whole lines, so its size is a multiple of lineLength.
            EXPECT_LE(std::filesystem::file_size(GenerationPath(log, n)), limit + lineLength);
            EXPECT_EQ(std::filesystem::file_size(GenerationPath(log, n)) % lineLength, 0U);
        }
    }
    // Sorting restores numeric order because Message pads to four digits; the count and sequence
    // then prove each line landed exactly once.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 2U * perProcess);
    for (int i = 0; i < 2 * perProcess; ++i)
    {
        EXPECT_EQ(all[static_cast<std::size_t>(i)], Message(i));
    }
}

TEST(SharedRollingFile, BatchIsDroppedWhileAnotherProcessHoldsTheLock)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    // optional lets the test destroy the sink at a chosen point with reset.
    std::optional<SharedRollingFile> sink;
    sink.emplace(log, LogLevel::Debug, 1 << 20);
    const auto lockPath = impl::LockFilePath(log);

    const pid_t holder = ::fork();
    ASSERT_NE(holder, -1);
    // The child runs the flock tool to hold an exclusive lock on the lock file for one second.
    if (holder == 0)
    {
        ::execl("/usr/bin/flock", "flock", "-x", lockPath.c_str(), "/bin/sleep", "1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the outside holder has the lock.
    const int probe = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(probe, -1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // While a non-blocking try still succeeds, the holder has not locked yet; the loop ends once a
    // try fails or after five seconds.
    while (::flock(probe, LOCK_EX | LOCK_NB) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        ::flock(probe, LOCK_UN);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(probe);

    // Logged while another process holds the lock, this batch is dropped rather than waited for;
    // only m0001, logged after the holder exits, reaches the file.
    LogLines(*sink, 0, 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    LogLines(*sink, 1, 2);
    sink.reset();
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0001"});
}

TEST(SharedRollingFile, DeletedLiveFileIsCreatedAgainAndHardLinkedFileIsNeverWritten)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    {
        SharedRollingFile sink(log, LogLevel::Debug, 1 << 20);
        LogLines(sink, 0, 1);
        // Wait for the writer, then remove the file under it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits until m0000 is on disk before deleting the file, so the deletion follows the first
        // write.
        while (Messages(log).empty() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::filesystem::remove(log);
        // The sink finds its live file gone and creates it again, so the new file holds only
        // m0001.
        LogLines(sink, 1, 2);
    }
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0001"});

    // A second hard link gives the live file two names; a new sink then writes nothing to it, so
    // m0002 never appears.
    std::filesystem::create_hard_link(log, dir.path() / "second-name");
    {
        SharedRollingFile sink(log, LogLevel::Debug, 1 << 20);
        LogLines(sink, 2, 3);
    }
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0001"});
}

TEST(RollingFile, WritesInTheCallersThreadAndRotates)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "app.log";
    int rotations = 0;
    // The callback counts rotations, and writes happen during each Log call, so the file can be
    // read right away.
    impl::RollingFile sink(log, LogLevel::Debug, 2 * lineLength, [&] { ++rotations; });
    LogLines(sink, 0, 2);
    EXPECT_EQ(Messages(log).size(), 2U);
    EXPECT_EQ(rotations, 0);
    // m0002 crosses the two-line limit and joins the first two in generation 1; m0003 starts the
    // new live file.
    LogLines(sink, 2, 4);
    EXPECT_EQ(rotations, 1);
    EXPECT_EQ(Messages(GenerationPath(log, 1)).size(), 3U);
    EXPECT_EQ(Messages(log), std::vector<std::string>{"m0003"});
}
