/*
 * Maps each installation path to a fixed relative path joined under the install root, which is
 * looked up afresh at every call. Every root-based getter calls underRoot, which calls
 * getInstallPath and then Common::FileSystem::join. The three per-line getters first pass the line
 * through checkedLine, so an invalid line throws std::invalid_argument before any path is built.
 * applicationPathManager hands out one function-local instance; the class holds no state, so
 * changing TARVEX_INSTALL later still moves every path it returns.
 */
#include "Common/ApplicationConfigurationImpl/ApplicationPathManager.h"

#include "Common/FileSystem/PathUtils.h"

#include <cstdlib>
#include <stdexcept>

namespace Common::ApplicationConfigurationImpl
{
    namespace
    {
        constexpr const char* installRootVariable = "TARVEX_INSTALL";
        constexpr const char* defaultInstallRoot = "/opt/tarvex";

        // Product lines come from the repository's metadata: one must never name a path
        // outside the folder it is joined to.
        const std::string& checkedLine(const std::string& line)
        {
            // Rejects empty, ".", "..", any '/' and an embedded NUL, which a std::string can hold
            // but which would cut a C path short. For example, "core" passes and "x/../y" fails on
            // the '/'.
            if (line.empty() || line == "." || line == ".." || line.find('/') != std::string::npos ||
                line.find('\0') != std::string::npos)
            {
                // Nothing has been joined yet, so the caller gets no partial path; the message
                // quotes the rejected line.
                throw std::invalid_argument("Invalid product line for a path: '" + line + "'");
            }
            // Returns the reference it was given, so it can sit inline in the concatenations
            // below.
            return line;
        }
    } // namespace

    std::string ApplicationPathManager::getInstallPath() const
    {
        // The returned std::string is built from getenv's pointer at once, so later changes to the
        // environment don't alter a path already returned.
        const char* root = std::getenv(installRootVariable);
        // An empty value counts as unset: TARVEX_INSTALL= gives "/opt/tarvex".
        return root != nullptr && *root != '\0' ? root : defaultInstallRoot;
    }

    std::string ApplicationPathManager::underRoot(const std::string& relative) const
    {
        // A relative path may hold several components and is passed whole to join. For example,
        // with TARVEX_INSTALL=/tmp/t, getTempPath gives join("/tmp/t", "tmp").
        return Common::FileSystem::join(getInstallPath(), relative);
    }

