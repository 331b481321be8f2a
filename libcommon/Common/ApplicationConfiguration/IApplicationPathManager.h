#pragma once

#include <string>

namespace Common::ApplicationConfiguration
{
    // Every installation path. Each getter derives its path from the installation root,
    // which is read anew at every call (see getInstallPath), so tests point the whole
    // installation at a temporary directory by setting TARVEX_INSTALL.
    class IApplicationPathManager
    {
    public:
        virtual ~IApplicationPathManager() = default;

        // The environment variable TARVEX_INSTALL when set and not empty, else "/opt/tarvex".
        virtual std::string getInstallPath() const = 0;
        // Directory of the programs' log files.
        virtual std::string getBaseLogDirectory() const = 0;
    };

    // The process-wide path manager.
    const IApplicationPathManager& applicationPathManager();
} // namespace Common::ApplicationConfiguration
