/*
 * Checks that the digest cache returns a stored measure only while the file stays unchanged, and
 * that Renamed and Written carry or seed a measure. The fixture's Measure counts calls to the read
 * callback and puts that count into the digest text, so every result shows which read produced it.
 * Tests write through WriteSettled when they want a file to be cacheable.
 */
#include "tarvlib/vesk3/PackageDigestCache.h"

#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using tarvlib::vesk3::PackageDigestCache;
using tarvlib::vesk3::PackageMetadata;
namespace fs = std::filesystem;

namespace
{
    class PackageDigestCacheTest : public testing::Test
    {
    protected:
        // Each test starts with a settled 13-byte file.
        void SetUp() override { WriteSettled(file, "package bytes"); }

        // A file is cached only when it was written before the clock tick its measure begins
        // in; a pause longer than any tick gets there.
        static void WriteSettled(const fs::path& path, const std::string& content)
        {
            TestSupport::WriteBinaryFile(path.string(), content);
            // 20 ms is taken to be longer than a clock tick, so the write time lies in an earlier
            // tick than the measure.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        // Measures through the cache; the count says how often the file was really read.
        PackageMetadata Measure(const fs::path& path)
        {
            // reads is a member, so "digest N" names the Nth real read since the count was last
            // reset.
            return cache.Measure(path, [&] {
                ++reads;
                return PackageMetadata{fs::file_size(path), "digest " + std::to_string(reads)};
            });
        }

        TestSupport::TempDir dir{"package-digest-cache"};
        fs::path file = dir.path() / "a_1.0.zip";
        PackageDigestCache cache;
        int reads = 0;
    };
} // namespace

TEST_F(PackageDigestCacheTest, AnUnchangedFileIsReadOnce)
{
    EXPECT_EQ(Measure(file).sha256, "digest 1");
    EXPECT_EQ(Measure(file).sha256, "digest 1");
    EXPECT_EQ(reads, 1);
}

TEST_F(PackageDigestCacheTest, AnyChangeToTheFileMeansReadingItAgain)
{
    // Each change keeps something the same, length and time, content, or content and length, so
    // the cache must look past size and time alone.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"rewritten, same length, old time put back",
         [&] {
             const auto modified = fs::last_write_time(file);
             TestSupport::WriteBinaryFile(file, "PACKAGE BYTES");
             fs::last_write_time(file, modified);
         }},
        {"replaced by another file", [&] {
             WriteSettled(dir.path() / "other", "package bytes");
             fs::rename(dir.path() / "other", file);
         }},
        {"only touched", [&] { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5)); }},
    };
    for (const auto& [name, change] : changes)
    {
        // The file is resettled and the counter reset per change, so each case expects exactly one
        // read before and one after.
        WriteSettled(file, "package bytes");
        reads = 0;
        Measure(file);
        change();
        Measure(file);
        EXPECT_EQ(reads, 2) << name;
    }
    fs::remove(file);
    // Once the file is gone, measuring throws instead of returning the old measure.
    EXPECT_THROW(Measure(file), fs::filesystem_error);
}

TEST_F(PackageDigestCacheTest, TheMeasureFollowsARenameOfTheSameFileOnly)
{
    const fs::path target = dir.path() / "package/a_1.0.zip";
    fs::create_directories(target.parent_path());
    Measure(file);
    fs::rename(file, target);
    // Renamed after the filesystem rename moves the measure to the new path, so no second read
    // happens.
    cache.Renamed(file, target);
    EXPECT_EQ(Measure(target).sha256, "digest 1");
    EXPECT_EQ(reads, 1);

    // A file written over between the measure and the rename is read again.
    WriteSettled(file, "package bytes");
    // The old path now holds a new file, so this is read 2.
    Measure(file);
    // Written without a pause and then renamed; the cache still sees the change, making the next
    // measure read 3.
    TestSupport::WriteBinaryFile(file, "package BYTES");
    fs::rename(file, target);
    cache.Renamed(file, target);
    EXPECT_EQ(Measure(target).sha256, "digest 3");
}

TEST_F(PackageDigestCacheTest, AWrittenMeasureHoldsUntilTheFileChanges)
{
    TestSupport::WriteBinaryFile(file, "package bytes"); // no pause: a download has just ended
    // Taken although the file was not settled; 13 is the length of "package bytes".
    cache.Written(file, PackageMetadata{13, "measured on the way"});
    EXPECT_EQ(Measure(file).sha256, "measured on the way");
    EXPECT_EQ(reads, 0);

    TestSupport::WriteBinaryFile(file, "package bytes, longer");
    EXPECT_EQ(Measure(file).sha256, "digest 1");

    // A measure of another length than the file's is not taken.
    WriteSettled(file, "package bytes");
    // 12 differs from the file's 13 bytes, so the measure is ignored and the callback's second
    // read answers.
    cache.Written(file, PackageMetadata{12, "measured on the way"});
    EXPECT_EQ(Measure(file).sha256, "digest 2");
    // A measure written for a path with no file does not stop Measure from throwing there.
    cache.Written(dir.path() / "missing", PackageMetadata{0, "nothing"});
    EXPECT_THROW(Measure(dir.path() / "missing"), fs::filesystem_error);
}
