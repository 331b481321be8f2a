#pragma once

#include "tarvlib/logging/LogEntry.h"

#include <string>

namespace tarvlib::logging
{
    // Renders one entry as a text line:
    //   <time by pattern>.<mmm>Z [<pid:6>:<thread:16>] <tag> <message>\n
    // Trailing white space of the message is dropped, CR removed, LF continued with a TAB and
    // other control bytes written as \xNN. Throws std::out_of_range "tm_year out of range" for a
    // year outside 0..9999.
    std::string FormatLine(const char* timePattern, const LogEntry& entry, const std::string& message);
} // namespace tarvlib::logging
