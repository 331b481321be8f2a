// The forms of the current-proxy operations that take their paths from the path manager.
#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/ProxyUtils/CurrentProxy.h"

namespace Common::ProxyUtils
{
    namespace
    {
        const Common::ApplicationConfiguration::IApplicationPathManager& paths()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }
    } // namespace

    CurrentProxy getCurrentProxy()
    {
        return getCurrentProxy(paths().getCurrentProxyFilePath());
    }

    Common::Result<Common::PXR::ConnectionMethod, std::string> getCurrentProductConnectionMethod()
    {
        return getCurrentProductConnectionMethod(paths().getCurrentProxyFilePath());
    }

    void writeCurrentProxyFile(const Common::PXR::ConnectionMethod& method)
    {
        writeCurrentProxyFile(method, paths().getCurrentProxyFilePath(), paths().getTempPath());
    }

    std::optional<Common::PXR::Proxy> readInstallerProxy()
    {
        return readInstallerProxy(paths().getSavedProxyFilePath());
    }
} // namespace Common::ProxyUtils
