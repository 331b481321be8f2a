/*
 * Formats printf-style arguments into text and inserts that text into an open log statement.
 */
#include "tarvlib/logging/LogPrintf.h"

#include "tarvlib/logging/VFormat.h"

#include <cstdarg>

namespace tarvlib::logging
{
    void LogPrintf(LogStream& statement, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        try
        {
            statement << tarvlib::string::VFormat(format, args);
        }
        catch (...)
        {
        }
        // Reached after a swallowed exception too, so va_end always pairs with va_start.
        va_end(args);
    }
} // namespace tarvlib::logging
