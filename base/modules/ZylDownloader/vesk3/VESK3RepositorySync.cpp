// VESK3Repository: synchronisation over one CDN candidate, the product and subscription
// lists, distribution, purge, the telemetry file and the sync library's log file.
#include "ZylDownloader/vesk3/EndpointIdentifier.h"
#include "ZylDownloader/vesk3/IVesk3Wrapper.h"
#include "ZylDownloader/vesk3/VESK3Repository.h"
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/Redaction/UrlRedaction.h"
#include "Common/UpdateUtilities/CommsCheckIni.h"
#include "Common/UpdateUtilities/InstalledFeatures.h"
#include "Common/UtilityImpl/IniFileValue.h"
#include "tarvlib/logging/Logger.h"
#include "tarvlib/vesk3/RepositoryName.h"
#include "tarvlib/vesk3/Session.h"

#include <log4cplus/logger.h>
#include <openssl/crypto.h>

#include <algorithm>

namespace ZylDownloader
{
    namespace
    {
        using zyldownloaderdata::DownloadedProduct;
        using zyldownloaderdata::ProductMetadata;

        // Each new sync session gets this connect timeout: 60000 ms, one minute, set on
        // connectTimeoutMs.
        constexpr std::int32_t SyncConnectTimeoutMs = 60000;
        // connectionKind treats this proxy address the same as an empty one, which means a direct
        // connection.
        constexpr const char* NoProxy = "noproxy:";
        // configureConnection appends this to every update-cache URL, after adding a scheme where
        // one is needed.
        constexpr const char* UpdateCacheSuffix = "/v3";
        // Packages whose lineId equals this are left out of the product list, before any feature
        // or line check runs.
        constexpr const char* SkippedPackageLine = "Wendra-Base";
        // setupVesk3SyncLogging passes this as the size limit of the shared rolling sync log file.
        constexpr std::uint64_t SyncLogSizeLimit = 1048576;

        // Says how a candidate reaches the source. connectionKind picks it, and it is used both to
        // set up the session and to set the telemetry flags.
        enum class ConnectionKind
        {
            UpdateCache,
            Direct,
            Proxy
        };

        const auto& paths()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }

        // The cache flag wins over any proxy. Otherwise an empty address or "noproxy:" means
        // Direct, and any other address means Proxy. Example: with isCacheUpdate() false and proxy
        // "noproxy:", the result is Direct, so writeToIni gets false, false.
        ConnectionKind connectionKind(const zyldownloaderdata::ConnectionSetup& candidate)
        {
            if (candidate.isCacheUpdate())
            {
                return ConnectionKind::UpdateCache;
            }
            const std::string& proxy = candidate.getProxy().getAddress();
            return proxy.empty() || proxy == NoProxy ? ConnectionKind::Direct : ConnectionKind::Proxy;
        }

        // This is a case-sensitive prefix test: rfind with position 0 can only match at the start
        // of the string.
        bool hasScheme(const std::string& url)
        {
            return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
        }

        // Copies the package's line, decode path, name, features and version. Each tag becomes a
        // ProductTag with its first two fields empty and only the tag name set.
        ProductMetadata metadataOf(const tarvlib::vesk3::PackageRef& package)
        {
            ProductMetadata metadata;
            metadata.setLine(package.lineId);
            metadata.setDecodePath(package.decodePath);
            metadata.setName(package.name);
            metadata.setFeatures(package.features);
            std::vector<zyldownloaderdata::ProductTag> tags;
            for (const auto& tag : package.tags)
            {
                tags.push_back(zyldownloaderdata::ProductTag{ "", "", tag.name });
            }
            metadata.setTags(tags);
            metadata.setVersion(package.version);
            return metadata;
        }

        // The config with the thumbprints of the changed packages held back: each gets the
        // previous run's value, or none where there was none or where that value would not mark
        // it as changed. Stored until the install pass has dealt with these packages, it makes a
        // run that never gets there leave them changed, so the next run extracts and installs
        // them.
        tarvlib::vesk3::Config withThumbprintsHeldBack(
            tarvlib::vesk3::Config config,
            const std::vector<tarvlib::vesk3::PackageRef>& changedPackages,
            const tarvlib::vesk3::Config& previousConfig)
        {
            auto& thumbprints = config.packageThumbprints;
            // Worked cases for one changed package. Previous T1 and current T2: T1 is restored.
            // Previous T1 and current T1: the entry is erased, because T1 would not mark the
            // package as changed. No previous value: any current entry is erased. Packages not in
            // the list keep their new thumbprints.
            for (const auto& package : changedPackages)
            {
                const auto current = thumbprints.find(package.name);
                const auto previous = previousConfig.packageThumbprints.find(package.name);
                if (previous != previousConfig.packageThumbprints.end() &&
                    (current == thumbprints.end() || current->second != previous->second))
                {
                    thumbprints[package.name] = previous->second;
                }
                else if (current != thumbprints.end())
                {
                    thumbprints.erase(current);
                }
            }
            return config;
        }

