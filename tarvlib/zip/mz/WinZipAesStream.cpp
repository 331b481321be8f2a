/*
 * Encrypts or decrypts an entry's data with AES in counter mode and authenticates it with
 * HMAC-SHA1, both keyed by PBKDF2 from a password and a salt. Open derives the keys and writes, or
 * reads and checks, the salt and the password verifier. Read and Write XOR the data with one
 * running keystream and feed the ciphertext to the MAC. Close drains unread ciphertext and then
 * writes or checks the MAC footer. When reading, the input bound must be set before any Read so
 * the footer is never handed out as data.
 */
#include "tarvlib/zip/mz/WinZipAesStream.h"

#include "tarvlib/zip/mz/StreamIo.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace tarvlib::zip::mz
{
    namespace
    {
        // Writer and reader must use the same count, or every derived verifier differs and Open
        // reports MZ_PASSWORD_ERROR.
        constexpr int PBKDF2_ITERATIONS = 1000;
        constexpr std::size_t KEYSTREAM_BLOCKS = 4096; // 64 KiB of keystream per AES call
        // Bounds each piece that Write encrypts, so the caller's buffer is never modified.
        constexpr std::size_t WORK_BUFFER_SIZE = 65535;
        // This is the full HMAC-SHA1 output. Only its first FOOTER_SIZE bytes are written or
        // compared.
        constexpr std::size_t MAC_SIZE = 20;

        // Takes the key length in bytes. Any value other than 16 or 24 selects AES-256. ECB is
        // only the block function here; RefillKeystream builds the counter blocks it encrypts.
        const EVP_CIPHER* AesEcb(int32_t keyLength)
        {
            switch (keyLength)
            {
            case 16: return EVP_aes_128_ecb();
            case 24: return EVP_aes_192_ecb();
            default: return EVP_aes_256_ecb();
            }
        }
    } // namespace

    // If the HMAC algorithm cannot be fetched, mac_ stays empty and SetUpKeys later fails with
    // MZ_CRYPT_ERROR. The fetched algorithm is released once a context has been made from it.
    WinZipAesStream::WinZipAesStream() : cipher_(EVP_CIPHER_CTX_new())
    {
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (hmac != nullptr)
        {
            mac_.reset(EVP_MAC_CTX_new(hmac));
            EVP_MAC_free(hmac);
        }
    }

    WinZipAesStream::~WinZipAesStream()
    {
        // Wipes the password bytes before the string's memory is released.
        OPENSSL_cleanse(password_.data(), password_.size());
    }

    void WinZipAesStream::SetPassword(const char* password)
    {
        // The old password is wiped before it is replaced. A null password becomes empty, which
        // Open rejects unless its path argument supplies one.
        OPENSSL_cleanse(password_.data(), password_.size());
        password_ = password != nullptr ? password : "";
    }

    void WinZipAesStream::SetSalt(const void* salt, int32_t length)
    {
        const auto* bytes = static_cast<const unsigned char*>(salt);
        // A null salt or a non-positive length stores an empty salt.
        salt_.assign(bytes, bytes + (salt != nullptr && length > 0 ? length : 0));
    }

    // A set salt of at least SaltLength bytes supplies its first SaltLength bytes. A shorter
    // non-empty salt, or no salt when random salts are not allowed, gives MZ_PARAM_ERROR.
    // Otherwise the salt comes from RAND_bytes.
    int32_t WinZipAesStream::ChooseWriteSalt(std::vector<unsigned char>& salt) const
    {
        const auto length = static_cast<std::size_t>(SaltLength());
        if (salt_.size() >= length)
        {
            salt.assign(salt_.begin(), salt_.begin() + static_cast<std::ptrdiff_t>(length));
            return MZ_OK;
        }
        if (!salt_.empty() || !AllowsRandomSalt())
        {
            return MZ_PARAM_ERROR;
        }
        salt.resize(length);
        return RAND_bytes(salt.data(), static_cast<int>(length)) == 1 ? MZ_OK : MZ_CRYPT_ERROR;
    }

    int32_t WinZipAesStream::SetUpKeys(const std::string& password, const std::vector<unsigned char>& salt,
                                       unsigned char verifier[VERIFIER_SIZE])
    {
        const auto keyLength = static_cast<std::size_t>(KeyLength());
        // The derived bytes are laid out as the AES key, then the HMAC key, then the verifier.
        // Example: a key length of 32 puts the AES key at 0..31, the HMAC key at 32..63 and the
        // verifier from byte 64.
        std::vector<unsigned char> derived(2 * keyLength + VERIFIER_SIZE);
        if (!cipher_ || !mac_ ||
            PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                                   static_cast<int>(salt.size()), PBKDF2_ITERATIONS, static_cast<int>(derived.size()),
                                   derived.data()) != 1)
        {
            return MZ_CRYPT_ERROR;
        }
        std::memcpy(verifier, derived.data() + 2 * keyLength, VERIFIER_SIZE);
        // A writable array is used because the OpenSSL parameter constructor takes a non-const
        // char pointer.
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        const bool ok = EVP_EncryptInit_ex(cipher_.get(), AesEcb(KeyLength()), nullptr, derived.data(), nullptr) == 1 &&
                        EVP_CIPHER_CTX_set_padding(cipher_.get(), 0) == 1 &&
                        EVP_MAC_init(mac_.get(), derived.data() + keyLength, keyLength, params) == 1;
        // The key material is wiped whether or not setup succeeded, once the contexts hold their
        // own copies.
        OPENSSL_cleanse(derived.data(), derived.size());
        counter_ = 0;
        keystream_.assign(KEYSTREAM_BLOCKS * 16, 0);
        // Setting the position to the end makes the first Crypt call refill before using any byte.
        keystreamPosition_ = keystream_.size(); // empty: the first byte generates a batch
        return ok ? MZ_OK : MZ_CRYPT_ERROR;
    }

    int32_t WinZipAesStream::Open(const char* path, int32_t mode)
    {
        totalIn_ = 0;
        totalOut_ = 0;
        // Reset first, so a failed Open leaves Read and Write returning MZ_PARAM_ERROR.
        initialised_ = false;
        if (base_ == nullptr || base_->IsOpen() != MZ_OK)
        {
            return MZ_OPEN_ERROR;
        }
        // A non-null path takes the place of the password set with SetPassword.
        const std::string password = path != nullptr ? std::string(path) : password_;
        if (password.empty() || password.size() > MAX_PASSWORD_LENGTH || strength_ < 1 || strength_ > 3)
        {
            return MZ_PARAM_ERROR;
        }
        const bool writing = (mode & MZ_OPEN_MODE_WRITE) != 0;
        std::vector<unsigned char> salt;
        if (writing)
        {
            if (const int32_t rc = ChooseWriteSalt(salt); rc != MZ_OK)
            {
                return rc;
            }
        }
        else
        {
            salt.resize(static_cast<std::size_t>(SaltLength()));
            if (ReadExact(*base_, salt.data(), SaltLength()) != MZ_OK)
            {
                return MZ_READ_ERROR;
            }
            // Header bytes count as input, so the input bound covers the whole stored entry:
            // header, data and footer.
            totalIn_ += SaltLength();
        }
        unsigned char verifier[VERIFIER_SIZE];
        if (const int32_t rc = SetUpKeys(password, salt, verifier); rc != MZ_OK)
        {
            return rc;
        }
        if (writing)
        {
            // The header goes out only after the keys are derived, because the verifier comes from
            // that derivation.
            if (WriteExact(*base_, salt.data(), SaltLength()) != MZ_OK ||
                WriteExact(*base_, verifier, VERIFIER_SIZE) != MZ_OK)
            {
                return MZ_WRITE_ERROR;
            }
            totalOut_ += SaltLength() + VERIFIER_SIZE;
        }
        else
        {
            unsigned char stored[VERIFIER_SIZE];
            if (ReadExact(*base_, stored, VERIFIER_SIZE) != MZ_OK)
            {
                return MZ_READ_ERROR;
            }
            totalIn_ += VERIFIER_SIZE;
            // A verifier mismatch means the password or the salt is wrong, and no data is read.
            if (std::memcmp(stored, verifier, VERIFIER_SIZE) != 0)
            {
                return MZ_PASSWORD_ERROR;
            }
        }
        mode_ = mode;
        initialised_ = true;
        return MZ_OK;
    }

    void WinZipAesStream::RefillKeystream()
    {
        // Each 16-byte block holds the counter in its first 8 bytes, least significant first, and
        // zero in the last 8. The counter is increased before use, so after SetUpKeys the first
        // batch covers counters 1 to 4096 and the next covers 4097 to 8192.
        for (std::size_t block = 0; block < KEYSTREAM_BLOCKS; ++block)
        {
            ++counter_;
            unsigned char* counterBlock = keystream_.data() + 16 * block;
            for (int i = 0; i < 8; ++i)
            {
                counterBlock[i] = static_cast<unsigned char>(counter_ >> (8 * i));
            }
            std::memset(counterBlock + 8, 0, 8);
        }
        int produced = 0;
        // One call encrypts the whole batch of counter blocks in place, turning it into keystream.
        EVP_EncryptUpdate(cipher_.get(), keystream_.data(), &produced, keystream_.data(),
                          static_cast<int>(keystream_.size()));
        keystreamPosition_ = 0;
    }

    // The same XOR both encrypts and decrypts. The keystream position carries across calls, so
    // split data lines up: a write of 10 bytes and then 6 uses keystream bytes 0 to 9 and then 10
    // to 15.
    void WinZipAesStream::Crypt(unsigned char* data, std::size_t size)
    {
        while (size > 0)
        {
            if (keystreamPosition_ == keystream_.size())
            {
                RefillKeystream();
            }
            const std::size_t piece = std::min(size, keystream_.size() - keystreamPosition_);
            const unsigned char* key = keystream_.data() + keystreamPosition_;
            for (std::size_t i = 0; i < piece; ++i)
            {
                data[i] ^= key[i];
            }
            data += piece;
            size -= piece;
            keystreamPosition_ += piece;
        }
    }

    int32_t WinZipAesStream::Read(void* buffer, int32_t size)
    {
        if (!initialised_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        int32_t wanted = size;
        if (totalInMax_ >= 0)
        {
            // The bound stops FOOTER_SIZE bytes short of the end, leaving the footer for Close to
            // read.
            wanted = static_cast<int32_t>(std::clamp<int64_t>(totalInMax_ - FOOTER_SIZE - totalIn_, 0, size));
        }
        if (wanted == 0)
        {
            return 0;
        }
        const int32_t got = base_->Read(buffer, wanted);
        if (got <= 0)
        {
            return got;
        }
        auto* bytes = static_cast<unsigned char*>(buffer);
        // The MAC is taken over the ciphertext before it is decrypted in place, matching what
        // Write feeds it.
        EVP_MAC_update(mac_.get(), bytes, static_cast<std::size_t>(got));
        Crypt(bytes, static_cast<std::size_t>(got));
        totalIn_ += got;
        totalOut_ += got;
        return got;
    }

    int32_t WinZipAesStream::Write(const void* buffer, int32_t size)
    {
        if (!initialised_ || size < 0)
        {
            return MZ_PARAM_ERROR;
        }
        if (work_.empty())
        {
            work_.resize(WORK_BUFFER_SIZE);
        }
        const auto* in = static_cast<const unsigned char*>(buffer);
        int32_t written = 0;
        while (written < size)
        {
            // Example: a size of 100000 is encrypted in pieces of 65535 and 34465 bytes.
            const auto piece = static_cast<int32_t>(std::min<std::size_t>(size - written, WORK_BUFFER_SIZE));
            std::memcpy(work_.data(), in + written, static_cast<std::size_t>(piece));
            Crypt(work_.data(), static_cast<std::size_t>(piece));
            EVP_MAC_update(mac_.get(), work_.data(), static_cast<std::size_t>(piece));
            const int32_t put = base_->Write(work_.data(), piece);
            if (put < 0)
            {
                return put;
            }
            written += put;
            // A base that takes nothing ends the loop, and the shorter count is returned.
            if (put == 0)
            {
                break;
            }
        }
        totalIn_ += written;
        totalOut_ += written;
        return written;
    }

    // Reads through Read, so the bound and the MAC update apply to the skipped bytes as well. The
    // loop ends when totalIn_ reaches totalInMax_ minus FOOTER_SIZE, and a zero read before that
    // gives MZ_READ_ERROR.
    int32_t WinZipAesStream::DrainBeforeFooter()
    {
        // A decompressor may stop before the end of the encrypted data (an end marker, a known
        // size); the code covers all of it, so the rest still goes through the MAC.
        if (totalInMax_ < 0)
        {
            return MZ_OK;
        }
        unsigned char scratch[16384];
        while (totalIn_ < totalInMax_ - FOOTER_SIZE)
        {
            const int32_t got = Read(scratch, sizeof scratch);
            if (got <= 0)
            {
                return got < 0 ? got : MZ_READ_ERROR;
            }
        }
        return MZ_OK;
    }

    int32_t WinZipAesStream::Close()
    {
        // Closing a stream that is not open succeeds, so a second Close is harmless.
        if (!initialised_)
        {
            return MZ_OK;
        }
        // Only reading needs draining, since the MAC must cover every ciphertext byte before the
        // footer.
        int32_t rc = (mode_ & MZ_OPEN_MODE_WRITE) != 0 ? MZ_OK : DrainBeforeFooter();
        unsigned char code[MAC_SIZE];
        std::size_t codeLength = 0;
        if (rc == MZ_OK && EVP_MAC_final(mac_.get(), code, &codeLength, sizeof code) != 1)
        {
            rc = MZ_CRYPT_ERROR;
        }
        if (rc == MZ_OK && (mode_ & MZ_OPEN_MODE_WRITE) != 0)
        {
            rc = WriteExact(*base_, code, FOOTER_SIZE) == MZ_OK ? MZ_OK : MZ_WRITE_ERROR;
            totalOut_ += rc == MZ_OK ? FOOTER_SIZE : 0;
        }
        else if (rc == MZ_OK)
        {
            unsigned char stored[FOOTER_SIZE];
            if (ReadExact(*base_, stored, FOOTER_SIZE) != MZ_OK)
            {
                rc = MZ_READ_ERROR;
            }
            else
            {
                totalIn_ += FOOTER_SIZE;
                // A footer that does not match gives MZ_CRC_ERROR, even though the data itself was
                // read without error.
                rc = CRYPTO_memcmp(stored, code, FOOTER_SIZE) == 0 ? MZ_OK : MZ_CRC_ERROR;
            }
        }
        // This is cleared on every path, so no further Read or Write is accepted until the next
        // Open.
        initialised_ = false;
        return rc;
    }

    int32_t WinZipAesStream::GetProp(int32_t prop, int64_t& value) const
    {
        switch (prop)
        {
        case MZ_STREAM_PROP_TOTAL_IN:
        case MZ_STREAM_PROP_TOTAL_IN_MAX:
        // The output bound is not reported and falls through to MZ_EXIST_ERROR.
        case MZ_STREAM_PROP_TOTAL_OUT: return StreamBase::GetProp(prop, value);
        // The header size is the salt plus the verifier, which Open writes or reads ahead of the
        // data.
        case MZ_STREAM_PROP_HEADER_SIZE: value = SaltLength() + VERIFIER_SIZE; return MZ_OK;
        case MZ_STREAM_PROP_FOOTER_SIZE: value = FOOTER_SIZE; return MZ_OK;
        default: return MZ_EXIST_ERROR;
        }
    }

    int32_t WinZipAesStream::SetProp(int32_t prop, int64_t value)
    {
        // Only the input bound can be set here; any other property, including the output bound,
        // gives MZ_EXIST_ERROR.
        if (prop != MZ_STREAM_PROP_TOTAL_IN_MAX)
        {
            return MZ_EXIST_ERROR;
        }
        totalInMax_ = value;
        return MZ_OK;
    }
} // namespace tarvlib::zip::mz
