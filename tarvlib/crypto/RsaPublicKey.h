#pragma once

#include "tarvlib/crypto/X509Certificate.h"
#include "tarvlib/openssl/OpenSslHolders.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // The RSA public key of a certificate, for the raw operation that unwraps keys wrapped with
    // the matching private key.
    class RsaPublicKey
    {
    public:
        // Throws "Error extracting public key from X509 certificate: ..." or, for a key that is
        // not RSA, "EVP_PKEY_get1_RSA failed: ..." through ThrowOpenSslError.
        explicit RsaPublicKey(const X509Certificate& certificate);

        // Recovers data made with the private key (PKCS#1 type 1 padding); "RSA_public_decrypt
        // failed" through ThrowOpenSslError when OpenSSL refuses the input.
        std::string decrypt(std::string_view input) const;
        std::string decrypt(std::size_t length, const void* input) const;

    private:
        EvpPkeyPtr key_;
    };
} // namespace tarvlib::crypto
