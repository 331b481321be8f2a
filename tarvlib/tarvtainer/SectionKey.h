#pragma once

#include "tarvlib/crypto/Aes256Cbc.h"
#include "tarvlib/tarvtainer/SectionName.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // A section's AES-256-CBC key as the container carries it: RSA-wrapped, with the tag that
    // says how to unwrap it. A section is encrypted exactly when the wrapped key is not empty,
    // whatever the tag says. The unwrapping PEM travels in the same container, so this
    // protects nothing by itself; never log the key material.
    struct SectionKey
    {
        Tag tag{};
        std::uint32_t wrappedKeyLength = 0;
        std::string wrappedKey;
        tarvlib::crypto::Aes256Key aesKey{};
        tarvlib::crypto::Aes256Iv iv{};

        bool IsKeyed() const { return wrappedKeyLength != 0; }

        // Fills aesKey and iv from the wrapped key, by tag: "CAE2" decrypts it with the RSA
        // private key in the PEM text, "CAES" with the public key of the certificate in it.
        // Throws std::logic_error "Unknown encryption type" for another tag and
        // std::runtime_error "Failed to initialize encryption parameters" unless the result
        // is 48 bytes (key, then IV); OpenSSL failures pass through.
        void Unwrap(std::string_view pem);
    };
} // namespace tarvlib::vesk3::delta
