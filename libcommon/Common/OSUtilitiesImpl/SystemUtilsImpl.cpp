/*
 * Reads environment variables through one process-wide object that can be replaced. A single
 * mutex-guarded slot holds it: systemUtils fills it lazily with the real implementation,
 * replaceSystemUtils puts a test double in, and restoreSystemUtils empties it so that the next
 * call rebuilds the real one.
 */
#include "Common/OSUtilitiesImpl/SystemUtilsImpl.h"

#include <cstdlib>
#include <mutex>

namespace OSUtilities
{
    std::string SystemUtilsImpl::getEnvironmentVariable(const std::string& name) const
    {
        const char* value = std::getenv(name.c_str());
        return value == nullptr ? std::string() : std::string(value);
    }

    namespace
    {
        struct SystemUtilsSlot
        {
            std::mutex mutex;
            ISystemUtilsSharedPtr current;
        };

        SystemUtilsSlot& slot()
        {
            static SystemUtilsSlot instance;
            return instance;
        }
    } // namespace

    ISystemUtilsSharedPtr systemUtils()
    {
        std::lock_guard lock(slot().mutex);
        if (!slot().current)
        {
            slot().current = std::make_shared<SystemUtilsImpl>();
        }
        return slot().current;
    }

    // Passing null acts like restoreSystemUtils; pointers already handed out keep their old
    // object.
    void replaceSystemUtils(ISystemUtilsSharedPtr replacement)
    {
        std::lock_guard lock(slot().mutex);
        slot().current = std::move(replacement);
    }

    void restoreSystemUtils()
    {
        std::lock_guard lock(slot().mutex);
        slot().current.reset();
    }
} // namespace OSUtilities
