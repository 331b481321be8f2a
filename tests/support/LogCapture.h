#pragma once

#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>

#include <string>
#include <vector>

namespace TestSupport
{
    // One log4cplus record as the code under test made it.
    struct LogRecord
    {
        std::string logger;
        log4cplus::LogLevel level;
        std::string message;
        std::string file;
        int line;
        std::string function;
    };

    // Collects, in memory, every record logged through log4cplus while it lives: it adds an
    // appender to the root logger and opens the root level to everything, and undoes both
    // on destruction. Query by logger name, level and text:
    //
    //   TestSupport::LogCapture logs;
    //   runTheCode();
    //   EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Unknown error")) << logs.dump();
    //
    // Level 10001 is Common::Logging::SUPPORT_LOG_LEVEL. Thread-safe.
    class LogCapture
    {
    public:
        LogCapture();
        ~LogCapture();
        LogCapture(const LogCapture&) = delete;
        LogCapture& operator=(const LogCapture&) = delete;

        std::vector<LogRecord> records() const;
        // Records of that logger and level whose message contains the text.
        std::vector<LogRecord> find(const std::string& logger, log4cplus::LogLevel level, const std::string& text) const;
        // A record of that logger and level whose message is exactly the text.
        bool has(const std::string& logger, log4cplus::LogLevel level, const std::string& message) const;
        // A record of that logger and level whose message contains the text.
        bool contains(const std::string& logger, log4cplus::LogLevel level, const std::string& text) const;
        // A record of any logger and level whose message contains the text.
        bool containsText(const std::string& text) const;
        // The messages of one logger, in order.
        std::vector<std::string> messages(const std::string& logger) const;
        // Every record on one line each, for failure messages.
        std::string dump() const;
        void clear();

    private:
        log4cplus::SharedAppenderPtr appender_;
        log4cplus::LogLevel previousRootLevel_;
    };
} // namespace TestSupport
