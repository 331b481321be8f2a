#include "ZylDownloader/zyldownloaderdata/DownloadReportBuilder.h"

#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

namespace
{
    using namespace DownloaderTest;
    using namespace Common::DownloadReport;
    using ZylDownloader::zyldownloaderdata::DownloadReportBuilder;
    using ZylDownloader::zyldownloaderdata::SubProduct;
    using ZylDownloader::zyldownloaderdata::TimeTracker;

    class DownloadReportBuilderTest : public ::testing::Test
    {
    protected:
        DownloadReport finalReport(const std::vector<DownloadedProduct>& products, bool processed = true)
        {
            FakeRepository repository(state);
            return DownloadReportBuilder::Report("https://cdn/v3", products, repository, tracker, processed, false, false);
        }

        static DownloadedProduct failed(const std::string& line, bool uninstalling)
        {
            auto product = makeProduct(line);
            product.setProductIsBeingUninstalled(uninstalling);
            product.setError(RepositoryError{ line + " error", "", uninstalling ? UNINSTALLFAILED : INSTALLFAILED });
            return product;
        }

        static std::vector<std::pair<std::string, ProductReport::ProductStatus>> statuses(const DownloadReport& report)
        {
            std::vector<std::pair<std::string, ProductReport::ProductStatus>> result;
            for (const auto& entry : report.getProducts())
            {
                result.emplace_back(entry.rigidName, entry.productStatus);
            }
            return result;
        }

        TestSupport::ScopedInstallRoot root;
        std::shared_ptr<FakeRepository::State> state = std::make_shared<FakeRepository::State>();
        TimeTracker tracker;
    };

    TEST_F(DownloadReportBuilderTest, overallStatusOfTheProcessedRun)
    {
        state->subscriptions = { { "A", "1", {} }, { "B", "1", {} } };
        EXPECT_EQ(finalReport({ makeProduct("A") }).getStatus(), SUCCESS);
        EXPECT_EQ(finalReport({ makeProduct("A") }).getDescription(), "");

        // Install failures win over uninstall failures before or after them.
        for (const auto& products : { std::vector{ failed("A", false), failed("B", true) },
                                      std::vector{ failed("B", true), failed("A", false) } })
        {
            const auto report = finalReport(products);
            EXPECT_EQ(report.getStatus(), INSTALLFAILED);
            EXPECT_EQ(report.getDescription(), "Update failed");
        }
        const auto uninstallOnly = finalReport({ failed("B", true) });
        EXPECT_EQ(uninstallOnly.getStatus(), UNINSTALLFAILED);
        EXPECT_EQ(uninstallOnly.getDescription(), "Uninstall failed");

        const auto empty = finalReport({});
        EXPECT_EQ(empty.getStatus(), DOWNLOADFAILED);
        EXPECT_EQ(statuses(empty), (decltype(statuses(empty)){ { "A", ProductReport::UpToDate }, { "B", ProductReport::UpToDate } }));

        state->error = RepositoryError{ "sync failed", "lib says no", DOWNLOADFAILED };
        const auto withError = finalReport({});
        EXPECT_EQ(withError.getStatus(), DOWNLOADFAILED);
        EXPECT_EQ(withError.getDescription(), "sync failed");
        EXPECT_EQ(withError.getZylError(), "lib says no");
    }

    TEST_F(DownloadReportBuilderTest, productStatuses)
    {
        auto changed = makeProduct("Changed");
        changed.setProductHasChanged(true);
        auto forced = makeProduct("Forced");
        forced.setForceProductReinstall(true);
        auto removed = makeProduct("Removed");
        removed.setProductIsBeingUninstalled(true);
        state->subscriptions = { { "Changed", "2", {} }, { "Forced", "2", {} }, { "Plain", "2", {} } };

        const auto report = finalReport({ changed, forced, makeProduct("Plain"), removed });
        EXPECT_EQ(
            statuses(report),
            (decltype(statuses(report)){ { "Removed", ProductReport::Uninstalled },
                                         { "Changed", ProductReport::Upgraded },
                                         { "Forced", ProductReport::Upgraded },
                                         { "Plain", ProductReport::UpToDate } }));
        EXPECT_EQ(report.getProducts()[1].downloadedVersion, "2");

        for (auto& entry : finalReport({ changed }, false).products)
        {
            EXPECT_EQ(entry.productStatus, ProductReport::VerifyFailed);
        }

        const auto syncFailed = DownloadReportBuilder::combineProductsAndSubscriptions({ changed }, state->subscriptions, PACKAGESOURCEMISSING);
        EXPECT_EQ(syncFailed.at(0).productStatus, ProductReport::SyncFailed);
    }

