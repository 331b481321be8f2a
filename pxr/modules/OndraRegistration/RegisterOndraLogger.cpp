/*
 * Hands out one shared "register_ondra" logger, created on first call through thread-safe static
 * initialisation.
 */
#include "OndraRegistration/RegisterOndraLogger.h"

#include "Common/Logging/Logger.h"

namespace OndraRegistration
{
    const log4cplus::Logger& getRegisterOndraLogger()
    {
        static const log4cplus::Logger logger = Common::Logging::getLogger("register_ondra");
        return logger;
    }
} // namespace OndraRegistration
