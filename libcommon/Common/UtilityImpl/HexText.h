#pragma once

#include <string>

namespace Common::UtilityImpl
{
    // Appends the two lower-case hex digits of byte.
    inline void appendHexByte(std::string& text, unsigned char byte)
    {
        static constexpr char digits[] = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
} // namespace Common::UtilityImpl
