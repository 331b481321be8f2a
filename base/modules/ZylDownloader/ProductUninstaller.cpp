/*
 * Finds installed plugins by listing the uninstall scripts in the installed-products directory and
 * takes each plugin's line from the script's file name. Every line missing from the downloaded
 * products is queued for removal. removeProducts runs each queued script and records a failure on
 * the product. When a script succeeds, it deletes the product's distributed folder, but only after
 * checking that the folder lies strictly inside the local distribution directory.
 * prepareProductForDowngrade stands apart: it only runs an uninstall script with downgrade
 * arguments and reports whether it exited with 0.
 */
#include "ZylDownloader/ProductUninstaller.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Process/IProcessException.h"
#include "Common/Process/ProcessFactory.h"
#include "ZylDownloader/common/ZylDownloaderLogger.h"

#include <filesystem>
#include <stdexcept>

namespace ZylDownloader
{
    namespace
    {
        using zyldownloaderdata::DownloadedProduct;
        using zyldownloaderdata::ProductMetadata;
        using zyldownloaderdata::RepositoryError;

        std::vector<std::string> listInstalledProductFiles()
        {
            const std::string directory =
                Common::ApplicationConfiguration::applicationPathManager().getInstalledProductsDirectory();
            auto* fileSystem = Common::FileSystem::fileSystem();
            // A missing directory gives no entries rather than an error, so a machine with nothing
            // installed has nothing to uninstall.
            if (!fileSystem->isDirectory(directory))
            {
                return {};
            }
            return fileSystem->listFiles(directory);
        }

        std::string lineOfScript(const std::string& scriptPath)
        {
            const std::string name = Common::FileSystem::basename(scriptPath);
            // Cuts the name at the first ".sh": "abc.sh" gives "abc" and so does "abc.sh.old". A
            // name without ".sh" is kept whole, and ".sh" alone gives the empty line that the
            // caller skips.
            return name.substr(0, name.find(".sh"));
        }

        std::string joinedLines(const std::vector<DownloadedProduct>& products)
        {
            std::string text;
            for (const auto& product : products)
            {
                // Comma-separated, with no separator before the first line; used only for logging.
                text += (text.empty() ? "" : ", ") + product.getLine();
            }
            return text;
        }

        bool isDownloaded(const std::string& line, const std::vector<DownloadedProduct>& products)
        {
            for (const auto& product : products)
            {
                // Exact, case-sensitive comparison of lines.
                if (product.getLine() == line)
                {
                    return true;
                }
            }
            return false;
        }

        // True when path, once normalised, lies strictly below directory: a plain substring
        // test would accept the directory itself, its parent through "..", or a sibling
        // sharing its name as a prefix.
        bool isStrictlyInside(const std::string& path, const std::string& directory)
        {
            namespace fs = std::filesystem;
            const fs::path normalPath = fs::path(path).lexically_normal();
            const fs::path normalDirectory = fs::path(directory).lexically_normal();
            // Walks both normalised paths element by element: each element of the directory must
            // equal the path's element at the same position.
            auto pathPart = normalPath.begin();
            for (const auto& directoryPart : normalDirectory)
            {
                if (directoryPart.empty())
                {
                    continue; // the empty last element of a directory written with a final '/'
                }
                if (pathPart == normalPath.end() || *pathPart != directoryPart)
                {
                    return false;
                }
                ++pathPart;
            }
            // Once the directory's elements are used up, only a remaining non-empty element makes
            // the path strictly inside. With directory "/d/dist/", "/d/dist/abc" gives true, while
            // "/d/dist" and "/d/dist/" give false. "/d/dist/../x" normalises to "/d/x" and fails
            // at "x" against "dist", and "/d/distx/a" fails at "distx".
            for (; pathPart != normalPath.end(); ++pathPart)
            {
                if (!pathPart->empty())
                {
                    return true;
                }
            }
            return false;
        }

        void removeDistributedCopy(const DownloadedProduct& product)
        {
            const std::string& path = product.distributePath();
            LOGSUPPORT(getZylDownloaderLogger(), "Mark product uninstalled by removing distributed path: " << path);
            try
            {
                const std::string distribution =
                    Common::ApplicationConfiguration::applicationPathManager().getLocalDistributionDirectory();
                // With an empty distribution directory the containment check is skipped. A path
                // outside it throws std::logic_error, which the file-system catch below does not
                // take, so the error leaves removeProducts and the caller receives no list.
                if (!distribution.empty() && !isStrictlyInside(path, distribution))
                {
                    throw std::logic_error(
                        "Received a path to remove that is not a local distribution repository sub directory: " + path);
                }
                auto* fileSystem = Common::FileSystem::fileSystem();
                // Only a directory is removed; a missing path or a plain file is left as it is
                // without any message.
                if (fileSystem->isDirectory(path))
                {
                    fileSystem->removeFileOrDirectory(path);
                }
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                // File-system failures are only logged, so the product still counts as
                // uninstalled.
                LOGWARN(getZylDownloaderLogger(), "Failed to remove path. Reason: " << exception.what_with_location());
            }
        }
    } // namespace

