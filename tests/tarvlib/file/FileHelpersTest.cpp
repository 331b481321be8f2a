/*
 * Tests tarvlib's file helpers, each in its own temp dir: whole-file reads, path spelling and
 * uppercase UTF-8 keys, modified times, removal, locks on descriptors, and a tree walk that calls
 * back once on entry and once after a directory's contents. Failures are checked by exception
 * type, errno value and message prefix.
 */
#include "tarvlib/file/FileLock.h"
#include "tarvlib/file/ModifiedTime.h"
#include "tarvlib/file/PathNames.h"
#include "tarvlib/file/ReadFile.h"
#include "tarvlib/file/Remove.h"
#include "tarvlib/file/TreeVisitor.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace tarvlib::filesystem;
using namespace std::chrono;

TEST(ReadFile, ReturnsEveryByteAndReportsMissingFiles)
{
    TestSupport::TempDir dir;
    // NUL, CR LF and a 0xff byte must come back unchanged in binary mode.
    const std::string binary("a\0b\r\n\xff", 6);
    dir.writeFile("data.bin", binary);
    dir.writeFile("empty", "");
    EXPECT_EQ(ReadFile(dir / "data.bin", std::ios_base::binary), binary);
    EXPECT_EQ(ReadFile(dir / "empty", {}), "");
    try
    {
        ReadFile(dir / "missing", std::ios_base::binary);
        FAIL() << "no exception";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), ENOENT);
        // rfind at position 0 matches only at the start, so this checks that the message begins
        // with the text and path.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to open " + (dir / "missing"), 0), 0U) << e.what();
    }
    // A directory throws filesystem_error rather than the system_error of a missing file.
    EXPECT_THROW(ReadFile(dir.path(), std::ios_base::binary), fs::filesystem_error);
}

TEST(PathNames, GenericStringAndUtf8Keys)
{
    EXPECT_EQ(GenericString("dir\\sub\\file.txt"), "dir/sub/file.txt");
    EXPECT_EQ(GenericString("/abs/file"), "/abs/file");

    // Keys drop "." segments, a leading root and a trailing slash, and uppercase ASCII only:
    // "./Dir/./file.txt" and "dir/FILE.TXT" give the same key.
    const std::vector<std::pair<fs::path, fs::path>> keys = {
        {"a/./b/", "A/B"},
        {"/x", "X"},
        {"./Dir/./file.txt", "DIR/FILE.TXT"},
        {"dir/FILE.TXT", "DIR/FILE.TXT"},
        {"r\xc3\xa9sum\xc3\xa9.txt", "R\xc3\xa9SUM\xc3\xa9.TXT"}, // non-ASCII passes (classic locale)
        {"single", "SINGLE"},
    };
    for (const auto& [input, expected] : keys)
    {
        EXPECT_EQ(ToUtf8Path(input), expected) << input;
    }
    // Each malformed sequence must throw illegal_byte_sequence.
    for (const char* malformed : {"bad\xff", "cut\xc3", "overlong\xc0\xaf", "surrogate\xed\xa0\x80"})
    {
        try
        {
            ToUtf8Path(malformed);
            ADD_FAILURE() << "accepted " << malformed;
        }
        catch (const fs::filesystem_error& e)
        {
            EXPECT_EQ(e.code(), std::make_error_code(std::errc::illegal_byte_sequence));
            EXPECT_NE(std::string(e.what()).find("Cannot convert character sequence"), std::string::npos);
        }
    }
}

TEST(ModifiedTime, SetKeepsAccessTimeAndGetReadsItBack)
{
    TestSupport::TempDir dir;
    const std::string file = dir.writeFile("f", "x");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // The microseconds in the stamp check that set and get keep sub-second precision.
    const system_clock::time_point stamp{seconds(1700000000) + microseconds(123456)};
    SetModifiedTime(file, stamp);
    std::error_code error;
    EXPECT_EQ(GetModifiedTime(file, error), stamp);
    EXPECT_FALSE(error);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    // Access time is compared to the microsecond, so setting the modified time must carry the old
    // access time over.
    EXPECT_EQ(after.st_atim.tv_nsec / 1000, before.st_atim.tv_nsec / 1000);
}

TEST(ModifiedTime, MissingPathReportsErrno)
{
    TestSupport::TempDir dir;
    std::error_code error;
    // Get reports failure through the error code and returns the epoch value, while Set throws.
    EXPECT_EQ(GetModifiedTime(dir / "missing", error), system_clock::time_point{});
    EXPECT_EQ(error.value(), ENOENT);
    try
    {
        SetModifiedTime(dir / "missing", system_clock::now());
        FAIL() << "no exception";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(std::string(e.what()).rfind("SetModifiedTime() failed", 0), 0U) << e.what();
    }
}

