#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    using Aes256Key = std::array<std::uint8_t, 32>;
    using Aes256Iv = std::array<std::uint8_t, 16>;

    // AES-256 in CBC mode with PKCS#7 padding over a whole buffer (shorter than 2 GiB).
    // Failures throw std::runtime_error through ThrowOpenSslError with the failed step, e.g.
    // "EVP_DecryptFinal_ex failed: ..." for a wrong key, bad padding or a partial block.
    std::string Aes256CbcEncrypt(std::string_view plaintext, Aes256Key key, Aes256Iv iv);
    std::string Aes256CbcEncrypt(std::size_t length, const void* plaintext, Aes256Key key, Aes256Iv iv);
    std::string Aes256CbcDecrypt(std::string_view ciphertext, Aes256Key key, Aes256Iv iv);
    std::string Aes256CbcDecrypt(std::size_t length, const void* ciphertext, Aes256Key key, Aes256Iv iv);
} // namespace tarvlib::crypto
