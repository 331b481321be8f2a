/*
 * Produces and checks the encoded bytes of one section block. Encode deflates the plain bytes when
 * the entry's compression says so, then encrypts them with the entry's already unwrapped AES key
 * and IV. Encode and CheckSize both compare a byte count with the block's size field through one
 * shared check.
 */
#include "tarvlib/tarvtainer/SectionBlock.h"

#include "tarvlib/crypto/Aes256Cbc.h"
#include "tarvlib/tarvtainer/SectionEntry.h"
#include "tarvlib/zlib/Zlib.h"

#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        void CheckEncodedSize(std::size_t actual, std::uint32_t expected)
        {
            // Write stores the size field and the data one after the other, so a mismatch would
            // give a block whose announced length differs from its bytes.
            if (actual != expected)
            {
                throw std::runtime_error(
                    "Error: encoded data is " + std::to_string(actual) + "; expected " + std::to_string(expected));
            }
        }
    } // namespace

    void SectionBlock::CheckSize() const { CheckEncodedSize(data.size(), size); }

    void SectionBlock::Encode(const SectionEntry& entry, std::string_view plain)
    {
        const auto& compression = entry.compression;
        std::string encoded = compression.IsZlib() ? zlib::Deflate(
                                                         plain,
                                                         compression.level,
                                                         compression.windowBits,
                                                         compression.memLevel,
                                                         compression.strategy)
                                                   : std::string(plain);
        // Encryption runs after compression, so a keyed COZL section holds the ciphertext of the
        // deflated bytes.
        if (entry.key.IsKeyed())
        {
            encoded = tarvlib::crypto::Aes256CbcEncrypt(encoded, entry.key.aesKey, entry.key.iv);
        }
        CheckEncodedSize(encoded.size(), size);
        data = std::move(encoded);
    }
} // namespace tarvlib::vesk3::delta
