#pragma once

#include "tarvlib/openssl/OpenSslHolders.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // An RSA private key read from PEM text (PKCS#1 or unencrypted PKCS#8), for the raw
    // decryption that unwraps keys encrypted with the matching public key.
    class RsaPrivateKey
    {
    public:
        // Throws through ThrowOpenSslError: "BIO_new_mem_buf failed" or
        // "PEM_read_bio_RSAPrivateKey failed" (no key, an encrypted key, a key that is not RSA).
        explicit RsaPrivateKey(const std::string& pem);

        // RSA decryption with PKCS#1 v1.5 encryption padding; "RSA_private_decrypt failed"
        // through ThrowOpenSslError for a wrong key, bad padding or an input longer than the key.
        std::string decrypt(std::string_view input) const;
        std::string decrypt(std::size_t length, const void* input) const;

    private:
        EvpPkeyPtr key_;
    };
} // namespace tarvlib::crypto
