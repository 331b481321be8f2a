#pragma once

#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/openssl/OpenSslHolders.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvlib::crypto
{
    // One certificate read from PEM text, with the checks the signature code needs.
    class X509Certificate
    {
    public:
        static constexpr int KeyTypeOther = 0;
        static constexpr int KeyTypeRsa = 1;
        static constexpr int KeyTypeEc = 2;

        // Parses the first PEM certificate of the text; otherwise throws std::runtime_error
        // "Error decoding X509 certificate: <OpenSSL text>".
        explicit X509Certificate(std::string_view pem);
        X509Certificate(const char* pem, std::size_t length);
        static std::unique_ptr<X509Certificate> fromPem(const std::string& pem);

        // The underlying certificate, still owned by this object.
        X509* native() const { return certificate_.get(); }

        // A new reference to the public key; std::runtime_error when it cannot be extracted.
        EvpPkeyPtr public_key() const;
        // KeyTypeRsa, KeyTypeEc, or KeyTypeOther (also when the key cannot be examined; logged).
        int key_type() const;
        // Security strength of the key in bits (0 for other key types).
        unsigned key_strength() const;

        // Whether `signature` (base64, blanks and line breaks ignored) is this key's signature
        // over `content` with `algorithm`. Throws only when OpenSSL fails.
        bool verify_signature(DigestAlgorithm algorithm, std::string_view content, const std::string& signature) const;

        // Checks that this certificate chains through `intermediates` (PEM texts, at least one)
        // to a root of `roots`; validity dates are checked unless checkTime is 0. Throws when
        // the chain does not verify.
        void verify_certificate_chain(const std::vector<std::string>& intermediates, const TrustStore& roots,
                                      int checkTime) const;

    private:
        X509Ptr certificate_;
    };
} // namespace tarvlib::crypto
