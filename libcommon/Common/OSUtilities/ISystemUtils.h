#pragma once

#include <memory>
#include <string>

namespace OSUtilities
{
    class ISystemUtils
    {
    public:
        virtual ~ISystemUtils() = default;
        // The variable's value, or "" when it is not set.
        virtual std::string getEnvironmentVariable(const std::string& name) const = 0;
    };

    using ISystemUtilsSharedPtr = std::shared_ptr<ISystemUtils>;

    // The process's system utilities: the real environment unless a test has replaced them.
    ISystemUtilsSharedPtr systemUtils();
    void replaceSystemUtils(ISystemUtilsSharedPtr replacement);
    void restoreSystemUtils();
} // namespace OSUtilities