TEST(Remove, MissingIsFineNonEmptyDirectoryThrows)
{
    TestSupport::TempDir dir;
    dir.writeFile("full/file", "x");
    // A missing path counts as removed for both calls.
    EXPECT_TRUE(Remove(dir / "missing"));
    EXPECT_TRUE(RemoveFile(dir / "missing"));
    EXPECT_THROW(Remove(dir / "full"), fs::filesystem_error);
    EXPECT_TRUE(RemoveFile(dir / "full/file"));
    EXPECT_TRUE(Remove(dir / "full"));
    EXPECT_FALSE(fs::exists(dir / "full"));
}

TEST(FileLock, ExcludesAnotherOpenOfTheSameFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir.writeFile("lock", "");
    // Two separate opens of one file: the lock on one descriptor blocks the other until Unlock.
    const int first = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int second = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(TryLock(first));
    EXPECT_FALSE(TryLock(second));
    EXPECT_TRUE(Unlock(first));
    EXPECT_TRUE(TryLock(second));
    ::close(first);
    ::close(second);
    // An invalid descriptor makes both calls return false.
    EXPECT_FALSE(TryLock(-1));
    EXPECT_FALSE(Unlock(-1));
}

namespace
{
    using Calls = std::vector<std::pair<std::string, int>>;

    // Records each callback as a path relative to root's parent, so the root reads "root", with
    // its phase; extra lets a test act inside the same walk.
    Calls Walk(const fs::path& root, const TreeVisitorCallback& extra = {})
    {
        Calls calls;
        TreeVisitor(root, [&](const fs::directory_entry& entry, int phase) {
            calls.emplace_back(entry.path().lexically_relative(root.parent_path()).string(), phase);
            if (extra)
            {
                extra(entry, phase);
            }
        });
        return calls;
    }
} // namespace

TEST(TreeVisitor, VisitsDepthFirstAndFinishesDeepestFirst)
{
    TestSupport::TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    EXPECT_EQ(Walk(root), (Calls{{"root", 0}, {"root", 1}}));

    dir.writeFile("root/a/b/file", "x");
    // Phase 0 comes on the way down and phase 1 after a directory's contents; the file gets only
    // phase 0, and the deepest directory finishes first.
    EXPECT_EQ(Walk(root),
        (Calls{{"root", 0}, {"root/a", 0}, {"root/a/b", 0}, {"root/a/b/file", 0}, {"root/a/b", 1}, {"root/a", 1},
            {"root", 1}}));
}

TEST(TreeVisitor, CallbackMayDeleteFilesAndThenEmptyDirectories)
{
    TestSupport::TempDir dir;
    dir.writeFile("root/a/one", "1");
    dir.writeFile("root/a/b/two", "2");
    dir.writeFile("root/three", "3");
    // Files go at phase 0 and each directory at phase 1, when its contents are already gone, so
    // the walk ends with the root removed too.
    TreeVisitor(dir.path() / "root", [](const fs::directory_entry& entry, int phase) {
        if (phase == 0 && entry.is_regular_file())
        {
            fs::remove(entry.path());
        }
        if (phase == 1)
        {
            fs::remove(entry.path());
        }
    });
    EXPECT_FALSE(fs::exists(dir / "root"));
}

TEST(TreeVisitor, DirectoryLinksAreVisitedButNotDescended)
{
    TestSupport::TempDir dir;
    dir.writeFile("target/inside", "x");
    fs::create_directories(dir / "root");
    fs::create_directory_symlink(dir / "target", dir / "root/link");
    // The link gets both phases like a directory, but target/inside is never listed.
    EXPECT_EQ(Walk(dir / "root"), (Calls{{"root", 0}, {"root/link", 0}, {"root/link", 1}, {"root", 1}}));
}

TEST(TreeVisitor, MissingRootThrowsBeforeAnyCallback)
{
    TestSupport::TempDir dir;
    int calls = 0;
    try
    {
        TreeVisitor(dir / "missing", [&](const fs::directory_entry&, int) { ++calls; });
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "TreeVisitor failed: path does not exist: " + (dir / "missing"));
    }
    // The check comes before any callback, so calls stays 0.
    EXPECT_EQ(calls, 0);
}
