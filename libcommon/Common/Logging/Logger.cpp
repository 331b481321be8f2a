/*
 * Hands out log4cplus loggers by name after registering the product's levels; getInstance only
 * forwards to getLogger.
 */
#include "Common/Logging/Logger.h"

#include "Common/Logging/Log4cplusFactory.h"

namespace Common::Logging
{
    log4cplus::Logger getLogger(const std::string& name)
    {
        Log4cplusFactory::registerLevels();
        return log4cplus::Logger::getInstance(name);
    }

    log4cplus::Logger getInstance(const std::string& name) { return getLogger(name); }
} // namespace Common::Logging
