/*
 * Tests VESK3CacheUtils' check of the local update cache against the saved suites and release
 * groups, using a temporary install root. Signed suite and supplement files are built once in
 * signedFiles() and written into the cache by the put helpers. Each test then checks one of two
 * outcomes: either the cache folder, the distribution folder and the config file all stay
 * (untouched), or all three are removed (cleared). Log captures confirm the warnings and errors
 * behind each outcome, and the final test expects read or name-safety errors to reach the caller
 * as exceptions.
 */
#include "ZylDownloader/vesk3/VESK3CacheUtils.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/signedfile/SignedFileFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace
{
    using ZylDownloader::VESK3CacheUtils;
    namespace fs = std::filesystem;

    // Puts a decoy "other" package-ref first, with a WINDOWS platform and its own supplement-ref.
    // The cases that keep the cache show that neither the decoy's ref nor the refs of a base
    // package lacking LINUX_INTEL_LIBC6 has to be cached.
    std::string suiteXml(const std::vector<std::pair<std::string, std::string>>& supplementRefs, const std::string& platform = "LINUX_INTEL_LIBC6")
    {
        std::string xml = "<suite><package-ref name=\"other\"><platforms><platform name=\"WINDOWS\"/></platforms>"
                          "<supplement-ref src=\"never\" tag=\"X\"/></package-ref>"
                          "<package-ref name=\"base\"><platforms><platform name=\"MAC\"/><platform name=\"" + platform + "\"/></platforms>";
        for (const auto& [src, tag] : supplementRefs)
        {
            xml += "<supplement-ref src=\"" + src + "\" tag=\"" + tag + "\"/>";
        }
        return xml + "</package-ref></suite>";
    }

    // Signed files, made once for the whole suite of tests.
    const std::map<std::string, std::string>& signedFiles()
    {
        // A function-local static, so the signing runs once for the whole binary. MakeSignedFiles
        // gets every recipe in one call, and its results are paired back to their names by index,
        // so they must come back in the same order as bodies.
        static const std::map<std::string, std::string> files = [] {
            const std::vector<std::pair<std::string, std::string>> bodies{
                { "suite-one-ref", suiteXml({ { "sup1", "T1" } }) },
                { "suite-two-tags", suiteXml({ { "sup1", "T1" }, { "sup1", "T2" } }) },
                { "suite-no-refs", suiteXml({}) },
                { "suite-other-platform", suiteXml({ { "sup1", "T1" } }, "LINUX_ARM") },
                { "suite-unsafe-ref", suiteXml({ { "../../outside", "T1" } }) },
                { "sup-untagged-groups",
                  "<supplement><package-ref><tags><tag name=\"T0\"/><tag name=\"T1\"/></tags></package-ref></supplement>" },
                { "sup-grouped",
                  "<supplement><package-ref><tags><tag name=\"T1\"><release-group name=\"GA\"/>"
                  "<release-group name=\"BETA\"/></tag></tags></package-ref></supplement>" },
                { "sup-not-xml", "<supplement><package-ref>" },
            };
            std::vector<TestSupport::SignedFileRecipe> recipes;
            for (const auto& body : bodies)
            {
                TestSupport::SignedFileRecipe recipe;
                recipe.body = body.second;
                recipes.push_back(recipe);
            }
            const auto made = TestSupport::MakeSignedFiles(recipes);
            std::map<std::string, std::string> result;
            for (std::size_t i = 0; i < bodies.size(); ++i)
            {
                result[bodies[i].first] = made[i];
            }
            return result;
        }();
        return files;
    }

    class VESK3CacheUtilsTest : public ::testing::Test
    {
    protected:
        // Forces the shared signed files to be built before the first test runs.
        static void SetUpTestSuite() { signedFiles(); }

        // Every test starts with the cache, the distribution folder and the config file all
        // present, so cleared() and untouched() each have all three to check.
        VESK3CacheUtilsTest()
        {
            fs::create_directories(distribution_ + "/line");
            fs::create_directories(fs::path(configFile_).parent_path());
            std::ofstream(configFile_) << "<config/>";
        }

        // at() throws for an unknown key, so a misspelled fixture name fails the test instead of
        // writing an empty file.
        void put(const std::string& directory, const std::string& name, const std::string& file) const
        {
            fs::create_directories(cache_ + "/" + directory);
            std::ofstream(cache_ + "/" + directory + "/" + name, std::ios::binary) << signedFiles().at(file);
        }
        void putSuite(const std::string& name, const std::string& file) const { put("suite", name, file); }
        // Every supplement goes under one name, vesk3.sup1.dat, which is the file the checker
        // looks up for a ref with src "sup1".
        void putSupplement(const std::string& file) const { put("supplement", "vesk3.sup1.dat", file); }

        bool cleared() const { return !fs::exists(cache_) && !fs::exists(distribution_) && !fs::exists(configFile_); }
        bool untouched() const { return fs::exists(cache_) && fs::exists(distribution_ + "/line") && fs::exists(configFile_); }

        // Declared before the three path members, so it is constructed before they read the paths
        // during construction.
        TestSupport::ScopedInstallRoot root_;
        const std::string cache_ = Common::ApplicationConfiguration::applicationPathManager().getLocalRepositoryCacheDirectory();
        const std::string distribution_ = Common::ApplicationConfiguration::applicationPathManager().getLocalDistributionDirectory();
        const std::string configFile_ = Common::ApplicationConfiguration::applicationPathManager().getVesk3ConfigFilePath();
    };

    // vesk3.Plugin.dat is never cached, yet every case passes, because only the base suite is
    // checked. A tag with no release groups matches an empty set. A grouped tag needs any one
    // shared group, so { "OTHER", "BETA" } matches through BETA.
    TEST_F(VESK3CacheUtilsTest, cacheThatFitsTheConfigIsKept)
    {
        struct Case
        {
            std::string suiteFile;
            std::string supplementFile;
            std::set<std::string> releaseGroups;
        };
        const std::vector<Case> cases{
            { "suite-no-refs", "", {} },
            { "suite-other-platform", "", {} },
            { "suite-one-ref", "sup-untagged-groups", {} },
            { "suite-one-ref", "sup-grouped", { "GA" } },
            { "suite-one-ref", "sup-grouped", { "OTHER", "BETA" } },
        };
        // The cache is wiped at the start of each case, so no file is left over from the case
        // before.
        for (const auto& c : cases)
        {
            fs::remove_all(cache_);
            putSuite("vesk3.Wendra-Base-1.dat", c.suiteFile);
            if (!c.supplementFile.empty())
            {
                putSupplement(c.supplementFile);
            }
            EXPECT_TRUE(VESK3CacheUtils().checkCache({ "vesk3.Plugin.dat", "vesk3.Wendra-Base-1.dat" }, c.releaseGroups))
                << c.suiteFile << " " << c.supplementFile;
            EXPECT_TRUE(untouched()) << c.suiteFile;
        }
    }

    TEST_F(VESK3CacheUtilsTest, cacheThatNoLongerFitsIsCleared)
    {
        struct Case
        {
            std::string name;
            std::set<std::string> suites;
            std::string suiteFile;
            std::string supplementFile;
            std::set<std::string> releaseGroups;
            std::string warning;
        };
        const std::string supplementPath = "supplement/vesk3.sup1.dat";
        // An empty warning means only the two general clearing warnings are expected. "ga" fails
        // against "GA", so group matching is case-sensitive. In suite-two-tags, T1 is found but T2
        // is not, and one missing tag is enough to clear. A supplement that won't parse is
        // reported as an unmatched tag.
        const std::vector<Case> cases{
            { "no suites", {}, "", "", {}, "" },
            { "no base suite", { "vesk3.Plugin.dat" }, "", "", {}, "" },
            { "base suite not cached", { "vesk3.Wendra-Base-1.dat" }, "", "", {}, "Missing suite data file that should be cached: " },
            { "supplement not cached", { "vesk3.Wendra-Base-1.dat" }, "suite-one-ref", "", {},
              "Missing supplement data file that should be cached: " },
            { "no release group matches", { "vesk3.Wendra-Base-1.dat" }, "suite-one-ref", "sup-grouped", { "ga" },
              "Cannot find entry matching tag: T1 for supplement: sup1" },
            { "empty release groups", { "vesk3.Wendra-Base-1.dat" }, "suite-one-ref", "sup-grouped", {},
              "Cannot find entry matching tag: T1 for supplement: sup1" },
            { "second tag of the same supplement missing", { "vesk3.Wendra-Base-1.dat" }, "suite-two-tags", "sup-untagged-groups", {},
              "Cannot find entry matching tag: T2 for supplement: sup1" },
            { "supplement does not parse", { "vesk3.Wendra-Base-1.dat" }, "suite-one-ref", "sup-not-xml", {},
              "Cannot find entry matching tag: T1 for supplement: sup1" },
        };
        for (const auto& c : cases)
        {
            // Each case clears everything, so all three items are rebuilt here before the check.
            fs::remove_all(cache_);
            fs::create_directories(cache_ + "/suite");
            fs::create_directories(distribution_ + "/line");
            std::ofstream(configFile_) << "<config/>";
            if (!c.suiteFile.empty())
            {
                putSuite("vesk3.Wendra-Base-1.dat", c.suiteFile);
            }
            if (!c.supplementFile.empty())
            {
                putSupplement(c.supplementFile);
            }
            TestSupport::LogCapture logs;
            EXPECT_FALSE(VESK3CacheUtils().checkCache(c.suites, c.releaseGroups)) << c.name;
            EXPECT_TRUE(cleared()) << c.name;
            EXPECT_TRUE(logs.has(
                "ZylDownloaderVESK3",
                log4cplus::WARN_LOG_LEVEL,
                "The tarvex update cache was out of sync with config so it is being cleared"))
                << c.name;
            EXPECT_TRUE(logs.has("ZylDownloaderVESK3", log4cplus::WARN_LOG_LEVEL, "Cache cleared")) << c.name;
            if (!c.warning.empty())
            {
                EXPECT_TRUE(logs.contains("ZylDownloaderVESK3", log4cplus::WARN_LOG_LEVEL, c.warning)) << c.name << logs.dump();
            }
        }
    }

    // The unparsable supplement yields an ERROR from the parser. It is followed by an INFO naming
    // the supplement's full path and dumping its raw contents.
    TEST_F(VESK3CacheUtilsTest, unmatchedTagLogsTheSupplementPayloadAndUnparsableXmlIsAnError)
    {
        putSuite("vesk3.Wendra-Base-1.dat", "suite-one-ref");
        putSupplement("sup-not-xml");
        TestSupport::LogCapture logs;
        EXPECT_FALSE(VESK3CacheUtils().checkCache({ "vesk3.Wendra-Base-1.dat" }, { "GA" }));
        EXPECT_TRUE(logs.contains("ZylDownloaderVESK3", log4cplus::ERROR_LOG_LEVEL, "Failed to parse xml: ")) << logs.dump();
        EXPECT_TRUE(logs.has(
            "ZylDownloaderVESK3",
            log4cplus::INFO_LOG_LEVEL,
            "Failed to find matching tag in XML from " + cache_ + "/supplement/vesk3.sup1.dat: <supplement><package-ref>"))
            << logs.dump();
    }

    // The suite set is sorted, so the last base suite is the greatest name. With A and B, B is
    // last and cached, so the result is true. With B and C, C is last and not cached, so the
    // result is false and the cache is cleared.
    TEST_F(VESK3CacheUtilsTest, onlyTheLastBaseSuiteInOrderIsChecked)
    {
        putSuite("vesk3.Wendra-Base-B.dat", "suite-no-refs");
        EXPECT_TRUE(VESK3CacheUtils().checkCache({ "vesk3.Wendra-Base-A.dat", "vesk3.Wendra-Base-B.dat" }, {}));
        EXPECT_FALSE(VESK3CacheUtils().checkCache({ "vesk3.Wendra-Base-B.dat", "vesk3.Wendra-Base-C.dat" }, {}));
    }

    // The config file is already gone before clearing starts, yet clearing still removes the rest
    // and logs that the cache was cleared.
    TEST_F(VESK3CacheUtilsTest, clearingGoesOnWhenTheConfigFileIsAlreadyGone)
    {
        fs::remove(configFile_);
        fs::create_directories(cache_ + "/suite");
        TestSupport::LogCapture logs;
        VESK3CacheUtils().clearEntireCache();
        EXPECT_TRUE(cleared());
        EXPECT_TRUE(logs.has("ZylDownloaderVESK3", log4cplus::WARN_LOG_LEVEL, "Cache cleared")) << logs.dump();
    }

    // The file on disk is always vesk3.Wendra-Base-1.dat, and the second case asks for
    // "../vesk3.Wendra-Base-1.dat". That name is rejected before any read, so its empty content is
    // never used. The distribution folder and config file are not rebuilt between cases, so
    // untouched() holding after each one shows no error path cleared anything.
    TEST_F(VESK3CacheUtilsTest, unreadableOrUnsafeInputLeavesTheCacheAndReachesTheCaller)
    {
        struct Case
        {
            std::string suiteName;
            std::string suiteContent;
            std::string error;
        };
        const std::vector<Case> cases{
            { "vesk3.Wendra-Base-1.dat", "not a signed file", "Format error: not an VESK file" },
            { "../vesk3.Wendra-Base-1.dat", "", "Format error: unsafe suite name '../vesk3.Wendra-Base-1.dat'" },
            { "vesk3.Wendra-Base-1.dat", signedFiles().at("suite-unsafe-ref"), "Format error: unsafe supplement name '../../outside'" },
        };
        for (const auto& c : cases)
        {
            fs::create_directories(cache_ + "/suite");
            std::ofstream(cache_ + "/suite/vesk3.Wendra-Base-1.dat", std::ios::binary) << c.suiteContent;
            try
            {
                VESK3CacheUtils().checkCache({ c.suiteName }, {});
                // Reached only if checkCache returned normally, which counts as a failure here.
                ADD_FAILURE() << "no exception for " << c.error;
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_THAT(e.what(), ::testing::HasSubstr(c.error));
            }
            EXPECT_TRUE(untouched()) << c.error;
        }
    }
} // namespace
