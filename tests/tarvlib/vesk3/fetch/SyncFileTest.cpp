/*
 * Checks the path from a sync url to a local file. It covers the prefix tests on urls and the
 * conversion of file urls to paths, the pause BandwidthLimiter derives from a rate limit, a byte
 * counter and elapsed milliseconds, and SyncFile copying a file url whole into a destination while
 * recording its size and SHA-256 in a PackageDigestCache. ErrorText turns a thrown exception into
 * its message, so each failing case compares exact text. Every file-url case also checks what is
 * left beside the destination afterwards.
 */
#include "tarvlib/vesk3/BandwidthLimiter.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/SyncFile.h"
#include "tarvlib/vesk3/SyncUrls.h"

#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvlib::vesk3;
using TestSupport::ErrorText;

TEST(SyncUrlsTest, PrefixesAreExactAndCaseSensitive)
{
    struct Case
    {
        std::string url;
        bool file, http, https;
    };
    const std::vector<Case> cases{
        {"file:/var/repo", true, false, false}, {"http://", false, true, false}, {"http:/", false, false, false},
        {"https://h/r", false, false, true},    {"HTTPS://h", false, false, false}, {"File:/x", false, false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsFileUrl(c.url), c.file) << c.url;
        EXPECT_EQ(IsHttpUrl(c.url), c.http) << c.url;
        EXPECT_EQ(IsHttpsUrl(c.url), c.https) << c.url;
    }
    EXPECT_EQ(FileUrlToPath("file:/var/repo"), "/var/repo");
    EXPECT_EQ(ErrorText([] { FileUrlToPath("https://h"); }), "Cannot convert url to path: not a file-url");

    TestSupport::TempDir dir{"sync-file"};
    Session session{{}};
    // The upper-case scheme fails both IsFileUrl and IsHttpsUrl, so SyncFile refuses it as
    // neither.
    EXPECT_EQ(ErrorText([&] { SyncFile(session, "HTTPS://h/x", 10, false, dir / "x", std::nullopt, std::nullopt); }),
              "Invalid sync url (neither file nor https): HTTPS://h/x");
}

TEST(SyncFileTest, BandwidthPauseFollowsTheLimit)
{
    struct Case
    {
        std::uint64_t limit, start, end;
        std::int64_t elapsed, pause;
    };
    // The pause is the time the received bytes (end minus start) should take at the limit, less
    // the elapsed milliseconds. In the first row 10000 bytes at 1 byte per ms take 10000 ms, 2000
    // have passed, so 8000 remain; in the second 16000 bytes at 16 per ms take 1000 ms, less 500.
    // The pause is cut to 600000 ms, and is 0 for a limit of 0, 7 or 2^54, for no or negative
    // received bytes, for a clock gone back, and when the time passed already covers the bytes.
    const std::vector<Case> cases{
        {8, 0, 10000, 2000, 8000},                // 1 byte per ms
        {125, 0, 16000, 500, 500},                // 16 bytes per ms
        {8, 0, 1000000000, 0, 600000},            // capped
        {0, 0, 10000, 0, 0},                      // no limit
        {7, 0, 10000, 0, 0},                      // below a byte per ms: no limit
        {std::uint64_t{1} << 54, 0, 10000, 0, 0}, // beyond any real limit
        {8, 500, 500, 0, 0},                      // nothing received
        {8, 600, 500, 0, 0},                      // counter went back
        {8, 0, 10000, -1, 0},                     // clock went back
        {8, 0, 10000, 10000, 0},                  // slow enough already
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(BandwidthLimiter::PauseMs(c.limit, c.start, c.end, c.elapsed), c.pause)
            << c.limit << " " << c.end - c.start << " " << c.elapsed;
    }
}

TEST(SyncFileTest, LimiterPausesAfterAFastDownload)
{
    std::uint64_t counter = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        // The pause is taken when the limiter leaves this scope: 3000 bytes at 10 bytes per ms
        // should take 300 ms, and the check allows 50 ms below that.
        BandwidthLimiter limiter(80, counter); // 10 bytes per ms
        counter += 3000;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(SyncFileTest, FileUrlsAreCopiedWholeWithinTheirLimit)
{
    TestSupport::TempDir dir{"sync-file"};
    Session session{{}};
    struct Case
    {
        std::string name;
        std::string content;
        std::uint64_t max;
        std::string error; // empty: copied
    };
    const std::vector<Case> cases{
        {"chunks", std::string(2 * 65536, 'c'), 262144, ""},
        {"exact", std::string(1000, 'e'), 1000, ""},
        {"empty", "", 262144, ""},
        {"empty-zero", "", 0, ""},
        {"nonempty-zero", "x", 0, "Cannot sync file:" + dir / "nonempty-zero" + ": too big"},
        {"large", std::string(1001, 'l'), 1000, "Cannot sync file:" + dir / "large" + ": too big"},
    };
    for (const auto& c : cases)
    {
        const std::string source = dir.writeFile(c.name, c.content);
        // Each case gets its own directory, so listing the parent afterwards sees only what this
        // copy left; the listing also needs SyncFile to have created that directory even when it
        // refused the copy.
        const std::filesystem::path destination = dir.path() / "out" / c.name / "copy";
        std::uint64_t size = 0;
        PackageDigestCache digests;
        EXPECT_EQ(ErrorText([&] {
                      size = SyncFile(session, "file:" + source, c.max, true, destination, std::nullopt, "ignored",
                                      &digests);
                  }),
                  c.error.empty() ? "<no error>" : c.error)
            << c.name;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(destination.parent_path()))
        {
            left.push_back(entry.path().filename());
        }
        if (c.error.empty())
        {
            EXPECT_EQ(size, c.content.size()) << c.name;
            EXPECT_EQ(TestSupport::ReadBinaryFile(destination), c.content) << c.name;
            EXPECT_THAT(left, testing::ElementsAre("copy")) << c.name;
            // Measured on the way: no second read.
            tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
            digest.update(c.content);
            // The callback returns a value no copy could produce, so the match shows Measure
            // answered from what SyncFile recorded while copying, without reading the file again.
            EXPECT_EQ(digests.Measure(destination, [] { return PackageMetadata{0, "read back"}; }),
                      (PackageMetadata{c.content.size(), digest.hexDigest(tarvlib::crypto::Sha256)}))
                << c.name;
        }
        else
        {
            EXPECT_THAT(left, testing::IsEmpty()) << c.name; // nothing partial, no temporary file
        }
    }
}

TEST(SyncFileTest, UnreadableFileSourcesFailWithoutWaiting)
{
    TestSupport::TempDir dir{"sync-file"};
    Session session{{}};
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ErrorText([&] { SyncFromFileUrl("file:" + dir / "missing", 10, dir / "a"); }),
              "Cannot sync file:" + dir / "missing" + ": open failed: No such file or directory");
    // Opening a FIFO for reading blocks until a writer appears, and none does here; the FIFO is
    // refused as too big without that wait, and a directory is refused the same way even under a 1
    // MiB limit.
    EXPECT_EQ(ErrorText([&] { SyncFromFileUrl("file:" + fifo, 10, dir / "b"); }),
              "Cannot sync file:" + fifo + ": too big");
    EXPECT_EQ(ErrorText([&] { SyncFromFileUrl("file:" + dir.str(), 1 << 20, dir / "c"); }),
              "Cannot sync file:" + dir.str() + ": too big");
}
