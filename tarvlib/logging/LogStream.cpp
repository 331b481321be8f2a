/*
 * Collects one statement's text and hands it to the logger in the destructor. The level test at
 * construction lets a filtered statement skip all formatting.
 */
#include "tarvlib/logging/LogStream.h"

namespace tarvlib::logging
{
    LogStream::LogStream(Logger& logger, LogLevel level)
        : done(level < logger.GetLevel()), logger_(logger), level_(level)
    {
    }

    LogStream::~LogStream()
    {
        try
        {
            // No stream means nothing was inserted, either because the level was filtered or
            // because the statement had no insertions.
            if (!stream_)
            {
                return;
            }
            std::string text = stream_->str();
            if (!text.empty())
            {
                logger_.Log(level_, text);
            }
        }
        catch (...)
        {
            // Ending a statement never throws.
        }
    }

    LogStream& operator<<(LogStream& statement, const std::filesystem::path& path)
    {
        try
        {
            statement.Stream() << path.native();
        }
        catch (...)
        {
        }
        return statement;
    }
} // namespace tarvlib::logging
