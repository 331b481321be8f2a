/*
 * Runs the two raw RSA operations, private-key decryption and public-key recovery, through
 * OpenSSL's EVP key-context interface with PKCS#1 v1.5 padding. Both share Run, which takes the
 * matching init and operation functions as pointers. It clears the OpenSSL error queue first, so
 * that ThrowOpenSslError reports only what this call queued. RequireRsaKey does not throw; it
 * queues an EVP error instead, so that the caller's next ThrowOpenSslError reports it.
 */
#include "tarvlib/crypto/RsaKeyOperations.h"

#include "tarvlib/openssl/OpenSslHolders.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <gsl/narrow>

namespace tarvlib::crypto::detail
{
    namespace
    {
        using Init = int (*)(EVP_PKEY_CTX*);
        using Operation = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

        // Makes a fresh context for every call, so nothing carries over between operations on the
        // same key. Any refusal throws with `failure` as the prefix.
        std::string Run(EVP_PKEY* key, std::string_view input, const char* failure, Init init, Operation operation)
        {
            // Inputs are handed on as the int counts of the RSA interface.
            const auto length = static_cast<std::size_t>(gsl::narrow<int>(input.size()));
            // Clears before gsl::narrow has run, so an input over INT_MAX throws
            // gsl::narrowing_error instead of an OpenSSL error.
            ERR_clear_error(); // only errors of this call are reported
            EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
            // The short-circuit order matters: init needs the context, and padding can only be set
            // on an initialised context.
            if (!ctx || init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
            {
                ThrowOpenSslError(failure);
            }
            // The output buffer holds the key's modulus size, whatever the input length.
            std::string output(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
            // `written` is in and out: the buffer's capacity goes in and the real output length
            // comes back. For example, a 2048-bit key gives a 256-byte buffer, and unwrapping a
            // 32-byte key sets `written` to 32.
            std::size_t written = output.size();
            if (operation(ctx.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                          reinterpret_cast<const unsigned char*>(input.data()), length) != 1)
            {
                ThrowOpenSslError(failure);
            }
            // Trims the modulus-sized buffer down to the bytes OpenSSL actually produced.
            output.resize(written);
            return output;
        }
    } // namespace

    std::string RsaDecryptWithPrivateKey(EVP_PKEY* key, std::string_view input, const char* failure)
    {
        return Run(key, input, failure, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
    }

    std::string RsaRecoverWithPublicKey(EVP_PKEY* key, std::string_view input, const char* failure)
    {
        return Run(key, input, failure, EVP_PKEY_verify_recover_init, EVP_PKEY_verify_recover);
    }

    // A null key fails the same way as a key of another type and queues the same error.
    bool RequireRsaKey(EVP_PKEY* key)
    {
        if (key != nullptr && EVP_PKEY_is_a(key, "RSA"))
        {
            return true;
        }
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
        return false;
    }
} // namespace tarvlib::crypto::detail
