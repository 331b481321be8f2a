#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // Two lowercase hexadecimal digits per byte, high nibble first.
    std::string HexEncode(std::string_view bytes);
    std::string HexEncode(std::size_t length, const void* data);

    // The bytes of a hexadecimal text (0-9, a-f, A-F, mixed freely). Throws
    // std::invalid_argument "Odd number of characters in a hex string" or "Invalid hex digit".
    std::string HexDecode(std::string_view text);
    std::string HexDecode(std::size_t length, const char* text);
} // namespace tarvlib::crypto
