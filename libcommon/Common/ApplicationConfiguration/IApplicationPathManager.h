#pragma once

#include <string>

namespace Common::ApplicationConfiguration
{
    // Every installation path. Each getter derives its path from the installation root,
    // which is read anew at every call (see getInstallPath), so tests point the whole
    // installation at a temporary directory by setting TARVEX_INSTALL. The README's path
    // table lists each getter with its place under the root and who reads or writes it.
    class IApplicationPathManager
    {
    public:
        virtual ~IApplicationPathManager() = default;

        // The environment variable TARVEX_INSTALL when set and not empty, else "/opt/tarvex".
        virtual std::string getInstallPath() const = 0;

        // General
        // Temporary directory of the atomic writes (same file system as the files they replace).
        virtual std::string getTempPath() const = 0;
        // Directory of the programs' log4cplus log files.
        virtual std::string getBaseLogDirectory() const = 0;
        // The sync library's shared rolling log file.
        virtual std::string getSyncLogFilePath() const = 0;

        // Downloader
        // Lock file held for a whole downloader run.
        virtual std::string getZylDownloaderLockFilePath() const = 0;
        // Present: the run updates supplements only.
        virtual std::string getSupplementOnlyMarkerFilePath() const = 0;
        // Exists while products are being changed.
        virtual std::string getUpdateMarkerFilePath() const = 0;
        // Written after a forced update of a normal endpoint.
        virtual std::string getForcedUpdateMarkerFilePath() const = 0;
        // Written after a forced update of a paused endpoint.
        virtual std::string getForcedPausedUpdateMarkerFilePath() const = 0;
        // Components updated by the product installers ("component,line" lines).
        virtual std::string getTrackerFilePath() const = 0;
        // The product's watchdog control program.
        virtual std::string getWatchdogControlProgramPath() const = 0;
        // Installed-features file.
        virtual std::string getFeaturesJsonPath() const = 0;
        // Root certificates (".crt") trusted for repository files and product manifests.
        virtual std::string getUpdateCertificatesPath() const = 0;
        // Default CA file for update caches.
        virtual std::string getUpdateCacheCertificateFilePath() const = 0;
        // Saved proxy file.
        virtual std::string getSavedProxyFilePath() const = 0;
        // Current proxy file (the connection method last used).
        virtual std::string getCurrentProxyFilePath() const = 0;
        // Local override settings (URLS, CDN_URL, SUITES, GROUPS).
        virtual std::string getZylDownloaderOverrideSettingsFilePath() const = 0;
        // Installed copy of the update configuration.
        virtual std::string getUpdateConfigDestinationPath() const = 0;
        // The base product's uninstall script.
        virtual std::string getBaseUninstallScriptPath() const = 0;
        // One uninstall script per installed plugin ("<line>.sh").
        virtual std::string getInstalledProductsDirectory() const = 0;
        // Repository cache (suite and supplement files, packages).
        virtual std::string getLocalRepositoryCacheDirectory() const = 0;
        // Distribution directory, one folder per product line.
        virtual std::string getLocalDistributionDirectory() const = 0;
        // Repository config saved by the previous run.
        virtual std::string getVesk3ConfigFilePath() const = 0;
        // Present: ask the Kov service anew.
        virtual std::string getKovRefreshMarkerFilePath() const = 0;
        // Times of the last accepted Kov answer and refresh.
        virtual std::string getCachedKovDataFilePath() const = 0;

        // Platform
        // Host name to report instead of the system's.
        virtual std::string getHostnameOverrideFilePath() const = 0;
        // Host identifier.
        virtual std::string getHostIdentifierFilePath() const = 0;

        // Installer
        // Management configuration (PXRConfig).
        virtual std::string getPxrConfigFilePath() const = 0;
        // Management policy configuration (PXRPolicyConfig).
        virtual std::string getPxrPolicyConfigFilePath() const = 0;
        // Policy options of an earlier installation.
        virtual std::string getPxrPolicyOptionsFilePath() const = 0;
        // Root configuration file.
        virtual std::string getRootConfigFilePath() const = 0;
        // Default CA for the management connection.
        virtual std::string getPxrCertificateFilePath() const = 0;
        // One file per policy chunk.
        virtual std::string getPxrV3PolicyDirPath() const = 0;
        // Configuration of an existing registration.
        virtual std::string getPxrConfigurationDirectory() const = 0;
        // Present: PXR_CA may override the management CA.
        virtual std::string getPxrCaOverrideMarkerFilePath() const = 0;
        // Data-forwarding queue.
        virtual std::string getJvxQueuePath() const = 0;

        // Per product line: the line is a single path component (no "/", not "." or "..");
        // anything else throws std::invalid_argument.

        // VERSION ini of an installed product line (key PRODUCT_VERSION).
        virtual std::string getVersionIniFileForComponent(const std::string& line) const = 0;
        // Output of the line's last installer run.
        virtual std::string getProductInstallLogFilePath(const std::string& line) const = 0;
        // Output of the line's last failed installer run.
        virtual std::string getProductInstallFailedLogFilePath(const std::string& line) const = 0;

        // A file name, not a path: the previous update configuration lies beside the current one.
        virtual std::string getPreviousUpdateConfigFileName() const = 0;
    };

    // The process-wide path manager.
    const IApplicationPathManager& applicationPathManager();
} // namespace Common::ApplicationConfiguration
