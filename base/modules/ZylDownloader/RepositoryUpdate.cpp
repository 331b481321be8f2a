/*
 * Carries out the network side of an update on one repository. It gathers update-service and CDN
 * connection candidates from the settings and applies local overrides. It refreshes the
 * update-service answer when the repository asks for it, synchronises from the first CDN candidate
 * that succeeds, decides whether products will be installed, and distributes them. Each stage
 * reads the repository's own error state to decide whether to go on, and every early exit still
 * hands the repository back. createVesk3UpdateCacheFolders prepares the directories the repository
 * works in.
 */
#include "ZylDownloader/RepositoryUpdate.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Redaction/UrlRedaction.h"
#include "ZylDownloader/RepositoryCreator.h"
#include "ZylDownloader/common/ZylDownloaderLogger.h"
#include "ZylDownloader/zyldownloaderdata/ConnectionSelector.h"
#include "ZylDownloader/zyldownloaderdata/OverrideSettings.h"

namespace ZylDownloader
{
    namespace
    {
        using Common::DownloadReport::DownloadReport;
        using Common::DownloadReport::ProductReport;
        using zyldownloaderdata::ConnectionSetup;
        using zyldownloaderdata::IRepository;
        using zyldownloaderdata::IRepositoryPtr;

        void logCandidate(const ConnectionSetup& candidate)
        {
            // Both the URL and the proxy address go through URL redaction before they are logged.
            LOGDEBUG(
                getZylDownloaderLogger(),
                "Trying connection candidate, URL: " << Common::Redaction::redactUrl(candidate.getUri()) << ", proxy: "
                                                     << Common::Redaction::redactUrl(candidate.getProxy().getAddress()));
        }

        // False when the update must stop: the service failed and no earlier answer exists.
        bool refreshKov(IRepository& repository, const std::vector<ConnectionSetup>& candidates, const Common::Policy::UpdateSettings& settings)
        {
            // Candidates are tried in order, and the first successful refresh ends the loop. The
            // result below comes from the repository's error state, not from the loop.
            for (const auto& candidate : candidates)
            {
                logCandidate(candidate);
                if (repository.refreshKov(candidate, settings))
                {
                    break;
                }
            }
            if (!repository.hasKovError())
            {
                return true;
            }
            const std::string text = "Failed to connect to repository: " + repository.getKovError().Description;
            // A cached answer lets the update continue with a warning; without one the update
            // stops.
            if (!repository.hasCachedKovResponse())
            {
                LOGERROR(getZylDownloaderLogger(), text << ": Aborting update");
                return false;
            }
            LOGWARN(getZylDownloaderLogger(), text << ": Continuing update with cached KOV response.");
            return true;
        }

        void decideWillInstall(IRepository& repository, const DownloadReport& previousReport, bool forceAll)
        {
            // The flag is only set to true here, and at most once. When nothing forces
            // installation, it keeps whatever value the repository holds.
            if (forceAll)
            {
                repository.setWillInstall(true);
                return;
            }
            for (const auto& product : repository.getProducts())
            {
                // A single product that needs reinstalling is enough to install all of them.
                if (forceInstallOfProduct(product, previousReport))
                {
                    repository.setWillInstall(true);
                    return;
                }
            }
        }
    } // namespace

    std::pair<bool, IRepositoryPtr> updateFromVESK3Repository(
        Common::Policy::UpdateSettings& settings,
        bool supplementOnly,
        const DownloadReport& previousReport,
        bool forceReinstallAllProducts)
    {
        const auto& logger = getZylDownloaderLogger();
        zyldownloaderdata::ConnectionSelector selector;
        // Candidates are taken from the settings before the overrides on the next line change
        // them.
        const auto [kovCandidates, cdnCandidates] = selector.getConnectionCandidates(settings);
        zyldownloaderdata::OverrideSettings::applyOverrideSettings(settings);

        IRepositoryPtr repository = createRepository();

        // The refresh runs only when the repository asks for it. A failed refresh without a cached
        // answer returns false together with the repository.
        if (repository->shouldRefreshKOV(supplementOnly, settings) && !refreshKov(*repository, kovCandidates, settings))
        {
            return { false, std::move(repository) };
        }

        // Features are handed to the repository after the refresh and before synchronisation.
        repository->setFeatures(settings.features);

        if (cdnCandidates.empty())
        {
            LOGERROR(logger, "No CDN connection candidate to synchronize from: Aborting update");
            return { false, std::move(repository) };
        }
        for (const auto& candidate : cdnCandidates)
        {
            logCandidate(candidate);
            if (repository->synchronize(settings, candidate))
            {
                break;
            }
        }
        // Judged by the repository's error after the loop, so the outcome is whatever state the
        // last synchronise attempt left.
        if (repository->hasError())
        {
            LOGERROR(logger, "Failed to synchronize repository: " << repository->getError().Description);
            return { false, std::move(repository) };
        }
        if (repository->getProducts().empty())
        {
            LOGERROR(logger, "Synchronization gave no product: Aborting update");
            return { false, std::move(repository) };
        }

        // The will-install decision is made before distribution.
        decideWillInstall(*repository, previousReport, forceReinstallAllProducts);
        repository->distribute();
        if (repository->hasError())
        {
            LOGERROR(logger, "Failed to distribute repository: " << repository->getError().Description);
            return { false, std::move(repository) };
        }
        return { true, std::move(repository) };
    }

    bool forceInstallOfProduct(const zyldownloaderdata::DownloadedProduct& product, const DownloadReport& previousReport)
    {
        const auto status = previousReport.getStatus();
        // A previous run that failed as a whole forces every product. That covers an unspecified
        // status, a download failure, or a connection error that listed no product and no
        // warehouse component. A connection error with any products listed falls through to the
        // per-product check.
        if (status == Common::DownloadReport::UNSPECIFIED || status == Common::DownloadReport::DOWNLOADFAILED ||
            (status == Common::DownloadReport::CONNECTIONERROR && previousReport.getProducts().empty() &&
             previousReport.getWarehouseComponents().empty()))
        {
            LOGDEBUG(getZylDownloaderLogger(), "Force reinstall because previous report failed.");
            return true;
        }
        for (const auto& entry : previousReport.getProducts())
        {
            // Compares the report's rigidName with the product's line; the first matching entry
            // decides, even when later entries share the name.
            if (entry.rigidName != product.getLine())
            {
                continue;
            }
            if (entry.productStatus == ProductReport::SyncFailed || entry.productStatus == ProductReport::InstallFailed ||
                entry.productStatus == ProductReport::VerifyFailed)
            {
                LOGINFO(getZylDownloaderLogger(), "Force reinstall because this specific product failed.");
                return true;
            }
            // A matching entry with any other status ends the search with false.
            break;
        }
        return false;
    }

    void createVesk3UpdateCacheFolders()
    {
        const auto& pathManager = Common::ApplicationConfiguration::applicationPathManager();
        auto* fileSystem = Common::FileSystem::fileSystem();
        // One try wraps the loop, so a failure creating the cache directory also skips the
        // distribution directory, and neither failure reaches the caller.
        try
        {
            for (const auto& directory :
                 { pathManager.getLocalRepositoryCacheDirectory(), pathManager.getLocalDistributionDirectory() })
            {
                if (!fileSystem->exists(directory))
                {
                    fileSystem->makedirs(directory);
                }
            }
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(
                getZylDownloaderLogger(),
                "Failed to create vesk3 local repository paths, error: " << exception.what_with_location());
        }
    }
} // namespace ZylDownloader
