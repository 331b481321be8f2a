/*
 * Captures log4cplus records in memory for test assertions. The constructor attaches a private
 * appender to the root logger and opens the root level to ALL; the destructor detaches the
 * appender and restores the saved level. Records that reach the root logger are copied into the
 * appender under its mutex. Every query works on a copy of that list, so a query can run while
 * other threads keep logging.
 */
#include "tests/support/LogCapture.h"

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace TestSupport
{
    namespace
    {
        class MemoryAppender : public log4cplus::Appender
        {
        public:
            // log4cplus appenders call destructorImpl() from their own destructor so that closing
            // happens while the derived object still exists.
            ~MemoryAppender() override { destructorImpl(); }

            // Nothing to release: records live only in memory.
            void close() override {}

            std::vector<LogRecord> records() const
            {
                std::lock_guard lock(mutex_);
                return records_;
            }

            void clear()
            {
                std::lock_guard lock(mutex_);
                records_.clear();
            }

        protected:
            // Called by log4cplus for each event that reaches this appender. The fields are copied
            // because the event object is not kept.
            void append(const log4cplus::spi::InternalLoggingEvent& event) override
            {
                std::lock_guard lock(mutex_);
                records_.push_back(LogRecord{ event.getLoggerName(),
                                              event.getLogLevel(),
                                              event.getMessage(),
                                              event.getFile(),
                                              event.getLine(),
                                              event.getFunction() });
            }

        private:
            mutable std::mutex mutex_;
            std::vector<LogRecord> records_;
        };

        // The static_cast holds because appender_ only ever holds the MemoryAppender made in the
        // constructor.
        MemoryAppender& memory(const log4cplus::SharedAppenderPtr& appender)
        {
            return static_cast<MemoryAppender&>(*appender);
        }
    } // namespace

    // The released raw pointer is owned by the SharedAppenderPtr from then on. The root level is
    // saved here, before the body changes it.
    LogCapture::LogCapture() :
        appender_(std::make_unique<MemoryAppender>().release()),
        previousRootLevel_(log4cplus::Logger::getRoot().getLogLevel())
    {
        appender_->setName("TestSupport::LogCapture");
        auto root = log4cplus::Logger::getRoot();
        root.addAppender(appender_);
        // Opening the root level to ALL means records below the earlier threshold are captured
        // too.
        root.setLogLevel(log4cplus::ALL_LOG_LEVEL);
    }

    LogCapture::~LogCapture()
    {
        auto root = log4cplus::Logger::getRoot();
        root.removeAppender(appender_);
        root.setLogLevel(previousRootLevel_);
    }

    std::vector<LogRecord> LogCapture::records() const { return memory(appender_).records(); }

    // Matches on logger name, level and substring. An empty text matches every record of that
    // logger and level.
    std::vector<LogRecord> LogCapture::find(
        const std::string& logger, log4cplus::LogLevel level, const std::string& text) const
    {
        std::vector<LogRecord> found;
        for (auto& record : records())
        {
            if (record.logger == logger && record.level == level && record.message.find(text) != std::string::npos)
            {
                found.push_back(record);
            }
        }
        return found;
    }

    // find narrows the records by substring; only an exact message match counts.
    bool LogCapture::has(const std::string& logger, log4cplus::LogLevel level, const std::string& message) const
    {
        for (auto& record : find(logger, level, message))
        {
            if (record.message == message)
            {
                return true;
            }
        }
        return false;
    }

    bool LogCapture::contains(const std::string& logger, log4cplus::LogLevel level, const std::string& text) const
    {
        return !find(logger, level, text).empty();
    }

    bool LogCapture::containsText(const std::string& text) const
    {
        for (auto& record : records())
        {
            if (record.message.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> LogCapture::messages(const std::string& logger) const
    {
        std::vector<std::string> result;
        for (auto& record : records())
        {
            if (record.logger == logger)
            {
                result.push_back(record.message);
            }
        }
        return result;
    }

    std::string LogCapture::dump() const
    {
        std::ostringstream out;
        out << "captured log records:\n";
        for (auto& record : records())
        {
            // The level is printed as its number.
            out << "  [" << record.logger << " " << record.level << "] " << record.message << "  <" << record.file << ":"
                << record.line << " " << record.function << ">\n";
        }
        return out.str();
    }

    // Later queries see only records logged after this call.
    void LogCapture::clear() { memory(appender_).clear(); }
} // namespace TestSupport
