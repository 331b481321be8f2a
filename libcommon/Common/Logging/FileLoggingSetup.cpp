/*
 * Attaches a rolling file appender, and optionally a standard-error appender, to the root logger
 * for as long as the object lives. The constructor saves the root level before changing it. attach
 * gives each appender the shared layout and records it in appenders_. The destructor detaches and
 * closes only those recorded appenders, then restores the saved level, so appenders added to the
 * root by other code stay in place.
 */
#include "Common/Logging/FileLoggingSetup.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/Log4cplusFactory.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/logger.h>

#include <memory>
#include <utility>

namespace Common::Logging
{
    namespace
    {
        constexpr long maxLogFileSize = 10L * 1024 * 1024;
        constexpr int oldLogFilesKept = 10;

        // log4cplus appenders are intrusively counted: the shared pointer owns the object.
        template<typename Appender, typename... Arguments>
        log4cplus::SharedAppenderPtr makeAppender(Arguments&&... arguments)
        {
            // The appender is built in a unique_ptr and handed over with release, so ownership
            // passes to the counted pointer with no second owner left behind.
            return log4cplus::SharedAppenderPtr(std::make_unique<Appender>(std::forward<Arguments>(arguments)...).release());
        }
    } // namespace

    FileLoggingSetup::FileLoggingSetup(const std::string& name, bool alsoToStderr) :
        logFilePath_(Common::FileSystem::join(
            Common::ApplicationConfiguration::applicationPathManager().getBaseLogDirectory(), name + ".log")),
        previousRootLevel_(log4cplus::Logger::getRoot().getLogLevel())
    {
        // Registered before any appender exists, so that a SUPPORT record is printed with its name
        // from the first line on.
        Log4cplusFactory::registerLevels();
        attach(makeAppender<log4cplus::RollingFileAppender>(
            logFilePath_, maxLogFileSize, oldLogFilesKept, /*immediateFlush=*/true, /*createDirs=*/true));
        if (alsoToStderr)
        {
            attach(makeAppender<log4cplus::ConsoleAppender>(/*logToStdErr=*/true));
        }
        log4cplus::Logger::getRoot().setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
    }

    FileLoggingSetup::~FileLoggingSetup()
    {
        auto root = log4cplus::Logger::getRoot();
        for (auto& appender : appenders_)
        {
            root.removeAppender(appender);
            appender->close();
        }
        root.setLogLevel(previousRootLevel_);
    }

    void FileLoggingSetup::attach(log4cplus::SharedAppenderPtr appender)
    {
        appender->setLayout(Log4cplusFactory::makeLayout());
        log4cplus::Logger::getRoot().addAppender(appender);
        appenders_.push_back(appender);
    }
} // namespace Common::Logging
