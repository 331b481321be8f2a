#include "ZylDownloader/zyldownloaderdata/InstalledFeaturesUpdate.h"

#include "Common/FileSystem/ScopedReplaceFilePermissions.h"
#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MockFilePermissions.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using namespace DownloaderTest;
    using ZylDownloader::zyldownloaderdata::InstalledFeaturesUpdate;

    TEST(InstalledFeaturesUpdateTest, featuresOfFailedProductsAreLeftOut)
    {
        TestSupport::ScopedInstallRoot root;
        Common::FileSystem::ScopedReplaceFilePermissions permissions(
            std::make_unique<::testing::NiceMock<TestSupport::MockFilePermissions>>());
        std::filesystem::create_directories(root.str() + "/tmp");
        TestSupport::LogCapture logs;

        auto failed = makeProduct("B", "1", "", { "F2" });
        failed.setError(RepositoryError{ "broken", "", Common::DownloadReport::INSTALLFAILED });
        const std::vector<DownloadedProduct> products{ makeProduct("A", "1", "", { "F1" }), failed };

        // The folder is missing: the failure is logged, nothing thrown.
        InstalledFeaturesUpdate().writeSuccessfullyInstalledFeatures(products, { "F1", "F2", "F3" });
        EXPECT_TRUE(logs.contains(
            "zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "There was a problem writing the installed features list: "))
            << logs.dump();

        std::filesystem::create_directories(root.str() + "/base/update/var");
        InstalledFeaturesUpdate().writeSuccessfullyInstalledFeatures(products, { "F1", "F2", "F3", "F1" });
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), R"(["F1","F3","F1"])");

        InstalledFeaturesUpdate().writeSuccessfullyInstalledFeatures(products, { "bad\xFF" });
        EXPECT_TRUE(logs.contains(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "The installed features list could not be serialised for persisting to disk: "));
        EXPECT_EQ(root.dir().readFile("base/update/var/installed_features.json"), R"(["F1","F3","F1"])");
    }
} // namespace
