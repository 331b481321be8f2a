#pragma once

#include "tarvlib/logging/LogLevel.h"
#include "tarvlib/logging/Logger.h"

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace tarvlib::logging
{
    // One log statement. Its text is collected in a string stream and handed to the logger when
    // the statement ends. Write statements with TARVLIB_LOG, which skips the insertions (and so
    // every formatting cost) when the level is filtered:
    //     TARVLIB_LOG(LogLevel::Info) << "Downloaded " << bytes << " bytes";
    // or TARVLIB_LOG_BLOCK for a block of statements.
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
                Stream() << value;
            }
            catch (...)
            {
            }
            return *this;
        }

        // Made on the first insertion: a filtered statement never builds one.
        std::ostringstream& Stream()
        {
            if (!stream_)
            {
                stream_.emplace();
            }
            return *stream_;
        }

        // True once the statement needs no more text: set at construction when the level is
        // filtered, and by TARVLIB_LOG after its insertions ran.
        bool done;

    private:
        Logger& logger_;
        LogLevel level_;
        std::optional<std::ostringstream> stream_;
    };

    // Inserts a path as its native text, without the quotes of the standard inserter.
    LogStream& operator<<(LogStream& statement, const std::filesystem::path& path);
} // namespace tarvlib::logging

// A log statement named `statement` whose block runs only when the level passes, for text that
// takes more than insertions to build:
//     TARVLIB_LOG_BLOCK(line, LogLevel::Debug) { LogPrintf(line, "%d", value); }
#define TARVLIB_LOG_BLOCK_TO(logger, statement, level)                                       \
    for (::tarvlib::logging::LogStream statement((logger), (level)); !statement.done; statement.done = true)
#define TARVLIB_LOG_BLOCK(statement, level) TARVLIB_LOG_BLOCK_TO(::tarvlib::logging::GetLogger(), statement, level)

// A log statement whose insertions run only when the level passes.
#define TARVLIB_LOG_TO(logger, level) TARVLIB_LOG_BLOCK_TO(logger, tarvlibLogStatement_, level) tarvlibLogStatement_
// The same on the default logger, the form every library call site uses.
#define TARVLIB_LOG(level) TARVLIB_LOG_TO(::tarvlib::logging::GetLogger(), level)
