#pragma once

#include "tarvlib/logging/LogLevel.h"
#include "tarvlib/logging/Logger.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace tarvlib::logging
{
    // One log statement. Its text is collected in a string stream and handed to the logger when
    // the statement ends. Write statements with TARVLIB_LOG, which skips the insertions (and so
    // every formatting cost) when the level is filtered:
    //     TARVLIB_LOG(LogLevel::Info) << "Downloaded " << bytes << " bytes";
    class LogStream
    {
    public:
        LogStream(Logger& logger, LogLevel level);
        ~LogStream();
        LogStream(const LogStream&) = delete;
        LogStream& operator=(const LogStream&) = delete;

        // Inserts one value; an exception while formatting is swallowed.
        template <typename T>
        LogStream& operator<<(const T& value)
        {
            try
            {
                stream_ << value;
            }
            catch (...)
            {
            }
            return *this;
        }

        std::ostringstream& Stream() { return stream_; }

        // True once the statement needs no more text: set at construction when the level is
        // filtered, and by TARVLIB_LOG after its insertions ran.
        bool done;

    private:
        Logger& logger_;
        LogLevel level_;
        std::ostringstream stream_;
    };

    // Inserts a path as its native text, without the quotes of the standard inserter.
    LogStream& operator<<(LogStream& statement, const std::filesystem::path& path);
} // namespace tarvlib::logging

// A log statement on the default logger whose insertions run only when the level passes.
#define TARVLIB_LOG(level)                                                                                  \
    for (::tarvlib::logging::LogStream tarvlibLogStatement_(::tarvlib::logging::GetLogger(), (level));      \
         !tarvlibLogStatement_.done; tarvlibLogStatement_.done = true)                                      \
    tarvlibLogStatement_
