/*
 * Hands out the two named log4cplus loggers, each built once on first use as a function-local
 * static and returned by reference after that.
 */
#include "pxr/PxrConnection/PxrConnectionLoggers.h"

#include "Common/Logging/Logger.h"

namespace pxr::PxrConnection
{
    log4cplus::Logger& getPxrConnectionLogger()
    {
        static log4cplus::Logger logger = Common::Logging::getLogger("PxrConnection");
        return logger;
    }

    log4cplus::Logger& getEnvelopeLogger()
    {
        static log4cplus::Logger logger = Common::Logging::getLogger("ENVELOPE");
        return logger;
    }
} // namespace pxr::PxrConnection
