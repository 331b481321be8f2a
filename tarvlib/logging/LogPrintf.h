#pragma once

#include "tarvlib/logging/LogStream.h"

namespace tarvlib::logging
{
    // Inserts printf-style text into a log statement. Any failure while formatting or inserting
    // is swallowed: a log line never makes an operation fail.
    void LogPrintf(LogStream& statement, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace tarvlib::logging
