/*
 * Keeps the product's log4cplus settings in one place. registerLevels runs log4cplus
 * initialisation and adds the SUPPORT_LOG_LEVEL name conversions once per process. makeLayout
 * builds a new pattern layout on each call, because each appender takes ownership of its own.
 * setup applies both to the appenders already on the root logger.
 */
#include "Common/Logging/Log4cplusFactory.h"

#include "Common/Logging/Logger.h"

#include <log4cplus/appender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/loglevel.h>

#include <mutex>

namespace Common::Logging
{
    namespace
    {
        const log4cplus::tstring supportName = LOG4CPLUS_TEXT("SUPPORT");
        const log4cplus::tstring noName;

        // Only SUPPORT_LOG_LEVEL gets a name here; every other level gets the empty noName, and
        // the reverse lookup turns any other name into NOT_SET_LOG_LEVEL.
        const log4cplus::tstring& supportToString(log4cplus::LogLevel level)
        {
            return level == SUPPORT_LOG_LEVEL ? supportName : noName;
        }

        log4cplus::LogLevel supportFromString(const log4cplus::tstring& name)
        {
            return name == supportName ? SUPPORT_LOG_LEVEL : log4cplus::NOT_SET_LOG_LEVEL;
        }

        constexpr const char* pattern = "%d{%Y-%m-%dT%H:%M:%S.%qZ} %-7p [%i] %c %F:%L %M: %m%n";
    } // namespace

    void Log4cplusFactory::registerLevels()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            log4cplus::initialize();
            auto& manager = log4cplus::getLogLevelManager();
            manager.pushToStringMethod(supportToString);
            manager.pushFromStringMethod(supportFromString);
        });
    }

    std::unique_ptr<log4cplus::Layout> Log4cplusFactory::makeLayout()
    {
        return std::make_unique<log4cplus::PatternLayout>(pattern);
    }

    void Log4cplusFactory::setup()
    {
        registerLevels();
        for (auto& appender : log4cplus::Logger::getRoot().getAllAppenders())
        {
            appender->setLayout(makeLayout());
        }
    }
} // namespace Common::Logging
