/*
 * Returns a copy of the "UpdateUtilities" logger, created on the first call and shared by every
 * later call.
 */
#include "Common/UpdateUtilities/UpdateUtilitiesLogger.h"

namespace UpdateUtilities
{
    log4cplus::Logger getUpdateUtilitiesLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getLogger("UpdateUtilities");
        return logger;
    }
} // namespace UpdateUtilities
