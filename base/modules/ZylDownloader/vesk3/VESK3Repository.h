#pragma once

#include "ZylDownloader/vesk3/IKovRequester.h"
#include "ZylDownloader/vesk3/IVesk3Repository.h"
#include "ZylDownloader/vesk3/KovData.h"

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/Repo.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    class Session;
}

namespace ZylDownloader
{
    // The Vesk3 package repository behind IRepository. It keeps all state of one update run
    // between the run's calls: the Kov selection (the policy's, the previous run's saved config
    // or a new Kov answer), the sync session of the last CDN candidate, the downloaded products
    // and the errors. Failures are recorded as RepositoryError values, not thrown.
    //
    // Paths come from the path manager: the saved repository config, the cached Kov data, the
    // refresh marker, the certificate directory, the repository cache and the distribution
    // directory.
    //
    // A successful synchronisation stores the repository config at once, but with the
    // thumbprints of the packages that still have to be extracted and installed held back;
    // recordInstallOutcome stores their new thumbprints, except for the lines that failed. A run
    // that ends in between, killed or failed, leaves those packages changed for the next run.
    class VESK3Repository : public virtual zyldownloaderdata::IVesk3Repository
    {
    public:
        using TimePoint = std::chrono::system_clock::time_point;

        // Sets the sync library's shared log file up as well (its failure propagates).
        explicit VESK3Repository(std::unique_ptr<VESK3::IKovRequester> kovRequester);
        ~VESK3Repository() override;
        VESK3Repository(const VESK3Repository&) = delete;
        VESK3Repository& operator=(const VESK3Repository&) = delete;

        bool hasError() const override;
        zyldownloaderdata::RepositoryError getError() const override;
        bool hasKovError() const override;
        zyldownloaderdata::RepositoryError getKovError() const override;
        std::vector<zyldownloaderdata::DownloadedProduct> getProducts() const override;
        std::string getSourceURL() const override;
        std::vector<zyldownloaderdata::SubscriptionInfo> listOfAllProducts() const override;
        std::string getProductDistributionPath(const zyldownloaderdata::DownloadedProduct& product) const override;
        std::vector<Common::DownloadReport::WarehouseComponent> listInstalledProducts() const override;
        void recordInstallOutcome(const std::vector<zyldownloaderdata::DownloadedProduct>& products) override;
        void purge() override;
        bool synchronize(const Common::Policy::UpdateSettings& settings, const zyldownloaderdata::ConnectionSetup& candidate) override;
        void distribute() override;
        bool refreshKov(const zyldownloaderdata::ConnectionSetup& candidate, const Common::Policy::UpdateSettings& settings) override;
        bool shouldRefreshKOV(bool supplementOnly, const Common::Policy::UpdateSettings& settings) override;
        bool hasCachedKovResponse() const override;
        void setWillInstall(bool willInstall) override;
        void setFeatures(const std::vector<std::string>& features) override;

        // Loads the config the previous run saved into the previous and the current config,
        // unless it is missing, unreadable or no longer fits the cache.
        void populateConfigFromFile();

        // One Kov request over the candidate; its failure becomes the Kov error (status 107,
        // 111 or 112) and an empty answer.
        VESK3::KovData getDataToSync(
            const zyldownloaderdata::ConnectionSetup& candidate,
            const Common::Policy::UpdateSettings& settings,
            std::optional<TimePoint> previousDate,
            std::optional<TimePoint>& responseDate);

        // Sets the Kov error (111) for the first subscription that no "vesk3." suite starts with.
        void checkForMissingPackages(
            const std::vector<Common::Policy::ProductSubscription>& subscriptions,
            const std::set<std::string>& suites);

        // True when one of the features is a requested feature.
        bool productMatchesFeatures(const std::vector<std::string>& features) const;

        // The selection that synchronize hands to the library.
        const tarvlib::vesk3::Config& getCurrentConfig() const { return config_; }

        // Records in "cdn_comms_check.ini" how the CDN was reached.
        static void writeToIni(bool usedProxy, bool usedUpdateCache);

    private:
        void generateProductListFromVesk3PackageInfo(const std::string& primaryRigidName);
        static std::string generateUserAgent(const std::string& tenantId, const std::string& deviceId);
        static void setupVesk3SyncLogging();

        // Sets the session's source, proxy or update-cache CA; returns the URL to sync from.
        std::string configureConnection(
            const Common::Policy::UpdateSettings& settings,
            const zyldownloaderdata::ConnectionSetup& candidate);
        bool refreshDecisionFromCache(bool supplementOnly);
        // False, with the repository error (107) recorded, for a package whose line id is not
        // one path component.
        bool acceptLineId(const tarvlib::vesk3::PackageRef& package);

        std::shared_ptr<tarvlib::vesk3::Session> session_;
        tarvlib::vesk3::Repo repo_;
        tarvlib::vesk3::Config config_;
        tarvlib::vesk3::Config previousConfig_;
        std::vector<zyldownloaderdata::DownloadedProduct> products_;
        zyldownloaderdata::RepositoryError error_;
        zyldownloaderdata::RepositoryError kovError_;
        std::vector<zyldownloaderdata::SubscriptionInfo> subscriptions_;
        bool hasCachedKovResponse_ = false;
        std::string sourceUrl_;
        std::vector<std::string> features_;
        bool willInstall_ = false;
        // The packages new or changed since the previous run's config.
        std::vector<tarvlib::vesk3::PackageRef> packagesToInstall_;
        // The stored config lacks the new thumbprints of packages not yet installed.
        bool thumbprintsHeldBack_ = false;
        std::unique_ptr<VESK3::IKovRequester> kovRequester_;
    };
} // namespace ZylDownloader
