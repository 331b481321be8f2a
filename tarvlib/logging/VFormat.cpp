/*
 * Formats printf-style arguments by measuring the length first and then formatting into a string
 * of exactly that size.
 */
#include "tarvlib/logging/VFormat.h"

#include <cstdio>

namespace tarvlib::string
{
    std::string VFormat(const char* format, va_list args)
    {
        va_list measuring;
        // vsnprintf consumes a va_list, and args is needed again for the second pass.
        va_copy(measuring, args);
        const int length = std::vsnprintf(nullptr, 0, format, measuring);
        va_end(measuring);
        if (length < 0)
        {
            return std::string("Encoding error for format string: ") + format;
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        // The size plus one leaves room for the terminator. For example, "%d" with 42 measures 2
        // and writes 3 bytes.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
        return text;
    }
} // namespace tarvlib::string
