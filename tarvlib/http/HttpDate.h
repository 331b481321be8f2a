#pragma once

#include <chrono>
#include <string>

namespace tarvlib::http
{
    // "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT" for a time (whole seconds, UTC). Throws
    // std::out_of_range "tm_year out of range" for a year outside 0..9999. An empty result means
    // the formatting failed.
    std::string IfModifiedSinceLine(std::chrono::system_clock::time_point time);

    // Reads "Sun, 06 Nov 1994 08:49:37" (what follows the seconds is not looked at) as UTC.
    // Throws std::runtime_error "Invalid timestamp: <value>" for any other form.
    std::chrono::system_clock::time_point ParseHttpDate(const std::string& value);
} // namespace tarvlib::http
