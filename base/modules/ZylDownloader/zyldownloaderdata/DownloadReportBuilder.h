#pragma once

#include "Common/DownloadReport/DownloadReport.h"
#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"
#include "ZylDownloader/zyldownloaderdata/IRepository.h"
#include "ZylDownloader/zyldownloaderdata/SubscriptionInfo.h"
#include "ZylDownloader/zyldownloaderdata/TimeTracker.h"

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // Turns the state at the end of an update run into its download report.
    class DownloadReportBuilder
    {
    public:
        // A run that failed before it had a repository: status 121, the description, start
        // time now.
        static Common::DownloadReport::DownloadReport Report(const std::string& errorDescription);

        // A run whose repository steps (connection, update service, synchronisation) failed:
        // the repository's error (or its update-service error) and its products.
        static Common::DownloadReport::DownloadReport Report(
            const IRepository& repository, const TimeTracker& timeTracker);

        // A run that processed its products. processed false marks every product entry
        // VerifyFailed.
        static Common::DownloadReport::DownloadReport Report(
            const std::string& sourceURL,
            const std::vector<DownloadedProduct>& products,
            const IRepository& repository,
            const TimeTracker& timeTracker,
            bool processed,
            bool supplementOnly,
            bool baseDowngraded);

        // The report's product entries: removed products first, then per subscription its
        // sub-product entries followed by its own entry (the worst status of its
        // sub-products).
        static std::vector<Common::DownloadReport::ProductReport> combineProductsAndSubscriptions(
            const std::vector<DownloadedProduct>& products,
            const std::vector<SubscriptionInfo>& subscriptions,
            Common::DownloadReport::RepositoryStatus overallStatus);

        // PRODUCT_VERSION of the line's VERSION ini; "" when it cannot be read.
        static std::string getInstalledVersion(const std::string& line);
    };
} // namespace ZylDownloader::zyldownloaderdata
