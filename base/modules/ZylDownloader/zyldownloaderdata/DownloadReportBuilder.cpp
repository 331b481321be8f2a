/*
 * Builds the download report of an update run from the repository, the downloaded products and the
 * subscriptions. Each Report overload fills in the times, source, status and description. The
 * overloads that take a repository get the error through pickError, then let
 * combineProductsAndSubscriptions turn products and subscriptions into product entries. Those
 * entries' statuses depend on the overall status, so the status must be settled before the entries
 * are built. Installed versions come from each line's VERSION ini through getInstalledVersion,
 * which yields "" instead of throwing.
 */
#include "ZylDownloader/zyldownloaderdata/DownloadReportBuilder.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/UtilityImpl/IniFileValue.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/TimeUtils.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"

#include <unordered_map>

namespace ZylDownloader::zyldownloaderdata
{
    namespace
    {
        using Common::DownloadReport::DownloadReport;
        using Common::DownloadReport::ProductReport;
        using Common::DownloadReport::RepositoryStatus;

        void setTimes(DownloadReport& report, const TimeTracker& timeTracker)
        {
            report.startTime = timeTracker.getStartTime();
            report.finishTime = timeTracker.getFinishTime();
        }

        // The repository's error, else its update-service error, else success.
        void pickError(DownloadReport& report, const IRepository& repository)
        {
            // A repository error takes precedence over an update-service error; only when neither
            // is set does the report become SUCCESS with an empty description.
            if (repository.hasError() || repository.hasKovError())
            {
                const RepositoryError error = repository.hasError() ? repository.getError() : repository.getKovError();
                report.description = error.Description;
                report.status = error.status;
                report.zylError = error.LibError;
                return;
            }
            report.status = Common::DownloadReport::SUCCESS;
            report.description.clear();
        }

        ProductReport::ProductStatus productStatus(const DownloadedProduct& product, RepositoryStatus overallStatus)
        {
            // A failed download or a missing package source marks every product SyncFailed,
            // whatever the product's own error or flags.
            if (overallStatus == Common::DownloadReport::DOWNLOADFAILED ||
                overallStatus == Common::DownloadReport::PACKAGESOURCEMISSING)
            {
                return ProductReport::SyncFailed;
            }
            // After that, the checks run in this order: the product's own error, the uninstall
            // flag, then a change or forced reinstall. E.g. an uninstalling product with an error
            // is UninstallFailed, and a changed product without an error is Upgraded.
            if (product.hasError())
            {
                return product.productIsBeingUninstalled() ? ProductReport::UninstallFailed : ProductReport::InstallFailed;
            }
            if (product.productIsBeingUninstalled())
            {
                return ProductReport::Uninstalled;
            }
            return product.productHasChanged() || product.forceProductReinstall() ? ProductReport::Upgraded
                                                                                  : ProductReport::UpToDate;
        }

        bool hasSubscription(const std::string& rigidName, const std::vector<SubscriptionInfo>& subscriptions)
        {
            for (const auto& subscription : subscriptions)
            {
                if (subscription.rigidName == rigidName)
                {
                    return true;
                }
            }
            return false;
        }

        // Returns a pointer into products, valid only while that vector is alive and unchanged;
        // the earliest product of the line wins.
        const DownloadedProduct* firstProductOfLine(const std::string& line, const std::vector<DownloadedProduct>& products)
        {
            for (const auto& product : products)
            {
                if (product.getLine() == line)
                {
                    return &product;
                }
            }
            return nullptr;
        }

        std::string describe(const ProductReport& entry)
        {
            return entry.rigidName + " " + entry.statusToString() + " err: " + entry.errorDescription;
        }
    } // namespace

