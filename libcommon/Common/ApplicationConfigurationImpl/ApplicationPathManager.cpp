#include "Common/ApplicationConfigurationImpl/ApplicationPathManager.h"

#include "Common/FileSystem/PathUtils.h"

#include <cstdlib>

namespace Common::ApplicationConfigurationImpl
{
    namespace
    {
        constexpr const char* installRootVariable = "TARVEX_INSTALL";
        constexpr const char* defaultInstallRoot = "/opt/tarvex";
    } // namespace

    std::string ApplicationPathManager::getInstallPath() const
    {
        const char* root = std::getenv(installRootVariable);
        return root != nullptr && *root != '\0' ? root : defaultInstallRoot;
    }

    std::string ApplicationPathManager::underRoot(const std::string& relative) const
    {
        return Common::FileSystem::join(getInstallPath(), relative);
    }

    std::string ApplicationPathManager::getBaseLogDirectory() const { return underRoot("logs/base"); }
} // namespace Common::ApplicationConfigurationImpl

namespace Common::ApplicationConfiguration
{
    const IApplicationPathManager& applicationPathManager()
    {
        static const ApplicationConfigurationImpl::ApplicationPathManager instance;
        return instance;
    }
} // namespace Common::ApplicationConfiguration
