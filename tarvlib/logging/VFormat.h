#pragma once

#include <cstdarg>
#include <string>

namespace tarvlib::string
{
    // printf-style formatting into a string. A format that vsnprintf cannot encode gives
    // "Encoding error for format string: <format>".
    std::string VFormat(const char* format, va_list args);
} // namespace tarvlib::string