    std::string DownloadReportBuilder::getInstalledVersion(const std::string& line)
    {
        // Any std::exception from locating or reading the ini, e.g. a missing file, gives "" so
        // the report can still be built.
        try
        {
            return Common::StringUtils::extractValueFromIniFile(
                Common::ApplicationConfiguration::applicationPathManager().getVersionIniFileForComponent(line),
                "PRODUCT_VERSION");
        }
        catch (const std::exception& exception)
        {
            LOGDEBUG(
                getZylDownloaderDataLogger(), "Unable to read version for \"" << line << "\" err: " << exception.what());
            return "";
        }
    }

    DownloadReport DownloadReportBuilder::Report(const std::string& errorDescription)
    {
        DownloadReport report;
        // A fresh tracker gets only a start time; the finish time is whatever a new TimeTracker
        // holds.
        TimeTracker timeTracker;
        timeTracker.setStartTime(Common::UtilityImpl::TimeUtils::getCurrTime());
        setTimes(report, timeTracker);
        report.description = errorDescription;
        report.status = Common::DownloadReport::UNSPECIFIED;
        return report;
    }

    DownloadReport DownloadReportBuilder::Report(const IRepository& repository, const TimeTracker& timeTracker)
    {
        DownloadReport report;
        setTimes(report, timeTracker);
        report.supplementOnly = false;
        // Must run before combineProductsAndSubscriptions, whose entries become SyncFailed when
        // this picks DOWNLOADFAILED or PACKAGESOURCEMISSING.
        pickError(report, repository);
        report.urlSource = repository.getSourceURL();
        report.products =
            combineProductsAndSubscriptions(repository.getProducts(), repository.listOfAllProducts(), report.status);
        return report;
    }

    DownloadReport DownloadReportBuilder::Report(
        const std::string& sourceURL,
        const std::vector<DownloadedProduct>& products,
        const IRepository& repository,
        const TimeTracker& timeTracker,
        bool processed,
        bool supplementOnly,
        bool baseDowngraded)
    {
        DownloadReport report;
        report.urlSource = sourceURL;
        report.supplementOnly = supplementOnly;
        report.baseDowngraded = baseDowngraded;
        pickError(report, repository);

        // An empty product list replaces any status pickError set, SUCCESS included, with
        // DOWNLOADFAILED.
        if (products.empty())
        {
            report.status = Common::DownloadReport::DOWNLOADFAILED;
        }
        // Product errors also override pickError's status. Uninstall failures keep the scan going,
        // but the first install failure sets INSTALLFAILED with its failure text and stops. E.g.
        // [A uninstall fails, B install fails] gives INSTALLFAILED with B's text.
        for (const auto& product : products)
        {
            if (!product.hasError())
            {
                continue;
            }
            if (product.productIsBeingUninstalled())
            {
                report.description = "Uninstall failed";
                report.status = Common::DownloadReport::UNINSTALLFAILED;
                continue;
            }
            report.description = product.getFailureText();
            report.status = Common::DownloadReport::INSTALLFAILED;
            break;
        }

        // Built with the final status, so a DOWNLOADFAILED or PACKAGESOURCEMISSING from pickError
        // still turns product entries SyncFailed unless a product failure replaced it.
        report.products = combineProductsAndSubscriptions(products, repository.listOfAllProducts(), report.status);
        // When the run was not processed, every entry's status is overwritten after combining,
        // including sub-product and subscription entries.
        if (!processed)
        {
            for (auto& entry : report.products)
            {
                entry.productStatus = ProductReport::VerifyFailed;
            }
        }
        setTimes(report, timeTracker);

        // Each installed product is taken by value so its installedVersion can be refreshed from
        // the ini before it is moved into the report.
        for (auto component : repository.listInstalledProducts())
        {
            component.installedVersion = getInstalledVersion(component.rigidName);
            report.warehouseComponents.push_back(std::move(component));
        }
        return report;
    }

