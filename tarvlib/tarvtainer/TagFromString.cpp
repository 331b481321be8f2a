/*
 * Converts between up to four bytes and a little-endian 32-bit value, so
 * TagBytes(TagFromString(s)) gives s padded with zero bytes to four.
 */
#include "tarvlib/tarvtainer/TagFromString.h"

#include <stdexcept>
#include <string>

namespace tarvlib::vesk3::delta
{
    std::uint32_t TagFromString(std::string_view bytes)
    {
        constexpr std::size_t maxLength = sizeof(std::uint32_t);
        if (bytes.size() > maxLength)
        {
            throw std::invalid_argument("String exceeds maximum length " + std::to_string(maxLength));
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // The unsigned char cast stops bytes above 0x7F from sign-extending into higher bits;
            // byte 0x80 at i = 1 gives 0x8000.
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        }
        return value;
    }

    Tag TagBytes(std::uint32_t value)
    {
        Tag tag{};
        for (std::size_t i = 0; i < tag.size(); ++i)
        {
            tag[i] = static_cast<char>((value >> (8 * i)) & 0xFFU);
        }
        return tag;
    }
} // namespace tarvlib::vesk3::delta
