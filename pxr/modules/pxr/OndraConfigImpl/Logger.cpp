/*
 * Hands out the single "OndraConfigImpl" logger, fetched on the first call and kept in a
 * function-local static.
 */
#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/Logging/Logger.h"

namespace pxr::OndraConfigImpl
{
    const log4cplus::Logger& getOndraConfigImplLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getLogger("OndraConfigImpl");
        return logger;
    }
} // namespace pxr::OndraConfigImpl
