#include "tarvlib/crypto/Hex.h"

#include <stdexcept>

namespace tarvlib::crypto
{
    namespace
    {
        constexpr char digits[] = "0123456789abcdef";

        unsigned NibbleOf(char c)
        {
            if (c >= '0' && c <= '9')
            {
                return static_cast<unsigned>(c - '0');
            }
            if (c >= 'a' && c <= 'f')
            {
                return static_cast<unsigned>(c - 'a' + 10);
            }
            if (c >= 'A' && c <= 'F')
            {
                return static_cast<unsigned>(c - 'A' + 10);
            }
            throw std::invalid_argument("Invalid hex digit");
        }
    } // namespace

    std::string HexEncode(std::string_view bytes)
    {
        std::string text(bytes.size() * 2, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            text[2 * i] = digits[byte >> 4];
            text[2 * i + 1] = digits[byte & 0x0F];
        }
        return text;
    }

    std::string HexEncode(std::size_t length, const void* data)
    {
        return HexEncode(std::string_view(static_cast<const char*>(data), length));
    }

    std::string HexDecode(std::string_view text)
    {
        if (text.size() % 2 != 0)
        {
            throw std::invalid_argument("Odd number of characters in a hex string");
        }
        std::string bytes(text.size() / 2, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = static_cast<char>((NibbleOf(text[2 * i]) << 4) | NibbleOf(text[2 * i + 1]));
        }
        return bytes;
    }

    std::string HexDecode(std::size_t length, const char* text) { return HexDecode(std::string_view(text, length)); }
} // namespace tarvlib::crypto
