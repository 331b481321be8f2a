// VESK3Repository: construction, the small operations and the Kov half of the work (whether
// to ask the service, the refresh itself and the check that every subscription has a suite).
// Synchronisation, products, distribution and purge are in VESK3RepositorySync.cpp.
#include "ZylDownloader/vesk3/VESK3Repository.h"

#include "ZylDownloader/CachedKovData/CachedKovData.h"
#include "ZylDownloader/vesk3/IVesk3Wrapper.h"
#include "ZylDownloader/vesk3/VESK3CacheUtils.h"
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/Threads/NotifyPipe.h"
#include "tarvlib/vesk3/Session.h"

#include <algorithm>

namespace ZylDownloader
{
    namespace
    {
        using Common::DownloadReport::RepositoryStatus;
        using zyldownloaderdata::RepositoryError;

        // Sent to Kov as the platform token and also set as the config's platform filter.
        constexpr const char* PlatformName = "LINUX_INTEL_LIBC6";
        constexpr const char* ProductCode = "kelvane";
        // For each subscription, Kov's suite names are expected to begin with this prefix followed
        // by the subscription's rigid name.
        constexpr const char* SuitePrefix = "vesk3.";
        // Six hours. A cached Kov answer older than this is refreshed.
        constexpr std::chrono::seconds RefreshAge{ 21600 };
        // The Kov request timeout in seconds, put into the request parameters.
        constexpr int KovRequestTimeoutSeconds = 60;

        const auto& paths()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }

        // A load failure is logged, and a default-constructed CachedKovData is used in its place.
        CachedKovData loadCachedKovData()
        {
            try
            {
                return CachedKovData::Load();
            }
            catch (const CachedKovData::LoadException& e)
            {
                LOGWARN(getZylDownloaderVesk3Logger(), e.what_with_location());
                return {};
            }
        }