        // A config that cannot be stored is logged only: the run goes on.
        void saveRepositoryConfig(const tarvlib::vesk3::Config& config)
        {
            try
            {
                vesk3Wrapper()->saveConfig(config, paths().getVesk3ConfigFilePath());
            }
            catch (const Common::FileSystem::IFileSystemException& e)
            {
                LOGERROR(getZylDownloaderVesk3Logger(), "Failed to store VESK3 config file, filesystem error: " << e.what_with_location());
            }
            catch (const std::exception& e)
            {
                LOGERROR(getZylDownloaderVesk3Logger(), "Failed to store VESK3 config file, error: " << e.what());
            }
        }

        // Returns the installed feature list. It returns an empty list when the file is missing or
        // when reading throws any std::exception, and that empty list then goes to
        // featureSetsDiffer.
        std::vector<std::string> readInstalledFeatures()
        {
            try
            {
                if (UpdateUtilities::installedFeaturesFileExists())
                {
                    return UpdateUtilities::readInstalledFeaturesJsonFile();
                }
            }
            catch (const std::exception&)
            {
                LOGERROR(getZylDownloaderVesk3Logger(), "Failed to read currently installed feature list");
            }
            return {};
        }
    } // namespace

    std::string VESK3Repository::configureConnection(
        const Common::Policy::UpdateSettings& settings,
        const zyldownloaderdata::ConnectionSetup& candidate)
    {
        std::string url = candidate.getUri();
        switch (connectionKind(candidate))
        {
            case ConnectionKind::UpdateCache:
                if (!hasScheme(url))
                {
                    url = "https://" + url;
                }
                url += UpdateCacheSuffix;
                LOGINFO(getZylDownloaderVesk3Logger(), "Trying update via update cache: " << url);
                // In the update-cache case, peers are checked against a CA path: the policy's
                // certificate path when it is set, otherwise the path manager's default
                // update-cache certificate.
                session_->updateCache = true;
                session_->useCaPath = true;
                session_->caPath = settings.updateCacheCertPath.empty() ? paths().getUpdateCacheCertificateFilePath()
                                                                       : settings.updateCacheCertPath;
                break;
            case ConnectionKind::Direct:
                LOGINFO(getZylDownloaderVesk3Logger(), "Connecting to update source directly");
                break;
            case ConnectionKind::Proxy:
            {
                const auto& proxy = candidate.getProxy();
                // The session gets the raw proxy address. Only the log line uses the redacted
                // form.
                session_->proxy = proxy.getAddress();
                LOGINFO(
                    getZylDownloaderVesk3Logger(),
                    "Trying to update via proxy " << Common::Redaction::redactUrl(proxy.getAddress()) << " to " << url);
                session_->proxyUser = proxy.getCredentials().getUsername();
                // The session sends the password as it holds it, so a stored (obfuscated) one is
                // made clear here, once.
                session_->proxyPassword = proxy.getCredentials().getDeobfuscatedPassword();
                break;
            }
        }
        return url;
    }

    bool VESK3Repository::synchronize(
        const Common::Policy::UpdateSettings& settings,
        const zyldownloaderdata::ConnectionSetup& candidate)
    {
        // Cleared first so that an error left by an earlier candidate does not carry over into
        // this attempt.
        error_ = {};
        // Suites and release groups that are in config_ but not in the previous config are logged
        // as newly available. Only the log uses this.
        for (const auto& suite : config_.suites)
        {
            if (previousConfig_.suites.count(suite) == 0)
            {
                LOGINFO(getZylDownloaderVesk3Logger(), "Suite: '" << suite << "' is available to be downloaded.");
            }
        }
        for (const auto& group : config_.releaseGroups)
        {
            if (previousConfig_.releaseGroups.count(group) == 0)
            {
                LOGDEBUG(getZylDownloaderVesk3Logger(), "Release Group: '" << group << "' is available to be downloaded.");
            }
        }

        // Each call builds a fresh session that trusts the update certificates directory. The
        // previous candidate's proxy and cache settings go away with the old session.
        session_ = std::make_shared<tarvlib::vesk3::Session>(
            std::vector<std::filesystem::path>{ paths().getUpdateCertificatesPath() });
        std::string url = candidate.getUri();
        session_->connectTimeoutMs = SyncConnectTimeoutMs;
        // Uses delta format 3 when the policy enables it, otherwise format 2.
        if (settings.useVesk3DeltaV3)
        {
            session_->deltaVersion = 3;
            LOGDEBUG(getZylDownloaderVesk3Logger(), "Enabling vesk3 delta V3 usage");
        }
        else
        {
            session_->deltaVersion = 2;
            LOGDEBUG(getZylDownloaderVesk3Logger(), "Enabling vesk3 delta V2 usage");
        }

        try
        {
            // configureConnection runs inside the try, so a std::exception from it is reported the
            // same way as a failed sync.
            url = configureConnection(settings, candidate);
            repo_ = tarvlib::vesk3::Repo(paths().getLocalRepositoryCacheDirectory());
            session_->userAgent = generateUserAgent(settings.tenantId, settings.deviceId);

            LOGINFO(getZylDownloaderVesk3Logger(), "Performing Sync using " << url);
            // sourceUrl_ is set only after sync returns, so a sync that throws leaves the old
            // value in place. Supplement failures still set sourceUrl_, but they mark the run as
            // CONNECTIONERROR.
            vesk3Wrapper()->sync(*session_, repo_, url, config_, previousConfig_);
            sourceUrl_ = url;
            if (session_->supplementFailures != 0)
            {
                error_.status = Common::DownloadReport::CONNECTIONERROR;
                error_.Description = "Failed to sync supplements";
                LOGWARN(getZylDownloaderVesk3Logger(), "Failed to Sync with " << url << " error: Failed to sync supplements");
            }
        }
        catch (const std::exception& e)
        {
            // Any std::exception from setup or sync becomes DOWNLOADFAILED, with the exception
            // text added to the description.
            error_.status = Common::DownloadReport::DOWNLOADFAILED;
            error_.Description = std::string("Failed to sync ") + e.what();
            LOGWARN(getZylDownloaderVesk3Logger(), "Failed to Sync with " << url << " error: " << e.what());
        }
        // The clear-text proxy password is wiped and emptied on both the success path and the
        // failure path, once sync no longer needs it.
        if (!session_->proxyPassword.empty())
        {
            OPENSSL_cleanse(session_->proxyPassword.data(), session_->proxyPassword.size());
            session_->proxyPassword.clear();
        }
        if (hasError())
        {
            return false;
        }

        // This part runs only on success. The telemetry file records whether a proxy or the update
        // cache carried the sync, and then the product list is built against the primary
        // subscription's rigid name.
        const auto kind = connectionKind(candidate);
        writeToIni(kind == ConnectionKind::Proxy, kind == ConnectionKind::UpdateCache);
        generateProductListFromVesk3PackageInfo(settings.primarySubscription.rigidName);
        return true;
    }

    std::string VESK3Repository::generateUserAgent(const std::string& tenantId, const std::string& deviceId)
    {
        checkEndpointIdentifier("Tenant id", tenantId);
        checkEndpointIdentifier("Device id", deviceId);
        // Both ids go through checkEndpointIdentifier before being quoted. Example: tenant "t1"
        // and device "d1" give TarvexUpdate/VESK/3.0 (t="t1" d="d1" os="Linux").
        return "TarvexUpdate/VESK/3.0 (t=\"" + tenantId + "\" d=\"" + deviceId + "\" os=\"Linux\")";
    }

    void VESK3Repository::generateProductListFromVesk3PackageInfo(const std::string& primaryRigidName)
    {
        auto* wrapper = vesk3Wrapper();
        // Fetched first, with config_ passed by non-const reference. The changed packages drive
        // both the held-back config and the isNew test for each product.
        packagesToInstall_ = wrapper->getPackagesToInstall(*session_, repo_, config_, previousConfig_);
        // Stored now, because runs on the cached Kov answer take their suites from this file;
        // the new thumbprints follow once the install pass has dealt with the packages.
        const tarvlib::vesk3::Config heldBack = withThumbprintsHeldBack(config_, packagesToInstall_, previousConfig_);
        // True only when at least one thumbprint was really held back. While it is false,
        // recordInstallOutcome returns at once.
        thumbprintsHeldBack_ = heldBack.packageThumbprints != config_.packageThumbprints;
        saveRepositoryConfig(heldBack);

        const auto packages = wrapper->getPackages(*session_, repo_, config_);
        subscriptions_.clear();
        const auto installedFeatures = readInstalledFeatures();
        const std::string distributionDirectory = paths().getLocalDistributionDirectory();

        // Filters apply in this order: the skipped line, then features that were not requested,
        // then a line id that CheckLineId rejects. That last case also records an error.
        for (const auto& package : packages)
        {
            if (package.lineId == SkippedPackageLine)
            {
                continue;
            }
            DownloadedProduct product(metadataOf(package));
            product.setProductHasChanged(false);
            const std::string& line = package.lineId;
            if (!productMatchesFeatures(package.features))
            {
                LOGDEBUG(getZylDownloaderVesk3Logger(), "Product does not match any requested features, not installing: " << line);
                continue;
            }
            if (!acceptLineId(package))
            {
                continue;
            }
            // A product counts as changed when any package to install shares its line, or failing
            // that, when its features differ from the installed set. Either case sets
            // willInstall_, which distribute needs before it will extract.
            const bool isNew = std::any_of(packagesToInstall_.begin(), packagesToInstall_.end(), [&line](const auto& changed) {
                return changed.lineId == line;
            });
            if (isNew)
            {
                LOGDEBUG(getZylDownloaderVesk3Logger(), "Product requires install due to new package or supplement: " << line);
                product.setProductHasChanged(true);
                willInstall_ = true;
            }
            if (!product.productHasChanged() && UpdateUtilities::featureSetsDiffer(package.features, installedFeatures, features_))
            {
                LOGDEBUG(getZylDownloaderVesk3Logger(), "Already downloaded product requires install: " << line);
                product.setProductHasChanged(true);
                willInstall_ = true;
            }
            product.setDistributePath(Common::FileSystem::join(distributionDirectory, line));
            // Primary products go to the front and the rest to the back. Example with primary name
            // "X": lines X1, Y, X2 end up as X2, X1, Y. An empty name matches every line, so the
            // whole list comes out in reverse order.
            if (primaryRigidName.empty() || line.find(primaryRigidName) != std::string::npos)
            {
                products_.insert(products_.begin(), std::move(product));
            }
            else
            {
                products_.push_back(std::move(product));
            }
        }

        // Each suite becomes a subscription with its name and marketing version, and the third
        // field is left empty.
        for (const auto& suite : wrapper->getSuites(*session_, repo_, config_))
        {
            subscriptions_.push_back(zyldownloaderdata::SubscriptionInfo{ suite.name, suite.marketingVersion, {} });
        }
    }

    void VESK3Repository::distribute()
    {
        const std::string distributionDirectory = paths().getLocalDistributionDirectory();
        // A run that already has an error neither extracts nor reads versions, and error_ stays as
        // it was.
        if (hasError())
        {
            return;
        }
        try
        {
            // Packages are extracted only when some product changed. The VERSION.ini pass below
            // runs either way, over whatever the distribution directory holds.
            if (willInstall_)
            {
                vesk3Wrapper()->extractPackagesTo(*session_, repo_, config_, distributionDirectory);
            }
            for (auto& product : products_)
            {
                ProductMetadata metadata = product.getProductMetadata();
                try
                {
                    // PRODUCT_VERSION from the product's VERSION.ini replaces the VESK version.
                    // When reading fails with StringUtilsException, the VESK version stays. Any
                    // other exception stops the loop and lands in the outer handlers.
                    metadata.setVersion(Common::StringUtils::extractValueFromIniFile(
                        Common::FileSystem::join(product.distributePath(), "VERSION.ini"), "PRODUCT_VERSION"));
                    product.setProductMetadata(std::move(metadata));
                }
                catch (const Common::StringUtils::StringUtilsException&)
                {
                    LOGWARN(
                        getZylDownloaderVesk3Logger(),
                        "Failed to read VERSION.ini from download cache for: '" << product.getLine()
                                                                                 << "', falling back to VESK version "
                                                                                 << product.getProductMetadata().getVersion());
                }
            }
        }
        catch (const std::runtime_error& e)
        {
            // Failures in extraction or in the version pass overwrite error_, whatever it already
            // held.
            error_.status = Common::DownloadReport::DOWNLOADFAILED;
            error_.Description = "Failed to extract packages to " + distributionDirectory + ": " + e.what();
        }
        catch (const std::exception& e)
        {
            error_.status = Common::DownloadReport::DOWNLOADFAILED;
            error_.Description = "Failed to extract packages to " + distributionDirectory + ": exception: " + e.what();
        }
        catch (...)
        {
            error_.status = Common::DownloadReport::DOWNLOADFAILED;
            error_.Description = "Failed to extract packages to " + distributionDirectory + ": non-runtime error";
        }
    }

    bool VESK3Repository::acceptLineId(const tarvlib::vesk3::PackageRef& package)
    {
        try
        {
            tarvlib::vesk3::CheckLineId(package.lineId);
            return true;
        }
        catch (const std::runtime_error& e)
        {
            // The line names the product's folders, logs and scripts: the update is refused as
            // for a package that could not be downloaded, rather than a path outside them used.
            LOGERROR(getZylDownloaderVesk3Logger(), "Refusing package " << package.name << ": " << e.what());
            // Only the first refused line sets status and description, and later ones are just
            // logged. A description already set by any earlier error also keeps it from being
            // replaced.
            if (error_.Description.empty())
            {
                error_.status = Common::DownloadReport::DOWNLOADFAILED;
                error_.Description = std::string("Failed to sync ") + e.what();
            }
            return false;
        }
    }

    void VESK3Repository::recordInstallOutcome(const std::vector<DownloadedProduct>& products)
    {
        // Nothing was held back, so the stored config already holds every new thumbprint.
        if (!thumbprintsHeldBack_)
        {
            return;
        }
        std::vector<tarvlib::vesk3::PackageRef> failed;
        // A package has failed when some product on its line reports an error.
        for (const auto& package : packagesToInstall_)
        {
            if (std::any_of(products.begin(), products.end(), [&package](const DownloadedProduct& product) {
                    return product.getLine() == package.lineId && product.hasError();
                }))
            {
                failed.push_back(package);
            }
        }
        // Example with three packages held back. If one failed, the config is stored again with
        // only that package held back, and the flag stays true. If none failed, config_ is stored
        // unchanged and the flag goes false. If all failed, nothing is stored.
        if (failed.size() == packagesToInstall_.size())
        {
            return; // the stored config holds back all of them already
        }
        saveRepositoryConfig(withThumbprintsHeldBack(config_, failed, previousConfig_));
        thumbprintsHeldBack_ = !failed.empty();
    }

    std::vector<Common::DownloadReport::WarehouseComponent> VESK3Repository::listInstalledProducts() const
    {
        std::vector<Common::DownloadReport::WarehouseComponent> components;
        for (const auto& product : products_)
        {
            const auto& metadata = product.getProductMetadata();
            // Gives one component per product, in products_ order, with the fourth field empty.
            // After distribute has run, the versions are the ones from VERSION.ini.
            components.push_back({ metadata.getLine(), metadata.getName(), metadata.getVersion(), "" });
        }
        return components;
    }

    void VESK3Repository::purge()
    {
        // The previous config is always passed as an engaged optional. session_ is dereferenced,
        // so synchronize must already have created it.
        const std::optional<tarvlib::vesk3::Config> previous(previousConfig_);
        vesk3Wrapper()->purge(*session_, repo_, config_, previous);
    }

    void VESK3Repository::writeToIni(bool usedProxy, bool usedUpdateCache)
    {
        try
        {
            // The file name is fixed. Only the proxy and update-cache flags vary, and they come
            // from the connection kind. Only filesystem exceptions are caught here; others
            // propagate.
            UpdateUtilities::writeCommsCheckIni("cdn_comms_check.ini", usedProxy, usedUpdateCache, false, "");
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGWARN(getZylDownloaderVesk3Logger(), "Failed to write to VESK3 Repository telemetry file: " << e.what_with_location());
        }
    }

    void VESK3Repository::setupVesk3SyncLogging()
    {
        // A root level above 19999 gives the sync library Info, and any lower level gives Debug.
        const auto rootLevel = log4cplus::Logger::getRoot().getLogLevel();
        const auto level = rootLevel > 19999 ? tarvlib::logging::LogLevel::Info : tarvlib::logging::LogLevel::Debug;
        tarvlib::logging::Logger::Instance().SetSharedRollingFile(paths().getSyncLogFilePath(), level, SyncLogSizeLimit);
    }
} // namespace ZylDownloader
