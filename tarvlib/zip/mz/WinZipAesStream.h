#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvlib::zip::mz
{
    // WinZip AES encryption layer (AE-1/AE-2 framing): salt, 2-byte password verifier, data in
    // AES counter mode with a little-endian counter, 10-byte HMAC-SHA1 authentication code.
    // Keys come from PBKDF2-HMAC-SHA1 (1000 iterations) over the password and salt.
    //
    // Read mode: Open reads the salt and checks the verifier (MZ_PASSWORD_ERROR on mismatch);
    // set MZ_STREAM_PROP_TOTAL_IN_MAX to the whole framed size so that reads stop before the
    // code; Close reads the code and checks it (MZ_CRC_ERROR on mismatch).
    // Write mode: Open writes salt and verifier; Close writes the code. The salt is the one
    // given with SetSalt, or a random one when none was given and the stream allows it.
    class WinZipAesStream : public StreamBase
    {
    public:
        static constexpr int32_t FOOTER_SIZE = 10;
        static constexpr int32_t VERIFIER_SIZE = 2;
        static constexpr std::size_t MAX_PASSWORD_LENGTH = 128;

        WinZipAesStream();
        ~WinZipAesStream() override;
        WinZipAesStream(const WinZipAesStream&) = delete;
        WinZipAesStream& operator=(const WinZipAesStream&) = delete;

        void SetPassword(const char* password);
        // 1, 2 or 3: AES-128, AES-192, AES-256.
        void SetStrength(int16_t strength) { strength_ = strength; }
        void SetSalt(const void* salt, int32_t length);

        // `path`, when given, is the password, as in minizip-ng's interface.
        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return initialised_ ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int32_t Close() override;
        int32_t GetProp(int32_t prop, int64_t& value) const override;
        int32_t SetProp(int32_t prop, int64_t value) override;

    protected:
        // Write mode without a salt of the needed length: a fixed-salt stream refuses.
        virtual bool AllowsRandomSalt() const { return true; }

    private:
        struct CipherDeleter
        {
            void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
        };
        struct MacDeleter
        {
            void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
        };

        int32_t SaltLength() const { return 4 * (strength_ + 1); }
        int32_t KeyLength() const { return 8 * (strength_ + 1); }
        int32_t ChooseWriteSalt(std::vector<unsigned char>& salt) const;
        int32_t SetUpKeys(const std::string& password, const std::vector<unsigned char>& salt,
                          unsigned char verifier[VERIFIER_SIZE]);
        void Crypt(unsigned char* data, std::size_t size);
        void RefillKeystream();
        int32_t DrainBeforeFooter();

        std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> cipher_;
        std::unique_ptr<EVP_MAC_CTX, MacDeleter> mac_;
        std::string password_;
        std::vector<unsigned char> salt_;
        int16_t strength_ = 3;
        int32_t mode_ = 0;
        bool initialised_ = false;

        // Keystream: counter blocks are encrypted many at a time.
        std::vector<unsigned char> keystream_;
        std::size_t keystreamPosition_ = 0;
        uint64_t counter_ = 0;
        std::vector<unsigned char> work_;
    };
} // namespace tarvlib::zip::mz
