#pragma once

#include "Common/DownloadReport/DownloadReport.h"
#include "Common/Policy/UpdateSettings.h"
#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"
#include "ZylDownloader/zyldownloaderdata/IRepository.h"

#include <utility>

namespace ZylDownloader
{
    // Drives the repository through one update: connection candidates, local overrides,
    // update-service refresh over the update-service candidates, synchronisation over the
    // CDN candidates, the will-install decision and distribution. The repository is returned
    // whenever it was created, also on failure, so that the report can show its errors. A run
    // with no CDN candidate, or whose synchronisation gave no product, fails here: an empty
    // product list must never reach the install pass, which would uninstall everything.
    std::pair<bool, zyldownloaderdata::IRepositoryPtr> updateFromVESK3Repository(
        Common::Policy::UpdateSettings& settings,
        bool supplementOnly,
        const Common::DownloadReport::DownloadReport& previousReport,
        bool forceReinstallAllProducts);

    // The previous run failed as a whole, or failed for this product.
    bool forceInstallOfProduct(
        const zyldownloaderdata::DownloadedProduct& product,
        const Common::DownloadReport::DownloadReport& previousReport);

    // Creates the repository cache and distribution directories when missing; failures are
    // only logged.
    void createVesk3UpdateCacheFolders();
} // namespace ZylDownloader
