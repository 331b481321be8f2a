/*
 * Turns the install pass's per-product results into the persisted installed-features list.
 * Features of every product whose error status is not SUCCESS are withheld, and the rest of the
 * requested list is written through UpdateUtilities. A write failure ends in a log entry only.
 */
#include "ZylDownloader/zyldownloaderdata/InstalledFeaturesUpdate.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/UpdateUtilities/InstalledFeatures.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"

#include <nlohmann/json.hpp>

#include <set>

namespace ZylDownloader::zyldownloaderdata
{
    void InstalledFeaturesUpdate::writeSuccessfullyInstalledFeatures(
        const std::vector<DownloadedProduct>& products,
        std::vector<std::string> requestedFeatures)
    {
        // A set, so a feature provided by several failed products is held once.
        std::set<std::string> failedFeatures;
        for (const auto& product : products)
        {
            // Example: A (SUCCESS, features CORE) and B (failed, features AV, CORE) give
            // failedFeatures {AV, CORE}. A request of CORE, AV, MDR then records only MDR, because
            // a feature shared with a failed product is withheld.
            if (product.getError().status != Common::DownloadReport::SUCCESS)
            {
                const auto& features = product.getProductMetadata().getFeatures();
                failedFeatures.insert(features.begin(), features.end());
            }
        }

        std::vector<std::string> delivered;
        for (auto& feature : requestedFeatures)
        {
            if (failedFeatures.count(feature) == 0)
            {
                // requestedFeatures is the function's own by-value parameter, so its strings can
                // be moved out.
                delivered.push_back(std::move(feature));
            }
        }

        // Only JSON and file-system exceptions are caught here; any other exception reaches the
        // caller.
        try
        {
            UpdateUtilities::writeInstalledFeaturesJsonFile(delivered);
        }
        catch (const nlohmann::json::exception& exception)
        {
            LOGERROR(
                getZylDownloaderDataLogger(),
                "The installed features list could not be serialised for persisting to disk: " << exception.what());
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(
                getZylDownloaderDataLogger(),
                "There was a problem writing the installed features list: " << exception.what_with_location());
        }
    }
} // namespace ZylDownloader::zyldownloaderdata
