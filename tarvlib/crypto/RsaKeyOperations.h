#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace tarvlib::crypto::detail
{
    // The raw RSA operations with PKCS#1 v1.5 padding, over EVP keys. Either throws
    // `failure` + ": " + OpenSSL's text when OpenSSL refuses the input.
    std::string RsaDecryptWithPrivateKey(EVP_PKEY* key, std::string_view input, const char* failure);
    // Recovers what was signed raw (type 1 padding) with the private key.
    std::string RsaRecoverWithPublicKey(EVP_PKEY* key, std::string_view input, const char* failure);

    // True for an RSA key; otherwise queues OpenSSL's "expecting an rsa key" error, as the
    // RSA-specific accessors do, so that ThrowOpenSslError reports it.
    bool RequireRsaKey(EVP_PKEY* key);
} // namespace tarvlib::crypto::detail
