#pragma once

#include <log4cplus/appender.h>

#include <string>
#include <vector>

namespace Common::Logging
{
    // File logging for one program for as long as the object lives: records of every logger
    // go to "<name>.log" in the path manager's log directory (created when missing), rolled
    // over at 10 MiB with 10 old generations kept. The root level becomes DEBUG, so records
    // at the SUPPORT level (10001) are kept too. The destructor removes what the constructor
    // added. A log file that cannot be opened does not stop the program: log4cplus reports
    // it once on standard error and the records are dropped.
    class FileLoggingSetup
    {
    public:
        // alsoToStderr: records go to standard error as well, for interactive runs.
        FileLoggingSetup(const std::string& name, bool alsoToStderr);
        ~FileLoggingSetup();
        FileLoggingSetup(const FileLoggingSetup&) = delete;
        FileLoggingSetup& operator=(const FileLoggingSetup&) = delete;

        std::string logFilePath() const { return logFilePath_; }

    private:
        void attach(log4cplus::SharedAppenderPtr appender);

        std::string logFilePath_;
        log4cplus::LogLevel previousRootLevel_;
        std::vector<log4cplus::SharedAppenderPtr> appenders_;
    };
} // namespace Common::Logging
