#pragma once

#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"
#include "ZylDownloader/zyldownloaderdata/IRepository.h"

#include <map>
#include <string>
#include <vector>

namespace ZylDownloader
{
    // Removes installed plugins that the repository no longer offers, and prepares products
    // for a downgrade. An installed plugin is known by its uninstall script "<line>.sh" in the
    // installed-products directory; uninstalling runs that script without arguments and then
    // deletes the line's folder below the distribution directory.
    class ProductUninstaller
    {
    public:
        // Script path -> product built from its line alone; walked in script-path order.
        using RemovalSet = std::map<std::string, zyldownloaderdata::DownloadedProduct>;

        // Uninstalls every installed plugin whose line is not among the downloaded products.
        // Returns them marked as being uninstalled; a failed script leaves an UNINSTALLFAILED
        // error and the distributed folder in place. Entries whose line is "", "." or ".."
        // are skipped: their folder would be the distribution directory or its parent.
        std::vector<zyldownloaderdata::DownloadedProduct> removeProductsNotDownloaded(
            const std::vector<zyldownloaderdata::DownloadedProduct>& downloadedProducts,
            zyldownloaderdata::IRepository& repository);

        // Runs each script and removes each product's distributed folder. Throws
        // std::logic_error when a folder does not lie strictly inside the distribution
        // directory.
        std::vector<zyldownloaderdata::DownloadedProduct> removeProducts(RemovalSet removalSet);

        // Runs the uninstall script with "--downgrade" "--force"; true when it exited with 0.
        // False without running anything when the script is missing or not executable.
        bool prepareProductForDowngrade(const std::string& uninstallScriptPath);
    };
} // namespace ZylDownloader
