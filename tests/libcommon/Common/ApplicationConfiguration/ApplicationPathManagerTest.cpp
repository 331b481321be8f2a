/*
 * Checks that the application path manager builds every fixed path by joining a relative path to
 * the install root taken from the environment. The root is read again on each call, and it falls
 * back to a fixed default when the variable is empty or unset. Per-product names are refused when
 * they could lead outside their folder. A table pairs each getter, as a pointer to a const member
 * function, with its expected relative path, and one test walks that table under a scoped root.
 */
#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/PathUtils.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace
{
    using Common::ApplicationConfiguration::applicationPathManager;
    using Common::ApplicationConfiguration::IApplicationPathManager;

    // One row of the table: a getter to call on any manager and the path it must return. The path
    // is relative to the install root and has no leading slash, because the test inserts the
    // separator itself.
    struct Getter
    {
        std::string (IApplicationPathManager::*get)() const;
        std::string relative;
    };

    // The table of the README; a moved path is a changed interface between the programs
    // and the product, so it must be moved here too.
    const std::vector<Getter>& getters()
    {
        // Built once, on the first call. The first test walks it and then compares its size with
        // the count of distinct paths, so both uses see the same 35 rows.
        static const std::vector<Getter> all{
            { &IApplicationPathManager::getTempPath, "tmp" },
            { &IApplicationPathManager::getBaseLogDirectory, "logs/base" },
            { &IApplicationPathManager::getSyncLogFilePath, "logs/base/vesk3sync.log" },
            { &IApplicationPathManager::getZylDownloaderLockFilePath, "var/lock/zyldownloader.lock" },
            { &IApplicationPathManager::getSupplementOnlyMarkerFilePath, "base/update/var/supplement_only.marker" },
            { &IApplicationPathManager::getUpdateMarkerFilePath, "base/update/var/update.marker" },
            { &IApplicationPathManager::getForcedUpdateMarkerFilePath, "base/update/var/forced_update.marker" },
            { &IApplicationPathManager::getForcedPausedUpdateMarkerFilePath, "base/update/var/forced_paused_update.marker" },
            { &IApplicationPathManager::getTrackerFilePath, "base/update/var/update_tracker" },
            { &IApplicationPathManager::getWatchdogControlProgramPath, "base/bin/hutctl" },
            { &IApplicationPathManager::getFeaturesJsonPath, "base/update/var/installed_features.json" },
            { &IApplicationPathManager::getUpdateCertificatesPath, "base/update/rootcerts" },
            { &IApplicationPathManager::getUpdateCacheCertificateFilePath, "base/update/certs/cache_certificates.crt" },
            { &IApplicationPathManager::getSavedProxyFilePath, "base/etc/savedproxy.config" },
            { &IApplicationPathManager::getCurrentProxyFilePath, "base/etc/current_proxy" },
            { &IApplicationPathManager::getZylDownloaderOverrideSettingsFilePath, "base/update/var/zyldownloader_override.ini" },
            { &IApplicationPathManager::getUpdateConfigDestinationPath, "base/update/var/update_config.json" },
            { &IApplicationPathManager::getBaseUninstallScriptPath, "bin/uninstall.sh" },
            { &IApplicationPathManager::getInstalledProductsDirectory, "base/update/var/installedproducts" },
            { &IApplicationPathManager::getLocalRepositoryCacheDirectory, "base/update/cache/vesk3repository" },
            { &IApplicationPathManager::getLocalDistributionDirectory, "base/update/cache/vesk3distribution" },
            { &IApplicationPathManager::getVesk3ConfigFilePath, "base/update/var/vesk3_config.xml" },
            { &IApplicationPathManager::getKovRefreshMarkerFilePath, "base/update/var/kov_refresh.marker" },
            { &IApplicationPathManager::getCachedKovDataFilePath, "base/update/var/cached_kov_data.json" },
            { &IApplicationPathManager::getHostnameOverrideFilePath, "base/etc/hostname_override" },
            { &IApplicationPathManager::getHostIdentifierFilePath, "base/etc/host_identifier" },
            { &IApplicationPathManager::getPxrConfigFilePath, "base/etc/pxr.config" },
            { &IApplicationPathManager::getPxrPolicyConfigFilePath, "base/etc/pxr_policy.config" },
            { &IApplicationPathManager::getPxrPolicyOptionsFilePath, "base/etc/pxrPolicy.config" },
            { &IApplicationPathManager::getRootConfigFilePath, "base/etc/root.config" },
            { &IApplicationPathManager::getPxrCertificateFilePath, "base/pxr/certs/pxr.crt" },
            { &IApplicationPathManager::getPxrV3PolicyDirPath, "base/pxr/policy" },
            { &IApplicationPathManager::getPxrConfigurationDirectory, "base/pxr/config" },
            { &IApplicationPathManager::getPxrCaOverrideMarkerFilePath, "base/etc/allow_pxr_ca_override" },
            { &IApplicationPathManager::getJvxQueuePath, "base/var/jvx/queue" },
        };
        return all;
    }

    TEST(ApplicationPathManagerTest, EveryGetterIsItsPlaceUnderTheRootFromTheEnvironment)
    {
        TestSupport::ScopedInstallRoot root;
        const auto& manager = applicationPathManager();
        // Ties getInstallPath to the scoped root first, so a mismatch further down points at a
        // getter rather than at the root itself.
        EXPECT_EQ(manager.getInstallPath(), root.str());
        std::set<std::string> distinct;
        for (const auto& getter : getters())
        {
            // Calls the getter through the member pointer on the one shared manager.
            std::string path = (manager.*getter.get)();
            EXPECT_EQ(path, root.str() + "/" + getter.relative);
            distinct.insert(path);
        }
        // A path already in the set does not grow it. If two rows returned one path, the 35 rows
        // would give 34 entries and this check would fail. The two policy files whose names differ
        // only in spelling still count as two.
        EXPECT_EQ(distinct.size(), getters().size()) << "two roles share one path";
        // The per-product getters append a fixed suffix to the given name. The version file takes
        // .ini under installedproductversions, and the logs take _install.log or
        // _install_failed.log under logs/installation.
        EXPECT_EQ(manager.getVersionIniFileForComponent("Wendra-Base-component"),
                  root.str() + "/base/update/var/installedproductversions/Wendra-Base-component.ini");
        EXPECT_EQ(manager.getProductInstallLogFilePath("Wendra-Plugin-AV"),
                  root.str() + "/logs/installation/Wendra-Plugin-AV_install.log");
        EXPECT_EQ(manager.getProductInstallFailedLogFilePath("Wendra-Plugin-AV"),
                  root.str() + "/logs/installation/Wendra-Plugin-AV_install_failed.log");
        // This name is a bare file name with no root, so it is compared as it stands.
        EXPECT_EQ(manager.getPreviousUpdateConfigFileName(), "previous_update_config.json");
    }

    TEST(ApplicationPathManagerTest, RootDefaultsToOptTarvexAndFollowsTheVariableAtEveryCall)
    {
        TestSupport::ScopedInstallRoot root;
        const auto& manager = applicationPathManager();
        ::setenv("TARVEX_INSTALL", "/srv/other", 1);
        // The variable is set after the manager was obtained, so the changed result shows that the
        // root is read on every call rather than cached.
        EXPECT_EQ(manager.getZylDownloaderLockFilePath(), "/srv/other/var/lock/zyldownloader.lock");
        ::setenv("TARVEX_INSTALL", "", 1);
        // An empty value counts the same as an unset one and gives the default root.
        EXPECT_EQ(manager.getInstallPath(), "/opt/tarvex");
        ::unsetenv("TARVEX_INSTALL");
        // With the variable removed, the default root is joined like any other, giving tmp beneath
        // it.
        EXPECT_EQ(manager.getTempPath(), "/opt/tarvex/tmp");
    }

    TEST(ApplicationPathManagerTest, AProductLineCannotLeadOutOfItsFolder)
    {
        const auto& manager = applicationPathManager();
        // The embedded-NUL case needs the explicit length. Built from the literal alone, it would
        // stop at the NUL and become the valid name a.
        for (const std::string& line : std::vector<std::string>{ "", ".", "..", "../../etc/passwd", "a/b", std::string("a\0b", 3) })
        {
            // Each of the three per-product getters must refuse every one of these names with
            // std::invalid_argument. The name is streamed into the failure message to show which
            // case failed.
            EXPECT_THROW(manager.getVersionIniFileForComponent(line), std::invalid_argument) << line;
            EXPECT_THROW(manager.getProductInstallLogFilePath(line), std::invalid_argument) << line;
            EXPECT_THROW(manager.getProductInstallFailedLogFilePath(line), std::invalid_argument) << line;
        }
        // Only a whole dot or double-dot name, or one containing a slash or NUL, is refused. A
        // name that merely starts with two dots stays inside the folder and is accepted.
        EXPECT_NO_THROW(manager.getVersionIniFileForComponent("..hidden"));
    }
} // namespace
