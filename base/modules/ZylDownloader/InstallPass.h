#pragma once

#include "Common/DownloadReport/DownloadReport.h"
#include "Common/Policy/UpdateSettings.h"
#include "ZylDownloader/zyldownloaderdata/IRepository.h"
#include "ZylDownloader/zyldownloaderdata/TimeTracker.h"

namespace ZylDownloader
{
    // After synchronisation and distribution: decides which products changed, must be
    // reinstalled or are downgraded, verifies every product that will be installed,
    // uninstalls products no longer downloaded, prepares downgrades, stops the product
    // service around the base component, runs the installers, restarts the service, checks
    // the updated components, writes the markers and installed features, purges the cache and
    // builds the report. Without success it builds the report from the repository's error
    // (status 107 without a repository). An exception once the update marker may exist
    // restarts a service the pass stopped and removes the marker before it goes on; the
    // outcome is then not recorded, so the next run installs the release again. The
    // repository is destroyed on return.
    Common::DownloadReport::DownloadReport processRepositoryAndGenerateReport(
        bool success,
        zyldownloaderdata::IRepositoryPtr repository,
        zyldownloaderdata::TimeTracker& timeTracker,
        const Common::Policy::UpdateSettings& settings,
        const Common::DownloadReport::DownloadReport& previousReport,
        bool forceReinstallAllProducts,
        bool supplementOnly);
} // namespace ZylDownloader
