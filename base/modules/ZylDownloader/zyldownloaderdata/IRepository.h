#pragma once

#include "Common/DownloadReport/ProductReport.h"
#include "Common/Policy/UpdateSettings.h"
#include "ZylDownloader/zyldownloaderdata/ConnectionSetup.h"
#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"
#include "ZylDownloader/zyldownloaderdata/RepositoryError.h"
#include "ZylDownloader/zyldownloaderdata/SubscriptionInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    // The package repository as the update run sees it. The run calls, in this order:
    // shouldRefreshKOV, refreshKov over the update-service candidates until one succeeds,
    // setFeatures, synchronize over the CDN candidates until one succeeds, setWillInstall,
    // distribute, and at the end of the install pass recordInstallOutcome and purge. The
    // repository keeps all update state between the calls; its results cross back as copies.
    // Failures of the repository and of its products are RepositoryError values, not
    // exceptions.
    class IRepository
    {
    public:
        virtual ~IRepository() = default;

        // The repository's own error, or any product's.
        virtual bool hasError() const = 0;
        virtual RepositoryError getError() const = 0;
        // The error of the last update-service request.
        virtual bool hasKovError() const = 0;
        virtual RepositoryError getKovError() const = 0;
        // The downloaded products, base component first.
        virtual std::vector<DownloadedProduct> getProducts() const = 0;
        // The URL of the last synchronisation.
        virtual std::string getSourceURL() const = 0;
        // One entry per synchronised suite.
        virtual std::vector<SubscriptionInfo> listOfAllProducts() const = 0;
        // The product's folder in the distribution directory.
        virtual std::string getProductDistributionPath(const DownloadedProduct& product) const = 0;
        // One component per downloaded product, installed version empty.
        virtual std::vector<Common::DownloadReport::WarehouseComponent> listInstalledProducts() const = 0;
        // Told by the install pass once it has dealt with every product (installed it, or found
        // nothing to install): what changed in this run is recorded as installed for the lines
        // whose product has no error. The lines of failed products stay changed, so that the next
        // run installs them again; so does everything when the pass never gets here.
        virtual void recordInstallOutcome(const std::vector<DownloadedProduct>& products) = 0;
        // Removes from the cache what neither the current nor the previous selection needs.
        virtual void purge() = 0;
        // Synchronises over one CDN candidate; true on success.
        virtual bool synchronize(const Common::Policy::UpdateSettings& settings, const ConnectionSetup& candidate) = 0;
        // Extracts the products into the distribution directory.
        virtual void distribute() = 0;
        // Asks the update service over one candidate; true when it answered.
        virtual bool refreshKov(const ConnectionSetup& candidate, const Common::Policy::UpdateSettings& settings) = 0;
        // Whether the update service must be asked in this run.
        virtual bool shouldRefreshKOV(bool supplementOnly, const Common::Policy::UpdateSettings& settings) = 0;
        // A previous answer exists that may stand in for a failed request.
        virtual bool hasCachedKovResponse() const = 0;
        // Packages are extracted for installation only when set.
        virtual void setWillInstall(bool willInstall) = 0;
        virtual void setFeatures(const std::vector<std::string>& features) = 0;
    };

    using IRepositoryPtr = std::unique_ptr<IRepository>;
} // namespace ZylDownloader::zyldownloaderdata
