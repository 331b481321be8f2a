#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace tarvlib::crypto
{
    // Deleters for the OpenSSL objects we own. Each does nothing for a null pointer and never
    // throws. They are defined out of line so that the one deprecated release function
    // (RSA_free) is called from a single file.
    struct BioDeleter { void operator()(BIO* bio) const noexcept; };
    struct EvpCipherCtxDeleter { void operator()(EVP_CIPHER_CTX* ctx) const noexcept; };
    struct EvpMdCtxDeleter { void operator()(EVP_MD_CTX* ctx) const noexcept; };
    struct EvpEncodeCtxDeleter { void operator()(EVP_ENCODE_CTX* ctx) const noexcept; };
    struct EvpPkeyDeleter { void operator()(EVP_PKEY* key) const noexcept; };
    struct EvpPkeyCtxDeleter { void operator()(EVP_PKEY_CTX* ctx) const noexcept; };
    struct RsaDeleter { void operator()(RSA* rsa) const noexcept; };
    struct X509Deleter { void operator()(X509* certificate) const noexcept; };
    struct X509StoreDeleter { void operator()(X509_STORE* store) const noexcept; };
    struct X509StoreCtxDeleter { void operator()(X509_STORE_CTX* ctx) const noexcept; };
    // Frees the stack and every certificate in it.
    struct X509StackDeleter { void operator()(STACK_OF(X509) * stack) const noexcept; };

    // BIO holders free one BIO, not the chain it may be pushed onto.
    using BioPtr = std::unique_ptr<BIO, BioDeleter>;
    using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxDeleter>;
    using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxDeleter>;
    using EvpEncodeCtxPtr = std::unique_ptr<EVP_ENCODE_CTX, EvpEncodeCtxDeleter>;
    using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
    using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxDeleter>;
    using RsaPtr = std::unique_ptr<RSA, RsaDeleter>;
    using X509Ptr = std::unique_ptr<X509, X509Deleter>;
    using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;
    using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, X509StoreCtxDeleter>;
    using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;
} // namespace tarvlib::crypto
