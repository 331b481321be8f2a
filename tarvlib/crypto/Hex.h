#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // Two lowercase hexadecimal digits per byte, high nibble first.
    std::string HexEncode(std::string_view bytes);
    std::string HexEncode(std::size_t length, const void* data);

    // The value 0 to 15 of one hexadecimal digit (0-9, a-f, A-F). Throws std::invalid_argument
    // "Invalid hex digit" for any other character.
    unsigned HexDigitValue(char digit);

    // Replaces bytes with the bytes of a hexadecimal text: pairs of digits, high digit first
    // (HexDigitValue). Throws std::invalid_argument "Odd number of characters in a hex
    // string" or "Invalid hex digit"; bytes is then unchanged.
    void HexDecodeInto(std::string_view text, std::string& bytes);

    // HexDecodeInto a new string.
    std::string HexDecode(std::string_view text);
    std::string HexDecode(std::size_t length, const char* text);
} // namespace tarvlib::crypto
