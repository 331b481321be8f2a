/*
 * Checks TempFile, which names a temporary path beside a target and renames it onto the target on
 * Commit, and TempFileWriter, which also creates that file and writes to it. Temporary names carry
 * the target's file name, the thread id and a counter that rises with each object, and naming
 * alone creates nothing. An uncommitted TempFile removes its temporary file when destroyed, a
 * moved-from one removes nothing, and Commit retries a failing rename before throwing.
 */
#include "tarvlib/vesk3/TempFile.h"
#include "tarvlib/vesk3/TempFileWriter.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using tarvlib::vesk3::TempFile;
using tarvlib::vesk3::TempFileWriter;
namespace fs = std::filesystem;

namespace
{
    std::string ReadAll(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::size_t EntriesIn(const fs::path& directory)
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }

    // Takes the text between the last '~' before ".tmp" and ".tmp" itself, e.g. "7" from a name
    // ending "~7.tmp".
    std::string CounterOf(const fs::path& tempPath)
    {
        const std::string name = tempPath.filename().string();
        const auto end = name.rfind(".tmp");
        const auto begin = name.rfind('~', end) + 1;
        return name.substr(begin, end - begin);
    }
} // namespace

TEST(TempFileTest, NamesATemporaryPathBesideTheTarget)
{
    TestSupport::TempDir dir;
    const TempFile first(dir.path() / "a.zip");
    const TempFile second(dir.path() / "a.zip");

    std::ostringstream thread;
    thread << std::this_thread::get_id();
    const std::string prefix = "~a.zip~" + thread.str() + "~";
    EXPECT_EQ(first.TempPath().parent_path(), dir.path());
    EXPECT_EQ(first.TempPath().filename().string().rfind(prefix, 0), 0u) << first.TempPath();
    EXPECT_EQ(std::stoull(CounterOf(second.TempPath())), std::stoull(CounterOf(first.TempPath())) + 1);
    EXPECT_EQ(EntriesIn(dir.path()), 0u) << "naming creates nothing";

    // A target ending in a separator has an empty file name, so the temporary file goes inside
    // that directory with a name starting "~~".
    const TempFile directoryTarget(dir.path() / "sub" / "");
    EXPECT_EQ(directoryTarget.TempPath().parent_path(), dir.path() / "sub");
    EXPECT_EQ(directoryTarget.TempPath().filename().string().rfind("~~", 0), 0u);
}

TEST(TempFileTest, CommitRenamesOnceAndUncommittedFilesAreRemoved)
{
    TestSupport::TempDir dir;
    const fs::path target = dir.path() / "target";
    dir.writeFile("target", "old");
    {
        TempFile file(target);
        std::ofstream(file.TempPath()) << "new";
        file.Commit();
        EXPECT_TRUE(file.Committed());
        // After the first Commit the temporary path is free again. The stray file written there
        // shows that a second Commit renames nothing, and it is removed by hand so that only the
        // target remains.
        std::ofstream(file.TempPath()) << "stray"; // a second Commit must not rename this
        file.Commit();
        EXPECT_EQ(ReadAll(target), "new");
        fs::remove(file.TempPath());
    }
    {
        TempFile file(target);
        std::ofstream(file.TempPath()) << "abandoned";
    }
    {
        // The destructor copes with a temporary file that was never created.
        const TempFile neverCreated(target);
    }
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(TempFileTest, MovedTempFileKeepsOwnership)
{
    TestSupport::TempDir dir;
    std::vector<TempFile> pending;
    {
        TempFile file(dir.path() / "s.dat");
        std::ofstream(file.TempPath()) << "x";
        pending.push_back(std::move(file));
        // Moving empties the source's path, so its destructor has nothing to remove and the copy
        // in the vector keeps the file.
        EXPECT_TRUE(file.TempPath().empty());
    }
    ASSERT_TRUE(fs::exists(pending.front().TempPath())) << "the moved-from object removed nothing";
    pending.front().Commit();
    EXPECT_EQ(ReadAll(dir.path() / "s.dat"), "x");
}

TEST(TempFileTest, CommitGivesUpAfterFiveTries)
{
    TestSupport::TempDir dir;
    fs::create_directories(dir.path() / "target" / "full");
    TempFile file(dir.path() / "target");
    std::ofstream(file.TempPath()) << "x";

    const auto start = std::chrono::steady_clock::now();
    try
    {
        // A file cannot be renamed over a non-empty directory, so every try fails with EISDIR. The
        // time check shows the tries wait at least 390 ms between them in all.
        file.Commit();
        FAIL() << "renaming a file over a non-empty directory must fail";
    }
    catch (const std::system_error& e)
    {
        const std::string expected =
            "Failed to commit " + file.TempPath().string() + " to " + (dir.path() / "target").string();
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        EXPECT_EQ(e.code().value(), EISDIR);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(390));
    EXPECT_FALSE(file.Committed());
}

TEST(TempFileTest, LinkedTempPathStaysAfterANoOpRename)
{
    TestSupport::TempDir dir;
    const fs::path target = dir.path() / "cached";
    dir.writeFile("cached", "content");
    {
        TempFile file(target);
        // Renaming one hard link onto another link of the same file changes nothing and keeps both
        // names. Commit still counts as done, and the committed TempFile leaves the temporary name
        // in place when destroyed, giving two entries.
        fs::create_hard_link(target, file.TempPath());
        file.Commit();
        EXPECT_TRUE(file.Committed());
    }
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST(TempFileWriterTest, WritesFlushesAndCommitsWithPrivateMode)
{
    TestSupport::TempDir dir;
    const fs::path target = dir.path() / "config.xml";
    const std::string big(3 * 1024 * 1024 + 17, 'q');
    TempFileWriter writer(target);
    struct stat status{};
    ASSERT_EQ(::stat(writer.TempPath().c_str(), &status), 0);
    // The file already exists, with mode 0600, once the writer is constructed.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    writer.Write("head", 4);
    writer.Write(big.data(), big.size());
    writer.Flush();
    tarvlib::raii::Close(writer.Descriptor());
    writer.Commit();
    EXPECT_EQ(ReadAll(target), "head" + big);
}

TEST(TempFileWriterTest, FailuresLeaveTheTargetAndNoTemporaryFile)
{
    TestSupport::TempDir dir;
    try
    {
        TempFileWriter writer(dir.path() / "missing" / "x");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        const std::string prefix = "Cannot create temp file " + (dir.path() / "missing" / "~x~").string();
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        // The message ends in the errno value; 2 is ENOENT for the missing directory.
        EXPECT_TRUE(std::string(e.what()).ends_with(": 2")) << e.what();
    }

    dir.writeFile("target", "old");
    {
        TempFileWriter writer(dir.path() / "target");
        writer.Write("new", 3);
        tarvlib::raii::Close(writer.Descriptor());
        // With the descriptor closed, Write and Flush throw. The writer is then destroyed
        // uncommitted, so the target keeps "old" and no temporary file is left.
        EXPECT_THROW(writer.Write("more", 4), std::runtime_error);
        EXPECT_THROW(writer.Flush(), std::runtime_error);
    }
    EXPECT_EQ(ReadAll(dir.path() / "target"), "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}