    std::vector<ProductReport> DownloadReportBuilder::combineProductsAndSubscriptions(
        const std::vector<DownloadedProduct>& products,
        const std::vector<SubscriptionInfo>& subscriptions,
        RepositoryStatus overallStatus)
    {
        const auto& logger = getZylDownloaderDataLogger();
        // Indexed by line, since the metadata's line becomes rigidName; a later product of the
        // same line replaces an earlier one here.
        std::unordered_map<std::string, ProductReport> byRigidName;
        std::vector<ProductReport> combined;

        for (const auto& product : products)
        {
            const auto& metadata = product.getProductMetadata();
            ProductReport entry;
            entry.name = metadata.getName();
            entry.rigidName = metadata.getLine();
            entry.downloadedVersion = metadata.getVersion();
            entry.installedVersion = getInstalledVersion(entry.rigidName);
            entry.errorDescription = product.getError().Description;
            entry.productStatus = productStatus(product, overallStatus);
            LOGDEBUG(logger, "Product Report for product downloaded: " << describe(entry));
            byRigidName[entry.rigidName] = entry;

            // Removed products that no subscription names would otherwise be left out, so they go
            // first, in product order.
            if ((entry.productStatus == ProductReport::Uninstalled ||
                 entry.productStatus == ProductReport::UninstallFailed) &&
                !hasSubscription(entry.rigidName, subscriptions))
            {
                LOGDEBUG(
                    logger, "Adding information for uninstalled products directly to the combined list " << describe(entry));
                combined.push_back(entry);
            }
        }

        LOGDEBUG(logger, "Combine the products to merge into the subscriptions");
        for (const auto& subscription : subscriptions)
        {
            // A subscription that is itself a downloaded product reuses that product's entry, with
            // the subscription's version as downloadedVersion; its sub-products are not examined.
            if (const auto found = byRigidName.find(subscription.rigidName); found != byRigidName.end())
            {
                ProductReport entry = found->second;
                entry.downloadedVersion = subscription.version;
                LOGDEBUG(logger, "Product Report merged to subscription: " << describe(found->second));
                combined.push_back(entry);
                continue;
            }

            // Otherwise the subscription's entry starts as UpToDate with no error, and its
            // sub-products are folded into it.
            ProductReport entry;
            entry.rigidName = subscription.rigidName;
            entry.name = subscription.rigidName;
            entry.downloadedVersion = subscription.version;
            entry.installedVersion = getInstalledVersion(subscription.rigidName);
            entry.productStatus = ProductReport::UpToDate;
            for (const auto& subProduct : subscription.subProducts)
            {
                // A sub-product with no downloaded product contributes nothing.
                const auto found = byRigidName.find(subProduct.line);
                if (found == byRigidName.end())
                {
                    continue;
                }
                const DownloadedProduct* product = firstProductOfLine(subProduct.line, products);
                // A separate sub-entry is added, ahead of the subscription's own entry, only when
                // the first product of that line has the line text in its installer path.
                if (product != nullptr && product->getInstallerPath().find(subProduct.line) != std::string::npos)
                {
                    LOGDEBUG(logger, "Added subcomponent to report entry for :" << subProduct.line);
                    ProductReport subEntry;
                    subEntry.name = subProduct.line;
                    subEntry.rigidName = subProduct.line;
                    subEntry.downloadedVersion = subProduct.version;
                    subEntry.installedVersion = getInstalledVersion(subProduct.line);
                    subEntry.productStatus = found->second.productStatus;
                    subEntry.errorDescription = product->getError().Description;
                    combined.push_back(subEntry);
                }
                // Every sub-product that was found is folded in, with or without a sub-entry.
                // Errors are joined with ". " (e.g. "x" and "y" give "x. y"), and the numerically
                // highest ProductStatus wins, so the result depends on the enum's order.
                const ProductReport& folded = found->second;
                if (!folded.errorDescription.empty())
                {
                    entry.errorDescription += (entry.errorDescription.empty() ? "" : ". ") + folded.errorDescription;
                }
                if (folded.productStatus > entry.productStatus)
                {
                    entry.productStatus = folded.productStatus;
                }
            }
            LOGDEBUG(logger, "Product Report merged to subscription: " << describe(entry));
            combined.push_back(entry);
        }
        return combined;
    }
} // namespace ZylDownloader::zyldownloaderdata
