/*
 * Declares the concrete path manager: one override for each interface getter, plus a private
 * underRoot helper that every root-based getter goes through. The class has no data members, so
 * all instances answer alike, and the only state is the environment variable read by
 * getInstallPath.
 */
#pragma once

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"

namespace Common::ApplicationConfigurationImpl
{
    // Paths under the installation root; see IApplicationPathManager.
    class ApplicationPathManager : public Common::ApplicationConfiguration::IApplicationPathManager
    {
    public:
        // underRoot calls this through the virtual interface, so a subclass that overrides only
        // this getter redirects every root-based path at once.
        std::string getInstallPath() const override;
        // Each getter builds a fresh string at call time and nothing is cached, so results follow
        // later changes to the environment.
        std::string getTempPath() const override;
        std::string getBaseLogDirectory() const override;
        std::string getSyncLogFilePath() const override;
        std::string getZylDownloaderLockFilePath() const override;
        std::string getSupplementOnlyMarkerFilePath() const override;
        std::string getUpdateMarkerFilePath() const override;
        std::string getForcedUpdateMarkerFilePath() const override;
        std::string getForcedPausedUpdateMarkerFilePath() const override;
        std::string getTrackerFilePath() const override;
        std::string getWatchdogControlProgramPath() const override;
        std::string getFeaturesJsonPath() const override;
        std::string getUpdateCertificatesPath() const override;
        std::string getUpdateCacheCertificateFilePath() const override;
        std::string getSavedProxyFilePath() const override;
        std::string getCurrentProxyFilePath() const override;
        std::string getZylDownloaderOverrideSettingsFilePath() const override;
        std::string getUpdateConfigDestinationPath() const override;
        std::string getBaseUninstallScriptPath() const override;
        std::string getInstalledProductsDirectory() const override;
        std::string getLocalRepositoryCacheDirectory() const override;
        std::string getLocalDistributionDirectory() const override;
        std::string getVesk3ConfigFilePath() const override;
        std::string getKovRefreshMarkerFilePath() const override;
        std::string getCachedKovDataFilePath() const override;
        std::string getHostnameOverrideFilePath() const override;
        std::string getHostIdentifierFilePath() const override;
        std::string getPxrConfigFilePath() const override;
        std::string getPxrPolicyConfigFilePath() const override;
        std::string getPxrPolicyOptionsFilePath() const override;
        std::string getRootConfigFilePath() const override;
        std::string getPxrCertificateFilePath() const override;
        std::string getPxrV3PolicyDirPath() const override;
        std::string getPxrConfigurationDirectory() const override;
        std::string getPxrCaOverrideMarkerFilePath() const override;
        std::string getJvxQueuePath() const override;
        // The line is validated before underRoot runs, so a bad line throws without reading the
        // environment.
        std::string getVersionIniFileForComponent(const std::string& line) const override;
        std::string getProductInstallLogFilePath(const std::string& line) const override;
        std::string getProductInstallFailedLogFilePath(const std::string& line) const override;
        // The one getter that doesn't call underRoot: it returns a bare file name.
        std::string getPreviousUpdateConfigFileName() const override;

    private:
        // The root joined with a path below it.
        std::string underRoot(const std::string& relative) const;
    };
} // namespace Common::ApplicationConfigurationImpl
