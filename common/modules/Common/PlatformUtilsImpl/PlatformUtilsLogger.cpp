/*
 * Gives the single logger named "PlatformUtilsImpl", created on the first call and returned to
 * every later caller.
 */
#include "Common/PlatformUtilsImpl/PlatformUtilsLogger.h"

#include "Common/Logging/Logger.h"

namespace Common::PlatformUtilsImpl
{
    const log4cplus::Logger& getPlatformUtilsLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getLogger("PlatformUtilsImpl");
        return logger;
    }
} // namespace Common::PlatformUtilsImpl
