/*
 * Turns a section's RSA-wrapped key into its AES-256 key and IV. The wrap tag decides whether the
 * PEM text is read as a private key or as a certificate whose public key is used. That key
 * decrypts the wrapped bytes, and Unwrap splits the result, key bytes first, into the two fields.
 */
#include "tarvlib/tarvtainer/SectionKey.h"

#include "tarvlib/crypto/RsaPrivateKey.h"
#include "tarvlib/crypto/RsaPublicKey.h"
#include "tarvlib/crypto/X509Certificate.h"

#include <algorithm>
#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        // The unwrapped material must be exactly one key followed by one IV, with nothing before,
        // between or after.
        constexpr std::size_t keyMaterialBytes = sizeof(tarvlib::crypto::Aes256Key) + sizeof(tarvlib::crypto::Aes256Iv);

        std::string UnwrapKeyMaterial(const Tag& tag, std::string_view wrappedKey, std::string_view pem)
        {
            if (tag == PrivateKeyWrapTag)
            {
                return tarvlib::crypto::RsaPrivateKey(std::string(pem)).decrypt(wrappedKey);
            }
            if (tag == CertificateWrapTag)
            {
                const auto certificate = tarvlib::crypto::X509Certificate::fromPem(std::string(pem));
                return tarvlib::crypto::RsaPublicKey(*certificate).decrypt(wrappedKey);
            }
            throw std::logic_error("Unknown encryption type");
        }
    } // namespace

    void SectionKey::Unwrap(std::string_view pem)
    {
        const std::string material = UnwrapKeyMaterial(tag, wrappedKey, pem);
        if (material.size() != keyMaterialBytes)
        {
            throw std::runtime_error("Failed to initialize encryption parameters");
        }
        // The size check above guarantees both copies stay inside the material string.
        std::copy_n(material.begin(), aesKey.size(), aesKey.begin());
        std::copy_n(material.begin() + aesKey.size(), iv.size(), iv.begin());
    }
} // namespace tarvlib::vesk3::delta
