/*
 * Converts between bytes and hexadecimal text. HexEncode looks each nibble up in a lowercase digit
 * table. HexDecodeInto checks for an even length, then joins the HexDigitValue of each pair of
 * digits into one byte. It builds into a local string, so the caller's string changes only after
 * every digit has parsed.
 */
#include "tarvlib/crypto/Hex.h"

#include <stdexcept>
#include <utility>

namespace tarvlib::crypto
{
    namespace
    {
        constexpr char digits[] = "0123456789abcdef";
    } // namespace

    unsigned HexDigitValue(char digit)
    {
        if (digit >= '0' && digit <= '9')
        {
            return static_cast<unsigned>(digit - '0');
        }
        if (digit >= 'a' && digit <= 'f')
        {
            return static_cast<unsigned>(digit - 'a' + 10);
        }
        if (digit >= 'A' && digit <= 'F')
        {
            return static_cast<unsigned>(digit - 'A' + 10);
        }
        throw std::invalid_argument("Invalid hex digit");
    }

    std::string HexEncode(std::string_view bytes)
    {
        std::string text(bytes.size() * 2, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            // The cast to unsigned char keeps bytes above 127 from becoming negative table
            // indices.
            const auto byte = static_cast<unsigned char>(bytes[i]);
            // For example, byte 0xA7 (167) gives 167 >> 4 = 10, 'a', and 167 & 15 = 7, '7', so
            // "a7".
            text[2 * i] = digits[byte >> 4];
            text[2 * i + 1] = digits[byte & 0x0F];
        }
        return text;
    }

    std::string HexEncode(std::size_t length, const void* data)
    {
        return HexEncode(std::string_view(static_cast<const char*>(data), length));
    }

    void HexDecodeInto(std::string_view text, std::string& bytes)
    {
        if (text.size() % 2 != 0)
        {
            throw std::invalid_argument("Odd number of characters in a hex string");
        }
        std::string decoded(text.size() / 2, '\0');
        for (std::size_t i = 0; i < decoded.size(); ++i)
        {
            // For example, "7F" gives (7 << 4) | 15 = 127.
            decoded[i] = static_cast<char>((HexDigitValue(text[2 * i]) << 4) | HexDigitValue(text[2 * i + 1]));
        }
        bytes = std::move(decoded);
    }

    std::string HexDecode(std::string_view text)
    {
        std::string bytes;
        HexDecodeInto(text, bytes);
        return bytes;
    }

    std::string HexDecode(std::size_t length, const char* text) { return HexDecode(std::string_view(text, length)); }
} // namespace tarvlib::crypto
