/*
 * Runs the install half of an update pass over the products a repository downloaded, and builds
 * the report of its outcome. processRepositoryAndGenerateReport first flags which products change,
 * downgrade or must be reinstalled, verifies those, and stops with a failure report if any
 * verification fails. It then writes an update marker, adds products to uninstall and prepares
 * downgrades. Each install runs through guarded, so one failure does not end the pass. Afterwards
 * it restarts the service when the base was handled and checks that updated components run. An
 * InstallOutcome shared by the install and restart steps lets the exception path start again a
 * service the pass stopped.
 */
#include "ZylDownloader/InstallPass.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/AtomicFile.h"
#include "Common/FileSystem/IFilePermissions.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/UserGroup/TarvexUsers.h"
#include "Common/UtilityImpl/IniFileValue.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"
#include "Common/UtilityImpl/TimeUtils.h"
#include "ZylDownloader/ProductUninstaller.h"
#include "ZylDownloader/RepositoryUpdate.h"
#include "ZylDownloader/common/ZylDownloaderLogger.h"
#include "ZylDownloader/common/ZylDownloaderUtils.h"
#include "ZylDownloader/zyldownloaderdata/DownloadReportBuilder.h"
#include "ZylDownloader/zyldownloaderdata/InstalledFeaturesUpdate.h"

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace ZylDownloader
{
    namespace
    {
        using Common::DownloadReport::DownloadReport;
        using zyldownloaderdata::DownloadedProduct;
        using zyldownloaderdata::DownloadReportBuilder;
        using zyldownloaderdata::IRepository;
        using zyldownloaderdata::RepositoryError;

        // A product whose line equals this is the base. Handling it stops and restarts the
        // service, and its failure blocks every later install.
        constexpr const char* baseLine = "Wendra-Base-component";
        // A failed check is followed by a one-second sleep, so a started service has about three
        // seconds to report running.
        constexpr int serviceChecksAfterStart = 3;

        const auto& pathManager()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }

        const log4cplus::Logger& logger()
        {
            return getZylDownloaderLogger();
        }

        bool isBase(const DownloadedProduct& product)
        {
            return product.getLine() == baseLine;
        }

        // A changed or forced product is installed, except while it is being uninstalled. The same
        // test decides whether the base gets handled at all.
        bool willBeInstalled(const DownloadedProduct& product)
        {
            return (product.productHasChanged() || product.forceProductReinstall()) &&
                   !product.productIsBeingUninstalled();
        }

        // Builds the report for a pass that never reached installing. A null repository yields a
        // bare DOWNLOADFAILED report with no products.
        DownloadReport failureReport(IRepository* repository, zyldownloaderdata::TimeTracker& timeTracker, const DownloadReport& previousReport)
        {
            DownloadReport report;
            if (repository == nullptr)
            {
                report.status = Common::DownloadReport::DOWNLOADFAILED;
                return report;
            }
            report = DownloadReportBuilder::Report(*repository, timeTracker);
            if (report.getStatus() == Common::DownloadReport::SUCCESS)
            {
                // The update stopped without the repository recording why (no CDN candidate,
                // nothing synchronised): that is never a successful run.
                report.status = Common::DownloadReport::DOWNLOADFAILED;
                report.description = "No products were downloaded";
            }
            // When the failed pass lists no products or components, the previous report's lists
            // are carried over.
            if (report.getProducts().empty() && report.getWarehouseComponents().empty())
            {
                report.copyProductsAndComponentsFrom(previousReport);
            }
            return report;
        }

        // Sets the changed and will-be-downgraded flags from the installed VERSION ini.
        void checkVersion(DownloadedProduct& product, bool supplementOnly)
        {
            const std::string& line = product.getLine();
            LOGDEBUG(logger(), "Checking if " << line << " needs to be downgraded");
            bool changed = false;
            try
            {
                const std::string versionIni = pathManager().getVersionIniFileForComponent(line);
                // A component without a VERSION ini counts as not installed and is marked changed.
                if (!Common::FileSystem::fileSystem()->isFile(versionIni))
                {
                    LOGDEBUG(logger(), "Plugin " << line << " in warehouse is newer than version on disk");
                    changed = true;
                }
                else
                {
                    const std::string installed = Common::StringUtils::extractValueFromIniFile(versionIni, "PRODUCT_VERSION");
                    const std::string offered = product.getProductMetadata().getVersion();
                    // An unreadable version on either side counts as a downgrade, which later
                    // forces preparation and reinstall. The changed flag stays false.
                    if (installed.empty() || offered.empty())
                    {
                        product.setProductWillBeDowngraded(true);
                    }
                    else
                    {
                        LOGDEBUG(
                            logger(),
                            "Component " << line << " current version: " << installed << ", new version: " << offered);
                        // isVersionOlder is called twice with the arguments swapped: one order
                        // sets the downgrade flag and the other decides changed.
                        const bool downgrade = Common::StringUtils::isVersionOlder(installed, offered);
                        LOGDEBUG(logger(), "Component " << line << (downgrade ? " is being downgraded" : " is being updated"));
                        product.setProductWillBeDowngraded(downgrade);
                        changed = Common::StringUtils::isVersionOlder(offered, installed);
                    }
                }
            }
            catch (const std::invalid_argument& exception)
            {
                LOGWARN(logger(), "Failed to calculate version difference due to: " << exception.what());
                // A version that cannot be compared marks the product changed, so it is installed
                // rather than skipped. The same applies to an ini that cannot be read.
                changed = true;
            }
            catch (const std::runtime_error& exception)
            {
                LOGWARN(logger(), "Failed to open version ini file with error: " << exception.what());
                changed = true;
            }
            // In a supplement-only pass the changed flag is never set, though the downgrade flag
            // still can be.
            if (!supplementOnly && changed)
            {
                product.setProductHasChanged(true);
            }
        }

        void writeUpdateMarker()
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            const std::string marker = pathManager().getUpdateMarkerFilePath();
            try
            {
                // The marker holds the current working directory. When that is "/", the marker is
                // written empty and given to the update scheduler user with mode 0640.
                const std::string content = fileSystem->currentWorkingDirectory();
                if (content == "/")
                {
                    fileSystem->writeFile(marker, "");
                    auto* permissions = Common::FileSystem::filePermissions();
                    permissions->chown(marker, tarvex::updateSchedulerUser, tarvex::group);
                    permissions->chmod(marker, 0640);
                }
                else
                {
                    fileSystem->writeFile(marker, content);
                }
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                // A marker that cannot be written is only logged, and the pass goes on without it.
                LOGWARN(logger(), "Failed to create update marker file due to error: " << exception.what_with_location());
            }
        }

        void removeUpdateMarker()
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            const std::string marker = pathManager().getUpdateMarkerFilePath();
            try
            {
                if (fileSystem->isFile(marker))
                {
                    fileSystem->removeFile(marker);
                }
                else
                {
                    // A marker that is already gone draws only a warning, not a failure.
                    LOGWARN(logger(), "Marker file removed before update finished");
                }
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                LOGWARN(logger(), "Failed to remove marker file with error: " << exception.what_with_location());
            }
        }

        void writeReinstallMarker(const std::string& marker)
        {
            try
            {
                // A failed write is logged and ignored, because it happens after the pass has
                // installed everything.
                Common::FileSystem::fileSystem()->writeFile(marker, "");
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                LOGWARN(logger(), "Failed to write reinstall marker file with error: " << exception.what_with_location());
            }
        }

        void prepareDowngrade(ProductUninstaller& uninstaller, DownloadedProduct& product, const std::string& script)
        {
            LOGDEBUG(logger(), "Preparing " << product.getLine() << " for downgrade");
            uninstaller.prepareProductForDowngrade(script);
            LOGINFO(logger(), "Prepared " << product.getLine() << " for downgrade");
            // Preparation alone does not reinstall. The force flag is what makes willBeInstalled
            // select the product.
            product.setForceProductReinstall(true);
        }

        // True when the base component is downgraded: then every product is reinstalled.
        bool prepareDowngrades(std::vector<DownloadedProduct>& products)
        {
            ProductUninstaller uninstaller;
            for (auto& product : products)
            {
                // The base is checked first and returns early. Its downgrade forces every product
                // to reinstall, and no plugin then gets its own downgrade preparation.
                if (isBase(product) && product.productWillBeDowngraded() && !product.productIsBeingUninstalled())
                {
                    prepareDowngrade(uninstaller, product, pathManager().getBaseUninstallScriptPath());
                    for (auto& other : products)
                    {
                        other.setForceProductReinstall(true);
                    }
                    return true;
                }
            }
            for (auto& product : products)
            {
                if (!isBase(product) && product.productWillBeDowngraded() && !product.productIsBeingUninstalled())
                {
                    // Each plugin uses its own script, <line>.sh, in the installed products
                    // directory.
                    prepareDowngrade(
                        uninstaller,
                        product,
                        Common::FileSystem::join(pathManager().getInstalledProductsDirectory(), product.getLine() + ".sh"));
                }
            }
            return false;
        }

        void copyUpdateConfigOnFreshInstall()
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            try
            {
                // The relative path reads update_config.json from the working directory. The copy
                // is written atomically through the temp path, owned by the update scheduler user,
                // with mode 0640.
                if (fileSystem->isFile("update_config.json"))
                {
                    Common::FileSystem::createAtomicFileWithPermissions(
                        Common::FileSystem::FileContent(fileSystem->readFile("update_config.json")),
                        pathManager().getUpdateConfigDestinationPath(),
                        pathManager().getTempPath(),
                        tarvex::updateSchedulerUser,
                        tarvex::group,
                        0640);
                }
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                LOGWARN(
                    logger(),
                    "Failed to copy update config generated by bryndle into standard location with error: "
                        << exception.what_with_location());
            }
        }

        // Runs one step of one product. Whatever the step throws fails that product alone, so
        // that the pass goes on: the service is started again and the update marker removed.
        template<typename Step>
        void guarded(DownloadedProduct& product, Step step)
        {
            std::string failure;
            try
            {
                // Returning here skips the error record: only a throw reaches setError.
                step();
                return;
            }
            catch (const std::exception& exception)
            {
                failure = exception.what();
            }
            catch (...)
            {
                failure = "unknown error";
            }
            LOGERROR(logger(), "Product " << product.getLine() << " failed: " << failure);
            // Records the failure on the product as INSTALLFAILED, which hasError then shows to
            // the caller.
            product.setError(RepositoryError{ failure, "", Common::DownloadReport::INSTALLFAILED });
        }

        // How far the pass got with the product service, so that a pass cut short by an
        // exception still starts a service it stopped.
        struct InstallOutcome
        {
            // Set as soon as the base is reached, before its install runs, so any stop that
            // happened is followed by a start.
            bool baseHandled = false;
            // Set once a restart has been attempted, so endInterruptedPass does not start the
            // service a second time.
            bool serviceRestarted = false;
        };

        // Verifies when not verified yet, stops the service before an installed base, and runs
        // the product's installer.
        void installProduct(
            DownloadedProduct& product,
            bool verified,
            bool productInstalled,
            const Common::Policy::UpdateSettings& settings,
            InstallOutcome& outcome)
        {
            // Products verified in the signature check are skipped. A product reaching install
            // only through the uninstall or downgrade steps is verified here first.
            if (!verified)
            {
                // Every installer runs as root: none runs from a folder not verified here.
                product.verify();
                // A failure recorded by verify stops this product before any installer runs.
                if (product.hasError())
                {
                    return;
                }
            }

            bool freshInstall = false;
            if (isBase(product))
            {
                // Handled from here on, so that the service is started again whatever follows.
                outcome.baseHandled = true;
                if (productInstalled)
                {
                    LOGDEBUG(logger(), "Triggering stopProduct");
                    ZylDownloaderUtils::stopProduct();
                }
                else
                {
                    LOGDEBUG(logger(), "This is a fresh install so not triggering product stop before installing component");
                    freshInstall = true;
                }
            }

            product.install(settings.installArguments);
            if (freshInstall)
            {
                // The update config is copied only after a fresh base install.
                copyUpdateConfigOnFreshInstall();
            }
        }

        void installProducts(
            std::vector<DownloadedProduct>& products,
            const std::set<std::string>& verifiedLines,
            const Common::Policy::UpdateSettings& settings,
            InstallOutcome& outcome)
        {
            // Checked once before the loop, so installing the base cannot change which branch
            // later products take.
            const bool productInstalled = Common::FileSystem::fileSystem()->isFile(
                Common::FileSystem::join(pathManager().getInstallPath(), ".tarvex"));
            bool baseFailed = false;
            for (auto& product : products)
            {
                if (!willBeInstalled(product))
                {
                    LOGINFO(logger(), "Downloaded Product line: '" << product.getLine() << "' is up to date.");
                    continue;
                }
                // Once the base fails, every later product due to install is failed instead.
                // Products ordered before the base were already installed.
                if (baseFailed)
                {
                    // Not installed: neither upgraded nor delivering its features.
                    product.setError(RepositoryError{ "Product " + product.getLine() +
                                                          " was not installed because the base installation failed",
                                                      "",
                                                      Common::DownloadReport::INSTALLFAILED });
                    continue;
                }
                const bool verified = verifiedLines.count(product.getLine()) != 0;
                // Each install is guarded, so a throw fails only that product. The outcome is
                // passed by reference and keeps what the step reached.
                guarded(product, [&] { installProduct(product, verified, productInstalled, settings, outcome); });
                if (isBase(product) && product.hasError())
                {
                    LOGERROR(logger(), "Base installation failed, not installing any plugins");
                    baseFailed = true;
                }
            }
        }

        // Restarts the product service; false when it does not run afterwards.
        bool restartService()
        {
            LOGDEBUG(logger(), "Triggering startProduct");
            if (ZylDownloaderUtils::startProduct() == 0)
            {
                // A nonzero start result skips the checks and reports failure at once.
                for (int check = 0; check < serviceChecksAfterStart; ++check)
                {
                    if (ZylDownloaderUtils::isProductRunning())
                    {
                        LOGINFO(logger(), "Successfully started product");
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                }
            }
            LOGERROR(logger(), "Failed to start product after update");
            return false;
        }

        void setErrorOnLine(std::vector<DownloadedProduct>& products, const std::string& line)
        {
            for (auto& product : products)
            {
                // Every product sharing the line is failed, not only the first.
                if (product.getLine() == line)
                {
                    product.setError(RepositoryError{ "Product " + line + " failed to install", "",
                                                      Common::DownloadReport::INSTALLFAILED });
                }
            }
        }

        // A tracker that cannot be removed (an installer left a folder there) is no reason to
        // fail the update: the next pass would meet it again before any installer.
        void removeTrackerFile()
        {
            try
            {
                Common::FileSystem::fileSystem()->removeFile(pathManager().getTrackerFilePath(), true);
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                LOGWARN(logger(), "Failed to remove tracker file with error: " << exception.what_with_location());
            }
        }

        // Restarts the service when the base was handled, failing every installed product when
        // it does not run afterwards; then fails the products whose updated component does not
        // run.
        void restartServiceAndCheckComponents(std::vector<DownloadedProduct>& products, InstallOutcome& outcome)
        {
            bool serviceRunning = true;
            // If the base was not handled, the service was never stopped, so it counts as running.
            if (outcome.baseHandled)
            {
                // Restarted whenever the base was handled: a failed stop leaves the old service
                // running over the new files.
                serviceRunning = restartService();
                outcome.serviceRestarted = true;
                if (!serviceRunning)
                {
                    // A service that will not start fails every product not being uninstalled,
                    // whatever its own install did.
                    for (auto& product : products)
                    {
                        if (!product.productIsBeingUninstalled())
                        {
                            product.setError(RepositoryError{ "Failed to start product after update", "",
                                                              Common::DownloadReport::INSTALLFAILED });
                        }
                    }
                }
            }
            // Component checks are skipped when the service did not start, since every product is
            // already failed then.
            if (serviceRunning)
            {
                for (const auto& line : ZylDownloaderUtils::checkUpdatedComponentsAreRunning())
                {
                    setErrorOnLine(products, line);
                }
            }
        }

        // For a pass cut short by an exception once the update marker may exist: a service the
        // pass stopped is started again and the marker removed. The outcome is not recorded, so
        // the next run installs the release again.
        void endInterruptedPass(bool updating, const InstallOutcome& outcome)
        {
            // Starts the service only when this pass stopped it and no restart was attempted yet.
            // A throwing start is logged, so the original exception is the one rethrown.
            if (outcome.baseHandled && !outcome.serviceRestarted)
            {
                try
                {
                    restartService();
                }
                catch (const std::exception& exception)
                {
                    LOGERROR(logger(), "Failed to start product with error: " << exception.what());
                }
            }
            if (updating)
            {
                try
                {
                    // A failure to remove the marker is logged, so it cannot replace the exception
                    // being rethrown.
                    Common::FileSystem::fileSystem()->removeFile(pathManager().getUpdateMarkerFilePath(), true);
                }
                catch (const Common::FileSystem::IFileSystemException& exception)
                {
                    LOGWARN(logger(), "Failed to remove marker file with error: " << exception.what_with_location());
                }
            }
        }
    } // namespace

    DownloadReport processRepositoryAndGenerateReport(
        bool success,
        zyldownloaderdata::IRepositoryPtr repository,
        zyldownloaderdata::TimeTracker& timeTracker,
        const Common::Policy::UpdateSettings& settings,
        const DownloadReport& previousReport,
        bool forceReinstallAllProducts,
        bool supplementOnly)
    {
        // A failed download or a missing repository is reported through failureReport without
        // touching installed products.
        if (!success || !repository)
        {
            return failureReport(repository.get(), timeTracker, previousReport);
        }

        std::vector<DownloadedProduct> products = repository->getProducts();
        const std::string sourceURL = repository->getSourceURL();
        // An empty product list is also a failure. failureReport turns a SUCCESS status into
        // DOWNLOADFAILED.
        if (products.empty())
        {
            return failureReport(repository.get(), timeTracker, previousReport);
        }

        bool forceAll = forceReinstallAllProducts;
        // A supplement-only pass never starts a scheduled force reinstall.
        const bool forceTriggered = !supplementOnly && ZylDownloaderUtils::checkIfWeShouldForceUpdates(settings);
        std::string reinstallMarker;
        if (forceTriggered)
        {
            LOGINFO(logger(), "Triggering a force reinstall");
            // Which reinstall marker is written at the end depends on whether the endpoint is
            // paused.
            reinstallMarker = ZylDownloaderUtils::isEndpointPaused(settings)
                                  ? pathManager().getForcedPausedUpdateMarkerFilePath()
                                  : pathManager().getForcedUpdateMarkerFilePath();
            forceAll = true;
        }

        for (auto& product : products)
        {
            // Versions are compared for every product before any force flag is set.
            checkVersion(product, supplementOnly);
        }
        for (auto& product : products)
        {
            // A single product can also be forced from the previous report. forceAll marks every
            // product.
            const bool thisProduct = forceInstallOfProduct(product, previousReport);
            if (forceAll || thisProduct)
            {
                LOGDEBUG(
                    logger(),
                    "Mark product to be reinstalled. Reason: AllProducts: " << forceAll << ", This Product: " << thisProduct
                                                                          << ". Product = " << product.getLine());
                product.setForceProductReinstall(true);
            }
        }

        // A base downgrade reinstalls every product, so every product is then verified.
        bool baseWillBeDowngraded = false;
        for (const auto& product : products)
        {
            baseWillBeDowngraded = baseWillBeDowngraded || (isBase(product) && product.productWillBeDowngraded());
        }
        LOGDEBUG(logger(), "Checking signature.");
        std::set<std::string> verifiedLines;
        for (auto& product : products)
        {
            // Covers every product that may install, including downgrades that prepareDowngrades
            // will force. With a base downgrade it covers all of them.
            if (baseWillBeDowngraded || product.productHasChanged() || product.forceProductReinstall() ||
                product.productWillBeDowngraded())
            {
                guarded(product, [&product] { product.verify(); });
                // The line is recorded even when verification failed. The hasError check below
                // then ends the pass.
                verifiedLines.insert(product.getLine());
            }
        }
        // The pass counts as updating when any product was selected for verification. Only then is
        // the update marker written and removed.
        const bool updating = !verifiedLines.empty();
        for (const auto& product : products)
        {
            if (product.hasError())
            {
                LOGWARN(logger(), "Verification of the downloaded products failed.");
                // Any verification failure ends the pass before the marker, any uninstall or any
                // installer, leaving installed products untouched.
                return DownloadReportBuilder::Report(sourceURL, products, *repository, timeTracker, false, false, false);
            }
        }

        InstallOutcome outcome;
        try
        {
            if (updating)
            {
                writeUpdateMarker();
            }

            ProductUninstaller uninstaller;
            // Products being removed are appended, so the later steps and the report include them.
            for (auto& removed : uninstaller.removeProductsNotDownloaded(products, *repository))
            {
                products.push_back(std::move(removed));
            }

            const bool baseDowngraded = prepareDowngrades(products);

            // The tracker is cleared before the installers and again after them. The
            // watchdog-inhibit variable set next is placed in this process's environment ahead of
            // the installers.
            removeTrackerFile();
            ::setenv("TARVEX_INHIBIT_WATCHDOG_RESTART", "true", 1);

            installProducts(products, verifiedLines, settings, outcome);
            restartServiceAndCheckComponents(products, outcome);

            removeTrackerFile();
            // The finish time is taken after the restart and the component checks.
            timeTracker.setFinishTime(Common::UtilityImpl::TimeUtils::getCurrTime());

            if (updating)
            {
                removeUpdateMarker();
            }
            if (forceTriggered)
            {
                // Written only when the schedule check forced this pass and the pass reached this
                // point.
                writeReinstallMarker(reinstallMarker);
            }
            if (!supplementOnly)
            {
                zyldownloaderdata::InstalledFeaturesUpdate().writeSuccessfullyInstalledFeatures(products, settings.features);
            }

            // Every product is dealt with: installed, up to date, or failed with this report.
            repository->recordInstallOutcome(products);
            LOGDEBUG(logger(), "Triggering purge");
            repository->purge();
            // The last two flags pass on whether this was supplement-only and whether a base
            // downgrade forced all products.
            return DownloadReportBuilder::Report(sourceURL, products, *repository, timeTracker, true, supplementOnly, baseDowngraded);
        }
        catch (...)
        {
            // Any throw between the marker write and the report ends here. recordInstallOutcome
            // has not run by then, and the exception is rethrown.
            endInterruptedPass(updating, outcome);
            throw;
        }
    }
} // namespace ZylDownloader
