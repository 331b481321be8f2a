#include "Common/ObfuscationImpl/Obfuscate.h"

#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace Common::ObfuscationImpl
{
    using Common::Obfuscation::IObfuscationException;

    namespace
    {
        constexpr std::string_view prefix = "QOB1:";
        // Authenticated with every message but not stored in it; changing it makes every existing
        // text fail to turn back.
        constexpr std::string_view associatedData = "QOB1";
        // Twelve bytes is the GCM IV length OpenSSL uses unless told otherwise, so the init calls
        // read exactly the stored nonce.
        constexpr std::size_t nonceSize = 12;
        constexpr std::size_t tagSize = 16;
        using Key = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

        struct CipherContextDeleter
        {
            void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
        };
        using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

        // Wipes a key or clear-text buffer when it goes out of scope.
        template <typename Buffer>
        struct Wipe
        {
            // Holds a reference, so a Wipe must be declared after its buffer in order to run
            // before the buffer is destroyed.
            Buffer& buffer;
            ~Wipe() { OPENSSL_cleanse(buffer.data(), buffer.size()); }
        };

        Key obfuscationKey()
        {
            const char* configured = std::getenv(ObfuscationKeyVariable);
            const std::string keyText = (configured != nullptr && *configured != '\0') ? configured : DefaultObfuscationKey;
            Key key{};
            SHA256(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), key.data());
            return key;
        }

        std::string decodeBase64(std::string_view text)
        {
            try
            {
                return Base64::Decode(std::string(text));
            }
            catch (const Base64Exception&)
            {
                throw IObfuscationException(TARVEX_LOCATION, "Obfuscated text is not valid base64");
            }
        }

        CipherContext newContext()
        {
            CipherContext context(EVP_CIPHER_CTX_new());
            if (!context)
            {
                throw IObfuscationException(TARVEX_LOCATION, "Cannot create the obfuscation cipher");
            }
            return context;
        }

        // OpenSSL's EVP calls report success as 1; any other result throws with the given message.
        void check(int result, const char* what)
        {
            if (result != 1)
            {
                throw IObfuscationException(TARVEX_LOCATION, what);
            }
        }
    } // namespace

    std::string QOBObfuscate(const std::string& clearText)
    {
        Key key = obfuscationKey();
        Wipe<Key> wipeKey{key};
        // The layout is nonce, cipher text, tag. GCM cipher text is as long as the clear text, so
        // 5 clear bytes give 33 bytes, 44 base64 characters, and 49 with the prefix.
        std::vector<unsigned char> output(nonceSize + clearText.size() + tagSize);
        check(RAND_bytes(output.data(), static_cast<int>(nonceSize)), "Cannot make an obfuscation nonce");

        auto context = newContext();
        int length = 0;
        check(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), output.data()),
              "Cannot start the obfuscation cipher");
        // A null output buffer makes this update feed associated data rather than text.
        check(EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.data()),
                                static_cast<int>(associatedData.size())),
              "Obfuscation failed");
        unsigned char* cipherText = output.data() + nonceSize;
        check(EVP_EncryptUpdate(context.get(), cipherText, &length, reinterpret_cast<const unsigned char*>(clearText.data()),
                                static_cast<int>(clearText.size())),
              "Obfuscation failed");
        int finalLength = 0;
        check(EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength), "Obfuscation failed");
        // The tag is read only after the final call and is written just past the cipher text.
        check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                                  cipherText + clearText.size()),
              "Obfuscation failed");
        return std::string(prefix) + Base64::Encode(std::string(output.begin(), output.end()));
    }

    std::string QOBDeobfuscate(const std::string& obfuscatedText)
    {
        // compare returns unequal, rather than throwing, for text shorter than the prefix.
        if (obfuscatedText.compare(0, prefix.size(), prefix) != 0)
        {
            throw IObfuscationException(TARVEX_LOCATION, "Obfuscated text is not in the QOB1 format");
        }
        const std::string decoded = decodeBase64(std::string_view(obfuscatedText).substr(prefix.size()));
        const std::vector<unsigned char> bytes(decoded.begin(), decoded.end());
        // 28 bytes means an empty clear text; anything shorter cannot hold both nonce and tag.
        if (bytes.size() < nonceSize + tagSize)
        {
            throw IObfuscationException(TARVEX_LOCATION, "Obfuscated text is too short");
        }
        const std::size_t clearSize = bytes.size() - nonceSize - tagSize;
        Key key = obfuscationKey();
        Wipe<Key> wipeKey{key};
        std::string clear(clearSize, '\0');
        Wipe<std::string> wipeClear{clear};

        auto context = newContext();
        int length = 0;
        check(EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes.data()),
              "Cannot start the obfuscation cipher");
        check(EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(associatedData.data()),
                                static_cast<int>(associatedData.size())),
              "Deobfuscation failed");
        check(EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(clear.data()), &length,
                                bytes.data() + nonceSize, static_cast<int>(clearSize)),
              "Deobfuscation failed");
        std::array<unsigned char, tagSize> tag{};
        std::copy(bytes.end() - tagSize, bytes.end(), tag.begin());
        // The expected tag must be set before the final call, which is where GCM checks it.
        check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()),
              "Deobfuscation failed");
        int finalLength = 0;
        // A failed check means a different key, changed bytes or other associated data; the
        // unverified bytes already in clear are wiped as the exception leaves.
        if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(clear.data()) + length, &finalLength) != 1)
        {
            throw IObfuscationException(TARVEX_LOCATION, "Obfuscated text is corrupt or was made with another key");
        }
        // The copy is made before the Wipe destructors run, so the caller gets the text and the
        // local buffer is still cleared.
        return std::string(clear.data(), clear.size());
    }
} // namespace Common::ObfuscationImpl
