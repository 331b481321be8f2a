/*
 * Turns one section's stored bytes into its plain bytes by optional decryption, then optional
 * inflation.
 */
#include "tarvlib/tarvtainer/DecodeSection.h"

#include "tarvlib/crypto/Aes256Cbc.h"
#include "tarvlib/zlib/Zlib.h"

namespace tarvlib::vesk3::delta
{
    std::string DecodeSection(const SectionBlock& block, const SectionEntry& entry)
    {
        // The size is checked before any decryption or inflation runs.
        block.CheckSize();
        std::string bytes = entry.key.IsKeyed()
                                ? tarvlib::crypto::Aes256CbcDecrypt(block.data, entry.key.aesKey, entry.key.iv)
                                : block.data;
        // Unkeyed data reaches this point as a copy of the stored bytes.
        if (entry.compression.IsZlib())
        {
            return zlib::Inflate(bytes, entry.plainSize);
        }
        return bytes;
    }
} // namespace tarvlib::vesk3::delta
