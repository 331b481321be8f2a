/*
 * Encrypts and decrypts whole buffers with AES-256-CBC through OpenSSL's EVP interface. Each of
 * the four public functions picks one of two Direction tables and passes the bytes to Run. Run
 * creates a fresh cipher context, then calls init, a single update over the whole input and final,
 * and trims the output to the bytes OpenSSL wrote. A failing step throws through
 * ThrowOpenSslError, with the EVP function's name built by Fail.
 */
#include "tarvlib/crypto/Aes256Cbc.h"

#include "tarvlib/openssl/OpenSslHolders.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>

#include <gsl/narrow>

namespace tarvlib::crypto
{
    namespace
    {
        // The OpenSSL calls and step names of one direction.
        struct Direction
        {
            // The encrypt and decrypt functions share these signatures, so a single Run drives
            // either direction through the three pointers.
            int (*init)(EVP_CIPHER_CTX*, const EVP_CIPHER*, ENGINE*, const unsigned char*, const unsigned char*);
            int (*update)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);
            int (*final)(EVP_CIPHER_CTX*, unsigned char*, int*);
            const char* name; // "Encrypt" or "Decrypt"
        };

        const Direction encryption{ EVP_EncryptInit_ex, EVP_EncryptUpdate, EVP_EncryptFinal_ex, "Encrypt" };
        const Direction decryption{ EVP_DecryptInit_ex, EVP_DecryptUpdate, EVP_DecryptFinal_ex, "Decrypt" };

        // Builds the EVP function's name from the direction and the step, e.g. "EVP_" + "Decrypt"
        // + "Final_ex" gives "EVP_DecryptFinal_ex failed".
        [[noreturn]] void Fail(const Direction& direction, const char* step)
        {
            ThrowOpenSslError(std::string("EVP_") + direction.name + step + " failed");
        }

        std::string Run(const Direction& direction, std::string_view input, const Aes256Key& key, const Aes256Iv& iv)
        {
            // gsl::narrow throws when the size does not fit the int length the update call takes,
            // before any OpenSSL state is created.
            const int inputLength = gsl::narrow<int>(input.size());
            ERR_clear_error(); // only errors of this call are reported
            EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
            if (!ctx)
            {
                ThrowOpenSslError("EVP_CIPHER_CTX_new failed");
            }
            if (EVP_CIPHER_CTX_reset(ctx.get()) != 1)
            {
                ThrowOpenSslError("EVP_CIPHER_CTX_reset failed");
            }
            // The null engine selects OpenSSL's default implementation; the key and IV lengths, 32
            // and 16 bytes, are fixed by their array types.
            if (direction.init(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1)
            {
                Fail(direction, "Init_ex");
            }
            // One block more than the input: the room OpenSSL asks for in either direction.
            std::string output(input.size() + 16, '\0');
            auto* out = reinterpret_cast<unsigned char*>(output.data());
            int updated = 0;
            if (direction.update(ctx.get(), out, &updated, reinterpret_cast<const unsigned char*>(input.data()),
                                 inputLength) != 1)
            {
                Fail(direction, "Update");
            }
            int finished = 0;
            // Final writes its bytes after those update produced: the padding block when
            // encrypting, or the last unpadded bytes when decrypting.
            if (direction.final(ctx.get(), out + updated, &finished) != 1)
            {
                Fail(direction, "Final_ex");
            }
            // For example, 20 bytes of plaintext get a 36-byte buffer, update writes 16 and final
            // writes 16, so the result is trimmed to 32.
            output.resize(static_cast<std::size_t>(updated + finished));
            return output;
        }
    } // namespace

    std::string Aes256CbcEncrypt(std::string_view plaintext, Aes256Key key, Aes256Iv iv)
    {
        return Run(encryption, plaintext, key, iv);
    }

    std::string Aes256CbcEncrypt(std::size_t length, const void* plaintext, Aes256Key key, Aes256Iv iv)
    {
        // The pointer overloads wrap the caller's bytes in a string_view and run the same path as
        // the string_view overloads.
        return Run(encryption, std::string_view(static_cast<const char*>(plaintext), length), key, iv);
    }

    std::string Aes256CbcDecrypt(std::string_view ciphertext, Aes256Key key, Aes256Iv iv)
    {
        return Run(decryption, ciphertext, key, iv);
    }

    std::string Aes256CbcDecrypt(std::size_t length, const void* ciphertext, Aes256Key key, Aes256Iv iv)
    {
        return Run(decryption, std::string_view(static_cast<const char*>(ciphertext), length), key, iv);
    }
} // namespace tarvlib::crypto