        bool startsWith(const std::string& text, const std::string& prefix)
        {
            // When the prefix is longer than text, compare sees a shorter substring and fails, so
            // a short text never matches. An empty prefix always matches.
            return text.compare(0, prefix.size(), prefix) == 0;
        }
    } // namespace

    // Both library objects start empty. The repository takes ownership of the Kov requester here.
    VESK3Repository::VESK3Repository(std::unique_ptr<VESK3::IKovRequester> kovRequester) :
        session_(std::make_shared<tarvlib::vesk3::Session>(std::vector<std::filesystem::path>{})),
        repo_(std::filesystem::path{}),
        kovRequester_(std::move(kovRequester))
    {
        setupVesk3SyncLogging();
    }

    VESK3Repository::~VESK3Repository() = default;

    bool VESK3Repository::hasError() const
    {
        // An error on any downloaded product counts as well as the repository error. An empty
        // description means no error, whatever the status says.
        return !error_.Description.empty() ||
               std::any_of(products_.begin(), products_.end(), [](const auto& product) { return product.hasError(); });
    }

    zyldownloaderdata::RepositoryError VESK3Repository::getError() const
    {
        return error_;
    }

    bool VESK3Repository::hasKovError() const
    {
        // The Kov error is kept apart from error_, so a Kov failure on its own does not make
        // hasError true.
        return !kovError_.Description.empty();
    }

    zyldownloaderdata::RepositoryError VESK3Repository::getKovError() const
    {
        return kovError_;
    }

    std::vector<zyldownloaderdata::DownloadedProduct> VESK3Repository::getProducts() const
    {
        return products_;
    }

    std::string VESK3Repository::getSourceURL() const
    {
        return sourceUrl_;
    }

    std::vector<zyldownloaderdata::SubscriptionInfo> VESK3Repository::listOfAllProducts() const
    {
        return subscriptions_;
    }

    std::string VESK3Repository::getProductDistributionPath(const zyldownloaderdata::DownloadedProduct& product) const
    {
        // Each product's directory sits under the distribution directory and is named after its
        // line.
        return Common::FileSystem::join(paths().getLocalDistributionDirectory(), product.getLine());
    }

    bool VESK3Repository::hasCachedKovResponse() const
    {
        return hasCachedKovResponse_;
    }

    void VESK3Repository::setWillInstall(bool willInstall)
    {
        willInstall_ = willInstall;
    }

    void VESK3Repository::setFeatures(const std::vector<std::string>& features)
    {
        features_ = features;
    }

    bool VESK3Repository::productMatchesFeatures(const std::vector<std::string>& features) const
    {
        // True when any given feature is among the requested ones. An empty list on either side
        // gives false.
        return std::any_of(features.begin(), features.end(), [this](const std::string& feature) {
            return std::find(features_.begin(), features_.end(), feature) != features_.end();
        });
    }

    void VESK3Repository::populateConfigFromFile()
    {
        const std::string path = paths().getVesk3ConfigFilePath();
        try
        {
            // A missing file is only logged, and config_ keeps whatever it already held.
            if (!Common::FileSystem::fileSystem()->exists(path))
            {
                LOGINFO(getZylDownloaderVesk3Logger(), "Failed to find config file: " << path);
                return;
            }
            tarvlib::vesk3::Config loaded = vesk3Wrapper()->loadConfig(path);
            // A config that no longer fits the cache is dropped. By this point checkCache has
            // already cleared the config file and the cache.
            if (!VESK3CacheUtils().checkCache(loaded.suites, loaded.releaseGroups))
            {
                return;
            }
            // Only a config that passed the cache check becomes both the previous and the current
            // config.
            previousConfig_ = std::move(loaded);
            config_ = previousConfig_;
            LOGINFO(getZylDownloaderVesk3Logger(), "Successfully loaded previous config file");
        }
        catch (const std::exception& e)
        {
            // Any failure here, including errors from the cache check, is only logged.
            LOGERROR(getZylDownloaderVesk3Logger(), "Failed to read previous VESK3 config file, error:" << e.what());
        }
    }

    bool VESK3Repository::shouldRefreshKOV(bool supplementOnly, const Common::Policy::UpdateSettings& settings)
    {
        // Runs first so that the saved suites and release groups are in place for the decisions
        // below.
        populateConfigFromFile();

        // The platform filter and OS details are set on every call, whatever config was loaded.
        config_.platform = PlatformName;
        LOGDEBUG(getZylDownloaderVesk3Logger(), "Platform filter set to: " << PlatformName);
        {
            // A temporary PlatformUtils is built only to read the OS major version and name.
            const auto platform =
                std::make_shared<Common::PlatformUtilsImpl::PlatformUtils>(std::make_shared<Common::Threads::NotifyPipe>());
            config_.platformDetails = tarvlib::vesk3::PlatformDetails{ platform->getOsMajorVersion(), platform->getOsName() };
        }

        // Policy values apply only when both release groups and suites are present; otherwise the
        // decision falls back to the cached Kov state. Every path through this block returns
        // false, so Kov is not asked.
        if (!settings.releaseGroups.empty() && !settings.suiteNames.empty())
        {
            // A supplement-only update keeps the saved selection even when the policy differs. The
            // three branches below differ only in what they log.
            if (supplementOnly && !config_.suites.empty())
            {
                if (settings.suiteNames != config_.suites)
                {
                    LOGINFO(
                        getZylDownloaderVesk3Logger(),
                        "Using cached release groups and suites rather than policy suite for supplement only update");
                }
                else if (settings.releaseGroups != config_.releaseGroups)
                {
                    LOGINFO(
                        getZylDownloaderVesk3Logger(),
                        "Using cached release groups and suites rather than policy release groups for supplement only update");
                }
                else
                {
                    LOGINFO(getZylDownloaderVesk3Logger(), "Using cached release groups and suites");
                }
                return false;
            }
            if (supplementOnly)
            {
                LOGERROR(
                    getZylDownloaderVesk3Logger(),
                    "Supplement-only update requested but no cached suites from policy present, doing product update");
            }
            LOGINFO(getZylDownloaderVesk3Logger(), "Using release groups and suites from policy");
            // The policy suites replace any saved ones, which also covers a supplement-only update
            // that found no saved suites.
            config_.suites = settings.suiteNames;
            config_.releaseGroups = settings.releaseGroups;
            return false;
        }
        return refreshDecisionFromCache(supplementOnly);
    }

    bool VESK3Repository::refreshDecisionFromCache(bool supplementOnly)
    {
        // Whether the marker exists is read first, but it forces a refresh only once saved suites
        // exist.
        const bool markerPresent = Common::FileSystem::fileSystem()->isFile(paths().getKovRefreshMarkerFilePath());
        const CachedKovData cached = loadCachedKovData();

        // With no saved suites there is nothing to reuse, so even a supplement-only update asks
        // Kov.
        if (config_.suites.empty())
        {
            if (supplementOnly)
            {
                LOGERROR(
                    getZylDownloaderVesk3Logger(),
                    "Supplement-only update requested but no cached KOV response present, doing product update");
            }
            else
            {
                LOGINFO(getZylDownloaderVesk3Logger(), "No cached KOV response present: requesting new KOV response");
            }
            return true;
        }

        // Set as soon as saved suites exist, even when a refresh follows.
        hasCachedKovResponse_ = true;
        if (markerPresent)
        {
            LOGINFO(getZylDownloaderVesk3Logger(), "Requesting new KOV response due to configuration change");
            return true;
        }
        // A supplement-only update ignores the age of the cached answer. For such an update, only
        // the marker forces a refresh.
        if (supplementOnly)
        {
            LOGINFO(getZylDownloaderVesk3Logger(), "Supplement Update using cached KOV response");
            return false;
        }
        // Saved suites without a recorded refresh time still lead to a new Kov answer.
        if (!cached.refreshedAt)
        {
            LOGINFO(getZylDownloaderVesk3Logger(), "No cached KOV data found refreshing KOV");
            return true;
        }
        const auto now = std::chrono::system_clock::now();
        if (*cached.refreshedAt > now)
        {
            // A clock that was set back must not hold the cached answer for longer.
            LOGINFO(getZylDownloaderVesk3Logger(), "Last KOV request is dated in the future: requesting new KOV response");
            return true;
        }
        // For example, refreshed at 10:00 with now at 16:01: 10:00 is before 10:01, so Kov is
        // asked again. At exactly 16:00 the cached answer is kept.
        if (*cached.refreshedAt < now - RefreshAge)
        {
            LOGINFO(getZylDownloaderVesk3Logger(), "Last KOV request was more than 6 hours ago: requesting new KOV response");
            return true;
        }
        LOGINFO(getZylDownloaderVesk3Logger(), "Last KOV request was less than 6 hours ago: using cached KOV response");
        return false;
    }

    bool VESK3Repository::refreshKov(
        const zyldownloaderdata::ConnectionSetup& candidate,
        const Common::Policy::UpdateSettings& settings)
    {
        const CachedKovData cached = loadCachedKovData();
        LOGDEBUG(getZylDownloaderVesk3Logger(), "Checking suites and release groups with KOV");
        // Taken before the request, so the saved refresh time is when the request started.
        const auto refreshStart = std::chrono::system_clock::now();
        std::optional<TimePoint> responseDate;
        // The previous answer's issue date goes into the request, and the requester may fill
        // responseDate.
        VESK3::KovData answer = getDataToSync(candidate, settings, cached.issuedAt, responseDate);
        // Covers both a failed request and a successful answer that left a subscription without a
        // suite. In either case config_ keeps its earlier selection.
        if (!kovError_.Description.empty())
        {
            LOGWARN(getZylDownloaderVesk3Logger(), "Getting suites failed with: " << kovError_.Description);
            return false;
        }

        try
        {
            // A failed save is only logged, and the new answer is still used.
            CachedKovData::Save(CachedKovData{ responseDate, refreshStart });
        }
        catch (const CachedKovData::SaveException& e)
        {
            LOGWARN(getZylDownloaderVesk3Logger(), e.what_with_location());
        }
        config_.suites = std::move(answer.suites);
        config_.releaseGroups = std::move(answer.releaseGroups);
        config_.fixedVersionToken = settings.pvxVersion.token;
        return true;
    }

    VESK3::KovData VESK3Repository::getDataToSync(
        const zyldownloaderdata::ConnectionSetup& candidate,
        const Common::Policy::UpdateSettings& settings,
        std::optional<TimePoint> previousDate,
        std::optional<TimePoint>& responseDate)
    {
        try
        {
            KOVRequestParameters parameters;
            parameters.product = ProductCode;
            parameters.isServer = false;
            parameters.platformToken = PlatformName;
            // The primary subscription goes first, then the policy's products. So when several
            // lack a suite, the primary is the one reported.
            parameters.subscriptions.push_back(settings.primarySubscription);
            parameters.subscriptions.insert(parameters.subscriptions.end(), settings.products.begin(), settings.products.end());
            parameters.tenantId = settings.tenantId;
            parameters.deviceId = settings.deviceId;
            parameters.jwt = settings.JWToken;
            parameters.baseUrl = candidate.getUri();
            parameters.timeout = KovRequestTimeoutSeconds;
            parameters.proxy = candidate.getProxy();
            parameters.pvxVersion = settings.pvxVersion;

            const auto response = kovRequester_->request(parameters, previousDate, responseDate);
            if (response.success)
            {
                LOGINFO(getZylDownloaderVesk3Logger(), "KOV Request was successful");
                // A success clears any earlier Kov error before the suite check may set a new one.
                kovError_.status = Common::DownloadReport::SUCCESS;
                kovError_.Description = "";
                checkForMissingPackages(parameters.subscriptions, response.data.suites);
                return response.data;
            }
            // response.error selects DOWNLOADFAILED; an unsuccessful response without it counts as
            // a connection error.
            kovError_.status = response.error ? Common::DownloadReport::DOWNLOADFAILED : Common::DownloadReport::CONNECTIONERROR;
            // An empty description would read as no error to hasKovError, so a failure always gets
            // some text.
            kovError_.Description = response.errorDescription.empty() ? "Unknown error" : response.errorDescription;
        }
        catch (const std::exception& e)
        {
            // Any exception during the request is recorded as a connection error.
            kovError_.status = Common::DownloadReport::CONNECTIONERROR;
            kovError_.Description = e.what();
        }
        // Every failure path returns an empty KovData.
        return {};
    }

    void VESK3Repository::checkForMissingPackages(
        const std::vector<Common::Policy::ProductSubscription>& subscriptions,
        const std::set<std::string>& suites)
    {
        LOGDEBUG(getZylDownloaderVesk3Logger(), "Checking for missing packages");
        const std::string prefix = SuitePrefix;
        for (const auto& subscription : subscriptions)
        {
            const bool matched = std::any_of(suites.begin(), suites.end(), [&](const std::string& suite) {
                // A suite matches a subscription when, after "vesk3.", it begins with the rigid
                // name. For example, rigid name "AB" matches "vesk3.ABC" as well as "vesk3.AB".
                return startsWith(suite, prefix) && startsWith(suite.substr(prefix.size()), subscription.rigidName);
            });
            if (!matched)
            {
                // Only the first unmatched subscription is reported. The answer is still returned,
                // and refreshKov then rejects it because the description is set.
                kovError_.Description = "Product doesn't match any suite: " + subscription.rigidName;
                kovError_.status = Common::DownloadReport::PACKAGESOURCEMISSING;
                return;
            }
        }
    }
} // namespace ZylDownloader
