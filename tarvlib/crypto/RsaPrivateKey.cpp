#include "tarvlib/crypto/RsaPrivateKey.h"

#include "tarvlib/crypto/RsaKeyOperations.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <gsl/narrow>

namespace tarvlib::crypto
{
    namespace
    {
        // Refuses every passphrase request: without it OpenSSL would prompt on the terminal for
        // an encrypted key and hang an unattended run.
        int NoPassphrase(char*, int, int, void*) { return -1; }
    } // namespace

    RsaPrivateKey::RsaPrivateKey(const std::string& pem)
    {
        ERR_clear_error(); // only errors of this call are reported
        BioPtr bio(BIO_new_mem_buf(pem.c_str(), gsl::narrow<int>(pem.size())));
        if (!bio)
        {
            ThrowOpenSslError("BIO_new_mem_buf failed");
        }
        key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
        if (!key_ || !detail::RequireRsaKey(key_.get()))
        {
            ThrowOpenSslError("PEM_read_bio_RSAPrivateKey failed");
        }
    }

    std::string RsaPrivateKey::decrypt(std::string_view input) const
    {
        return detail::RsaDecryptWithPrivateKey(key_.get(), input, "RSA_private_decrypt failed");
    }

    std::string RsaPrivateKey::decrypt(std::size_t length, const void* input) const
    {
        return decrypt(std::string_view(static_cast<const char*>(input), length));
    }
} // namespace tarvlib::crypto
