/*
 * Tests CachedKovData, which keeps two optional time points in a small JSON file under the
 * installation root. Load turns a missing file into empty data, reads numbers as whole seconds and
 * drops values the clock cannot hold. It throws LoadException on anything else. Save writes a
 * compact object with null for absent members, keeps the previous file whole when the write fails,
 * and throws SaveException. Tests that change process-wide limits or the umask run Save in a child
 * process.
 */
#include "ZylDownloader/CachedKovData/CachedKovData.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace
{
    using ZylDownloader::CachedKovData;
    using namespace std::chrono;

    class CachedKovDataTest : public ::testing::Test
    {
    protected:
        // Members are initialised before this body runs, so root_ is already in place when path()
        // is first asked for. The parent directory is made here so saves succeed unless a test
        // removes it.
        CachedKovDataTest()
        {
            std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
        }

        static std::string path()
        {
            return Common::ApplicationConfiguration::applicationPathManager().getCachedKovDataFilePath();
        }

        static void write(const std::string& text) { std::ofstream(path()) << text; }

        static std::string read()
        {
            std::ifstream in(path());
            return { std::istreambuf_iterator<char>(in), {} };
        }

        // Builds a time point the given number of seconds after the epoch, which is the unit the
        // file stores.
        static system_clock::time_point at(std::int64_t seconds) { return system_clock::time_point{ std::chrono::seconds{ seconds } }; }

        TestSupport::ScopedInstallRoot root_;
    };

    TEST_F(CachedKovDataTest, missingFileLoadsEmptyWithoutLogging)
    {
        TestSupport::LogCapture logs;
        const auto data = CachedKovData::Load();
        EXPECT_FALSE(data.issuedAt);
        EXPECT_FALSE(data.refreshedAt);
        // A missing file is the normal first state, so Load stays silent.
        EXPECT_TRUE(logs.messages("zyldownloader").empty()) << logs.dump();
    }

    TEST_F(CachedKovDataTest, loadsMembersAsWholeSeconds)
    {
        struct Case
        {
            std::string text;
            std::optional<std::int64_t> issuedAt;
            std::optional<std::int64_t> refreshedAt;
        };
        const std::vector<Case> cases{
            { R"({"issuedAt":null,"refreshedAt":null})", {}, {} },
            { "{}", {}, {} },
            { R"({"issuedAt":1700000000})", 1700000000, {} },
            { R"({"issuedAt":1700000000,"refreshedAt":1700000100,"other":"x"})", 1700000000, 1700000100 },
            { R"({"refreshedAt":1700000000.999})", {}, 1700000000 },
            { R"({"refreshedAt":-1.5})", {}, -1 },
            // Seconds the nanosecond clock cannot hold read as absent instead of overflowing.
            { R"({"issuedAt":18446744073709551615,"refreshedAt":1e30})", {}, {} },
            { R"({"issuedAt":-9300000000,"refreshedAt":9300000000})", {}, {} },
        };
        for (const auto& c : cases)
        {
            write(c.text);
            const auto data = CachedKovData::Load();
            EXPECT_EQ(data.issuedAt, c.issuedAt ? std::optional(at(*c.issuedAt)) : std::nullopt) << c.text;
            EXPECT_EQ(data.refreshedAt, c.refreshedAt ? std::optional(at(*c.refreshedAt)) : std::nullopt) << c.text;
        }
    }

    TEST_F(CachedKovDataTest, refusesTextThatIsNotAnObjectOfNumbers)
    {
        // A string or boolean member, a non-object top level, truncated JSON and an empty file
        // must each be refused.
        for (const std::string text : { R"({"issuedAt":"1700000000"})", R"({"refreshedAt":true})", "[]", "5", "{", "" })
        {
            write(text);
            try
            {
                CachedKovData::Load();
                ADD_FAILURE() << "accepted " << text;
            }
            catch (const CachedKovData::LoadException& e)
            {
                // rfind from position 0 can match only at the start, so this checks that the
                // message begins with the prefix.
                EXPECT_EQ(std::string(e.what()).rfind("Failed to load cached KOV data: ", 0), 0u) << e.what();
            }
        }
    }

    TEST_F(CachedKovDataTest, unreadableFileIsALoadFailureNamingThePath)
    {
        // A directory at the file's path makes the read fail even though the path exists.
        std::filesystem::create_directory(path());
        try
        {
            CachedKovData::Load();
            FAIL() << "no exception";
        }
        catch (const CachedKovData::LoadException& e)
        {
            EXPECT_NE(std::string(e.what()).find(path()), std::string::npos) << e.what();
        }
    }

    TEST_F(CachedKovDataTest, savesCompactWholeSecondsAndReadsThemBack)
    {
        TestSupport::LogCapture logs;
        CachedKovData data;
        // The 999 ms are dropped on save, and the absent issuedAt is written as null.
        data.refreshedAt = at(1700000000) + milliseconds(999);
        CachedKovData::Save(data);
        EXPECT_EQ(read(), R"({"issuedAt":null,"refreshedAt":1700000000})");
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "Cached KOV Data - Saved to disk"));

        data.issuedAt = at(1699999000);
        CachedKovData::Save(data);
        EXPECT_EQ(read(), R"({"issuedAt":1699999000,"refreshedAt":1700000000})");
        const auto loaded = CachedKovData::Load();
        EXPECT_EQ(loaded.issuedAt, at(1699999000));
        EXPECT_EQ(loaded.refreshedAt, at(1700000000));
        // The issued-at time is logged as ISO-8601 UTC text with milliseconds.
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::DEBUG_LOG_LEVEL, "Cached KOV Data - Issued At: 2023-11-14T21:56:40.000Z"))
            << logs.dump();
    }

    TEST_F(CachedKovDataTest, saveCutShortLeavesThePreviousFileWhole)
    {
        CachedKovData first;
        first.issuedAt = at(1700000000);
        first.refreshedAt = at(1700000100);
        CachedKovData::Save(first);
        const std::string saved = read();

        // A file-size limit below the document's length stops the next write part way.
        const auto outcome = TestSupport::runInChild([] {
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing
            // the child, so Save gets the chance to throw.
            std::signal(SIGXFSZ, SIG_IGN);
            // Ten bytes is shorter than the next document, which is 42 characters in the format
            // shown above: {"issuedAt":1800000000,"refreshedAt":null}.
            const rlimit limit{ 10, 10 };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            {
                // Exit code 2, a limit that could not be set, is kept apart from 1, a Save that
                // did not throw.
                return 2;
            }
            CachedKovData next;
            next.issuedAt = at(1800000000);
            try
            {
                CachedKovData::Save(next);
            }
            catch (const CachedKovData::SaveException&)
            {
                return 0;
            }
            return 1;
        });
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

        // The earlier file must be intact byte for byte, and loading it must give the first save's
        // times.
        EXPECT_EQ(read(), saved);
        const auto loaded = CachedKovData::Load();
        EXPECT_EQ(loaded.issuedAt, first.issuedAt) << "the replay check keeps its previous Date";
        EXPECT_EQ(loaded.refreshedAt, first.refreshedAt);
        const auto directory = std::filesystem::path(path()).parent_path();
        // Only the cache file remains in its folder, so the failed save left no other file behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1) << "no temporary file left";
    }

    TEST_F(CachedKovDataTest, savedFileHasTheModeOfAPlainWrite)
    {
        const auto outcome = TestSupport::runInChild([] {
            ::umask(027);
            CachedKovData::Save(CachedKovData{});
            struct stat status{};
            return ::stat(path().c_str(), &status) == 0 && (status.st_mode & 07777) == 0640 ? 0 : 1;
        });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }

    TEST_F(CachedKovDataTest, failedWriteIsASaveFailureWithTheFileSystemText)
    {
        // Removing the folder makes the write fail without any mock.
        std::filesystem::remove_all(std::filesystem::path(path()).parent_path());
        try
        {
            CachedKovData::Save(CachedKovData{});
            FAIL() << "no exception";
        }
        catch (const CachedKovData::SaveException& e)
        {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Failed to save cached KOV data: ", 0), 0u) << text;
            EXPECT_NE(text.find(path()), std::string::npos) << text;
            // The text must also contain a location under libcommon/ that points at the
            // file-system failure.
            EXPECT_NE(text.find("libcommon/"), std::string::npos) << "location of the file-system failure: " << text;
        }
    }
} // namespace
