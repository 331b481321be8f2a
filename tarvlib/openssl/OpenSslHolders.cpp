// RSA_free is deprecated in OpenSSL 3 but is the only way to release an RSA object; this file
// is the one place that calls it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "tarvlib/openssl/OpenSslHolders.h"

namespace tarvlib::crypto
{
    void BioDeleter::operator()(BIO* bio) const noexcept
    {
        // Checked here, so the header's no-op for null holds whatever BIO_free does with one.
        if (bio != nullptr)
        {
            BIO_free(bio);
        }
    }

    void EvpCipherCtxDeleter::operator()(EVP_CIPHER_CTX* ctx) const noexcept
    {
        if (ctx != nullptr)
        {
            // Clears all cipher state held in the context before the context itself is freed.
            EVP_CIPHER_CTX_reset(ctx);
            EVP_CIPHER_CTX_free(ctx);
        }
    }

    // No null check here: this relies on EVP_MD_CTX_free ignoring a null pointer, as the other
    // unchecked deleters rely on their free functions.
    void EvpMdCtxDeleter::operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }

    void EvpEncodeCtxDeleter::operator()(EVP_ENCODE_CTX* ctx) const noexcept
    {
        if (ctx != nullptr)
        {
            EVP_ENCODE_CTX_free(ctx);
        }
    }

    void EvpPkeyDeleter::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }

    void EvpPkeyCtxDeleter::operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }

    // The one call that needs OPENSSL_SUPPRESS_DEPRECATED under OpenSSL 3.
    void RsaDeleter::operator()(RSA* rsa) const noexcept { RSA_free(rsa); }

    void X509Deleter::operator()(X509* certificate) const noexcept { X509_free(certificate); }

    void X509StoreDeleter::operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }

    void X509StoreCtxDeleter::operator()(X509_STORE_CTX* ctx) const noexcept { X509_STORE_CTX_free(ctx); }

    void X509StackDeleter::operator()(STACK_OF(X509) * stack) const noexcept
    {
        if (stack != nullptr)
        {
            // Frees each certificate, then the stack, so the stack must own a reference to every
            // certificate in it.
            sk_X509_pop_free(stack, X509_free);
        }
    }
} // namespace tarvlib::crypto
