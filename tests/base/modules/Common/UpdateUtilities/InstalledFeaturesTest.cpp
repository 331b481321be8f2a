/*
 * Checks the installed-features file under base/update/var and two helpers beside it. The fixture
 * sets up a temporary install root and replaces file permissions with a lenient mock. Writing
 * keeps order, duplicates and UTF-8 bytes in compact JSON. Reading returns an empty list when the
 * file is absent and throws nlohmann::json::exception on anything but an array of strings.
 * featureSetsDiffer and listUpdateReportFiles are checked by example.
 */
#include "Common/UpdateUtilities/InstalledFeatures.h"
#include "Common/UpdateUtilities/UpdateReportFiles.h"

#include "Common/FileSystem/ScopedReplaceFilePermissions.h"
#include "tests/support/MockFilePermissions.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace
{
    using namespace UpdateUtilities;

    class InstalledFeaturesTest : public ::testing::Test
    {
    protected:
        InstalledFeaturesTest() { std::filesystem::create_directories(root.str() + "/tmp"); }

        TestSupport::ScopedInstallRoot root;
        // Ownership is the atomic write's concern, tested with it; here the accounts need not exist.
        Common::FileSystem::ScopedReplaceFilePermissions permissions{
            std::make_unique<::testing::NiceMock<TestSupport::MockFilePermissions>>()
        };
    };

    TEST_F(InstalledFeaturesTest, writesCompactArraysAndReadsThemBack)
    {
        EXPECT_FALSE(installedFeaturesFileExists());
        EXPECT_TRUE(readInstalledFeaturesJsonFile().empty());

        // The test creates the var directory itself before the first write.
        std::filesystem::create_directories(root.str() + "/base/update/var");
        writeInstalledFeaturesJsonFile({ "CORE", "AV", "CORE", "caf\xC3\xA9" });
        // The output is compact with no spaces, keeps duplicates and order, and leaves the UTF-8
        // bytes unescaped.
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), "[\"CORE\",\"AV\",\"CORE\",\"caf\xC3\xA9\"]");
        EXPECT_EQ(readInstalledFeaturesJsonFile(), (std::vector<std::string>{ "CORE", "AV", "CORE", "caf\xC3\xA9" }));

        writeInstalledFeaturesJsonFile({});
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), "[]");
        // A string that is not valid UTF-8 makes serialising throw.
        EXPECT_THROW(writeInstalledFeaturesJsonFile({ "bad\xFF" }), nlohmann::json::exception);
    }

    TEST_F(InstalledFeaturesTest, contentThatIsNotAnArrayOfStringsThrows)
    {
        // The last entry shows that a trailing comment is not accepted either.
        for (const std::string text : { R"({"a": 1})", R"(["a", 1])", "not json", "[] // comment" })
        {
            root.dir().writeFile("base/update/var/installed_features.json", text);
            EXPECT_THROW(readInstalledFeaturesJsonFile(), nlohmann::json::exception) << text;
        }
    }

    TEST(FeatureSetsDifferTest, onlyNewlyRequestedFeaturesMatter)
    {
        // A first list of F2, a second of F1 and a third of F1 and F2 give true. An empty first
        // list, a first list inside the second, or an empty third list give false.
        EXPECT_TRUE(featureSetsDiffer({ "F2" }, { "F1" }, { "F1", "F2" }));
        EXPECT_FALSE(featureSetsDiffer({ "F1" }, { "F1" }, { "F1", "F2" }));
        EXPECT_FALSE(featureSetsDiffer({}, { "F1" }, { "F1", "F2" }));
        EXPECT_FALSE(featureSetsDiffer({ "F2" }, {}, {}));
    }

    TEST_F(InstalledFeaturesTest, updateReportFilesByName)
    {
        for (const std::string name : { "update_report.json", "update_report_1.json", "update_report.json.bak", "report.json", "update_reportjson" })
        {
            root.dir().writeFile("out/" + name, "{}");
        }
        auto files = listUpdateReportFiles(root.str() + "/out");
        // Sorted so that listing order plays no part in the check.
        std::sort(files.begin(), files.end());
        // Only update_report.json and update_report_1.json match; the .bak file, report.json and
        // update_reportjson are skipped.
        EXPECT_EQ(files, (std::vector<std::string>{ root.str() + "/out/update_report.json", root.str() + "/out/update_report_1.json" }));
    }
} // namespace