    TEST_F(DownloadReportBuilderTest, subscriptionsFoldTheirSubProducts)
    {
        auto x = makeProduct("X");
        x.setProductHasChanged(true);
        auto y = failed("Y", false);
        auto z = failed("Z", false);
        state->subscriptions = { { "S", "5", { SubProduct{ "X", "1" }, SubProduct{ "Y", "1" } } },
                                 { "T", "6", { SubProduct{ "Y", "1" }, SubProduct{ "Z", "1" } } },
                                 { "Alone", "7", {} } };
        const auto entries = DownloadReportBuilder::combineProductsAndSubscriptions({ x, y, z }, state->subscriptions, INSTALLFAILED);
        ASSERT_EQ(entries.size(), 3U);
        EXPECT_EQ(entries[0].rigidName, "S");
        EXPECT_EQ(entries[0].productStatus, ProductReport::InstallFailed);
        EXPECT_EQ(entries[0].errorDescription, "Y error");
        EXPECT_EQ(entries[1].errorDescription, "Y error. Z error");
        EXPECT_EQ(entries[2].productStatus, ProductReport::UpToDate);
        EXPECT_EQ(entries[2].downloadedVersion, "7");

        // A distributed sub-product gets an entry of its own before its subscription's.
        auto distributed = makeProduct("X", "1", "/dist");
        distributed.setProductHasChanged(true);
        const auto withSub = DownloadReportBuilder::combineProductsAndSubscriptions(
            { distributed }, { { "S", "5", { SubProduct{ "X", "1.1" } } } }, SUCCESS);
        ASSERT_EQ(withSub.size(), 2U);
        EXPECT_EQ(withSub[0].rigidName, "X");
        EXPECT_EQ(withSub[0].downloadedVersion, "1.1");
        EXPECT_EQ(withSub[1].rigidName, "S");
        EXPECT_EQ(withSub[1].productStatus, ProductReport::Upgraded);
    }

    TEST_F(DownloadReportBuilderTest, installedVersionsComeFromTheVersionIni)
    {
        root.dir().writeFile("base/update/var/installedproductversions/A.ini", "PRODUCT_VERSION = 1.2.3\n");
        EXPECT_EQ(DownloadReportBuilder::getInstalledVersion("A"), "1.2.3");
        EXPECT_EQ(DownloadReportBuilder::getInstalledVersion("Missing"), "");
        EXPECT_EQ(DownloadReportBuilder::getInstalledVersion(".."), "");

        state->products = { makeProduct("A", "2.0") };
        const auto report = finalReport(state->products);
        ASSERT_EQ(report.getWarehouseComponents().size(), 1U);
        EXPECT_EQ(report.getWarehouseComponents()[0], (WarehouseComponent{ "A", "A name", "2.0", "1.2.3" }));
    }

    TEST_F(DownloadReportBuilderTest, earlyReports)
    {
        const auto early = DownloadReportBuilder::Report("ZylDownloader failed.");
        EXPECT_EQ(early.getStatus(), UNSPECIFIED);
        EXPECT_EQ(early.getDescription(), "ZylDownloader failed.");
        EXPECT_FALSE(early.getStartTime().empty());
        EXPECT_EQ(early.getFinishTime(), "");

        state->kovError = RepositoryError{ "no answer", "", CONNECTIONERROR };
        state->products = { makeProduct("A") };
        const auto failedRun = DownloadReportBuilder::Report(FakeRepository(state), tracker);
        EXPECT_EQ(failedRun.getStatus(), CONNECTIONERROR);
        EXPECT_EQ(failedRun.getDescription(), "no answer");
        EXPECT_EQ(failedRun.getSourceURL(), "https://cdn.test/v3");
        EXPECT_TRUE(failedRun.getWarehouseComponents().empty());
    }
} // namespace
