#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // Standard base64 (RFC 4648 alphabet, '=' padding) on one line without line breaks.
    // Throws std::runtime_error "BIO_new failed: <errno>" when the encoder cannot be made.
    std::string Base64Encode(std::string_view bytes);
    std::string Base64Encode(std::size_t length, const void* data);
} // namespace tarvlib::crypto

namespace quelib::base64
{
    // Mode 1 is strict; every other value is lenient.
    constexpr int Strict = 1;
    constexpr int Lenient = 0;

    // Decodes standard base64. Leading and trailing white space is trimmed. Characters other
    // than letters, digits, '+', '/' and '=' are dropped in lenient mode and refused in strict
    // mode (std::system_error EINVAL "quelib::base64::Decode() failed on illegal char <code>").
    // Missing padding is supplied; a length of 1 modulo 4 throws std::runtime_error
    // "Invalid base64 string length <n>"; text OpenSSL rejects throws "Error decoding base64: ...".
    std::string Decode(std::string_view text, int mode);
    // Base64url: '-' and '_' stand for '+' and '/'; decoded as Decode decodes.
    std::string DecodeUrlSafe(std::string_view text, int mode);
} // namespace quelib::base64
