#pragma once

#include "Common/OSUtilities/ISystemUtils.h"

namespace OSUtilities
{
    // Reads the process environment.
    class SystemUtilsImpl : public ISystemUtils
    {
    public:
        std::string getEnvironmentVariable(const std::string& name) const override;
    };
} // namespace OSUtilities