    // The relative paths below are fixed literals, and only the root varies between calls.
    std::string ApplicationPathManager::getTempPath() const { return underRoot("tmp"); }
    std::string ApplicationPathManager::getBaseLogDirectory() const { return underRoot("logs/base"); }
    std::string ApplicationPathManager::getSyncLogFilePath() const { return underRoot("logs/base/vesk3sync.log"); }
    std::string ApplicationPathManager::getZylDownloaderLockFilePath() const { return underRoot("var/lock/zyldownloader.lock"); }
    std::string ApplicationPathManager::getSupplementOnlyMarkerFilePath() const { return underRoot("base/update/var/supplement_only.marker"); }
    std::string ApplicationPathManager::getUpdateMarkerFilePath() const { return underRoot("base/update/var/update.marker"); }
    std::string ApplicationPathManager::getForcedUpdateMarkerFilePath() const { return underRoot("base/update/var/forced_update.marker"); }
    std::string ApplicationPathManager::getForcedPausedUpdateMarkerFilePath() const { return underRoot("base/update/var/forced_paused_update.marker"); }
    std::string ApplicationPathManager::getTrackerFilePath() const { return underRoot("base/update/var/update_tracker"); }
    std::string ApplicationPathManager::getWatchdogControlProgramPath() const { return underRoot("base/bin/hutctl"); }
    std::string ApplicationPathManager::getFeaturesJsonPath() const { return underRoot("base/update/var/installed_features.json"); }
    std::string ApplicationPathManager::getUpdateCertificatesPath() const { return underRoot("base/update/rootcerts"); }
    std::string ApplicationPathManager::getUpdateCacheCertificateFilePath() const { return underRoot("base/update/certs/cache_certificates.crt"); }
    std::string ApplicationPathManager::getSavedProxyFilePath() const { return underRoot("base/etc/savedproxy.config"); }
    std::string ApplicationPathManager::getCurrentProxyFilePath() const { return underRoot("base/etc/current_proxy"); }
    std::string ApplicationPathManager::getZylDownloaderOverrideSettingsFilePath() const { return underRoot("base/update/var/zyldownloader_override.ini"); }
    std::string ApplicationPathManager::getUpdateConfigDestinationPath() const { return underRoot("base/update/var/update_config.json"); }
    // Unlike most entries, this sits under bin/ directly below the root, not under base/; the log
    // paths likewise sit under logs/.
    std::string ApplicationPathManager::getBaseUninstallScriptPath() const { return underRoot("bin/uninstall.sh"); }
    std::string ApplicationPathManager::getInstalledProductsDirectory() const { return underRoot("base/update/var/installedproducts"); }
    std::string ApplicationPathManager::getLocalRepositoryCacheDirectory() const { return underRoot("base/update/cache/vesk3repository"); }
    std::string ApplicationPathManager::getLocalDistributionDirectory() const { return underRoot("base/update/cache/vesk3distribution"); }
    std::string ApplicationPathManager::getVesk3ConfigFilePath() const { return underRoot("base/update/var/vesk3_config.xml"); }
    std::string ApplicationPathManager::getKovRefreshMarkerFilePath() const { return underRoot("base/update/var/kov_refresh.marker"); }
    std::string ApplicationPathManager::getCachedKovDataFilePath() const { return underRoot("base/update/var/cached_kov_data.json"); }
    std::string ApplicationPathManager::getHostnameOverrideFilePath() const { return underRoot("base/etc/hostname_override"); }
    std::string ApplicationPathManager::getHostIdentifierFilePath() const { return underRoot("base/etc/host_identifier"); }
    std::string ApplicationPathManager::getPxrConfigFilePath() const { return underRoot("base/etc/pxr.config"); }
    std::string ApplicationPathManager::getPxrPolicyConfigFilePath() const { return underRoot("base/etc/pxr_policy.config"); }
    // Differs from getPxrPolicyConfigFilePath's pxr_policy.config only by underscore and case;
    // they are two separate files.
    std::string ApplicationPathManager::getPxrPolicyOptionsFilePath() const { return underRoot("base/etc/pxrPolicy.config"); }
    std::string ApplicationPathManager::getRootConfigFilePath() const { return underRoot("base/etc/root.config"); }
    std::string ApplicationPathManager::getPxrCertificateFilePath() const { return underRoot("base/pxr/certs/pxr.crt"); }
    std::string ApplicationPathManager::getPxrV3PolicyDirPath() const { return underRoot("base/pxr/policy"); }
    std::string ApplicationPathManager::getPxrConfigurationDirectory() const { return underRoot("base/pxr/config"); }
    std::string ApplicationPathManager::getPxrCaOverrideMarkerFilePath() const { return underRoot("base/etc/allow_pxr_ca_override"); }
    std::string ApplicationPathManager::getJvxQueuePath() const { return underRoot("base/var/jvx/queue"); }

    std::string ApplicationPathManager::getVersionIniFileForComponent(const std::string& line) const
    {
        // For example, "core" gives
        // underRoot("base/update/var/installedproductversions/core.ini"). checkedLine runs while
        // the argument is built, before underRoot reads the environment.
        return underRoot("base/update/var/installedproductversions/" + checkedLine(line) + ".ini");
    }

    std::string ApplicationPathManager::getProductInstallLogFilePath(const std::string& line) const
    {
        // The two install logs share a folder and differ only by suffix: "core" gives
        // core_install.log here and core_install_failed.log below.
        return underRoot("logs/installation/" + checkedLine(line) + "_install.log");
    }

    std::string ApplicationPathManager::getProductInstallFailedLogFilePath(const std::string& line) const
    {
        return underRoot("logs/installation/" + checkedLine(line) + "_install_failed.log");
    }

    // Not joined with the root: the caller puts it in the folder of the current update
    // configuration.
    std::string ApplicationPathManager::getPreviousUpdateConfigFileName() const { return "previous_update_config.json"; }
} // namespace Common::ApplicationConfigurationImpl

namespace Common::ApplicationConfiguration
{
    const IApplicationPathManager& applicationPathManager()
    {
        // Constructed once on first call; C++11 makes that initialisation thread-safe. Every call
        // returns the same object.
        static const ApplicationConfigurationImpl::ApplicationPathManager instance;
        return instance;
    }
} // namespace Common::ApplicationConfiguration
