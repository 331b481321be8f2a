#pragma once

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"

namespace Common::ApplicationConfigurationImpl
{
    class ApplicationPathManager : public Common::ApplicationConfiguration::IApplicationPathManager
    {
    public:
        std::string getInstallPath() const override;
        std::string getBaseLogDirectory() const override;

    private:
        // The root joined with a path below it.
        std::string underRoot(const std::string& relative) const;
    };
} // namespace Common::ApplicationConfigurationImpl