    std::vector<DownloadedProduct> ProductUninstaller::removeProductsNotDownloaded(
        const std::vector<DownloadedProduct>& downloadedProducts,
        zyldownloaderdata::IRepository& repository)
    {
        const auto& logger = getZylDownloaderLogger();
        // Keyed by script path, so each script is queued at most once.
        RemovalSet removalSet;
        for (const auto& scriptPath : listInstalledProductFiles())
        {
            const std::string line = lineOfScript(scriptPath);
            if (isDownloaded(line, downloadedProducts))
            {
                continue;
            }
            if (line.empty() || line == "." || line == "..")
            {
                LOGWARN(logger, "Ignoring installed product entry without a usable product line: " << scriptPath);
                continue;
            }
            LOGWARN(logger, "Uninstalling plugin " << line << " since it was removed from warehouse");
            // Logged once for each removed plugin, so the full downloaded list repeats once per
            // removal.
            LOGINFO(logger, "Downloaded products: " << joinedLines(downloadedProducts));

            // The product is built from its line alone; the repository maps that line to the
            // folder which removeDistributedCopy later deletes.
            ProductMetadata metadata;
            metadata.setLine(line);
            DownloadedProduct product(metadata);
            product.setDistributePath(repository.getProductDistributionPath(product));
            removalSet.emplace(scriptPath, product);
        }
        return removeProducts(removalSet);
    }

    std::vector<DownloadedProduct> ProductUninstaller::removeProducts(RemovalSet removalSet)
    {
        const auto& logger = getZylDownloaderLogger();
        std::vector<DownloadedProduct> uninstalled;
        // Bound by reference so the loop can mark and set errors on the products in the set, which
        // this method owns because it was taken by value.
        for (auto& [scriptPath, product] : removalSet)
        {
            std::string errorText;
            try
            {
                auto process = Common::Process::createProcess();
                // Set before the script runs, so the product is marked as being uninstalled
                // whether the script succeeds or fails; only a process exception from
                // createProcess comes before it.
                product.setProductIsBeingUninstalled(true);
                process->exec(scriptPath, {});
                LOGSUPPORT(logger, process->output());
                const int exitCode = process->exitCode();
                if (exitCode != 0)
                {
                    // A non-zero exit code, like a process exception, becomes an UNINSTALLFAILED
                    // error and keeps the distributed folder.
                    errorText = "Failed to uninstall product '" + scriptPath + "', code '" + std::to_string(exitCode) +
                                "' with error, Process did not complete successfully";
                }
            }
            catch (const Common::Process::IProcessException& exception)
            {
                errorText = "Failed to uninstall product '" + scriptPath + "' with error, " + exception.what_with_location();
            }

            if (!errorText.empty())
            {
                product.setError(RepositoryError{ errorText, "", Common::DownloadReport::UNINSTALLFAILED });
                LOGERROR(logger, errorText);
            }
            else
            {
                removeDistributedCopy(product);
            }
            // Every product in the set is returned, failed or not, in script-path order.
            uninstalled.push_back(product);
        }
        return uninstalled;
    }

    bool ProductUninstaller::prepareProductForDowngrade(const std::string& uninstallScriptPath)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // Both checks happen before any process is created.
        if (!fileSystem->isFile(uninstallScriptPath) || !fileSystem->isExecutable(uninstallScriptPath))
        {
            return false;
        }
        const auto& logger = getZylDownloaderLogger();
        try
        {
            auto process = Common::Process::createProcess();
            LOGDEBUG(logger, "Executing " << uninstallScriptPath << " with --downgrade and --force");
            process->exec(uninstallScriptPath, { "--downgrade", "--force" });
            LOGSUPPORT(logger, process->output());
            const int exitCode = process->exitCode();
            // Only exit code 0 counts; any other code, or a process exception, is logged and gives
            // false.
            if (exitCode == 0)
            {
                return true;
            }
            LOGERROR(
                logger,
                "Failed to prepare product for downgrade, running '" << uninstallScriptPath << "', code '" << exitCode
                                                                     << "' with error, Process did not complete successfully.");
        }
        catch (const Common::Process::IProcessException& exception)
        {
            LOGERROR(
                logger,
                "Failed to prepare product for downgrade, running '" << uninstallScriptPath << "' with error, "
                                                                     << exception.what_with_location());
        }
        return false;
    }
} // namespace ZylDownloader
