/*
 * Builds an RSA public key from a certificate's key and exposes the raw public-key recovery. Every
 * operation is delegated to the shared helpers in RsaKeyOperations, with this class's own failure
 * prefix.
 */
#include "tarvlib/crypto/RsaPublicKey.h"

#include "tarvlib/crypto/RsaKeyOperations.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

namespace tarvlib::crypto
{
    // public_key() throws its own "Error extracting public key" error first, so the RSA check
    // below runs only on a key that was extracted.
    RsaPublicKey::RsaPublicKey(const X509Certificate& certificate) : key_(certificate.public_key())
    {
        if (!detail::RequireRsaKey(key_.get()))
        {
            ThrowOpenSslError("EVP_PKEY_get1_RSA failed");
        }
    }

    std::string RsaPublicKey::decrypt(std::string_view input) const
    {
        return detail::RsaRecoverWithPublicKey(key_.get(), input, "RSA_public_decrypt failed");
    }

    std::string RsaPublicKey::decrypt(std::size_t length, const void* input) const
    {
        return decrypt(std::string_view(static_cast<const char*>(input), length));
    }
} // namespace tarvlib::crypto
