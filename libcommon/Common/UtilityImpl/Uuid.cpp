/*
 * Builds a version-5 UUID. It hashes the namespace bytes followed by the name with SHA-1 and keeps
 * the first 16 bytes. It then sets the version and variant bits and writes lower-case hex in
 * 8-4-4-4-12 groups.
 */
#include "Common/UtilityImpl/Uuid.h"

#include "Common/UtilityImpl/HexText.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace Common::UtilityImpl
{
    std::string Uuid::CreateVersion5(const Bytes& nameSpace, const std::string& name)
    {
        std::string input(nameSpace.begin(), nameSpace.end());
        input += name;
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(input.data(), input.size(), hash, &length, EVP_sha1(), nullptr) != 1 || length < 16)
        {
            throw std::runtime_error("Failed to hash the UUID name");
        }
        // The top nibble of byte 6 becomes 5; for example, 0xA7 becomes 0x57.
        hash[6] = static_cast<unsigned char>((hash[6] & 0x0F) | 0x50);  // version 5
        // The top two bits of byte 8 become 10, so that hex digit is always 8, 9, a or b.
        hash[8] = static_cast<unsigned char>((hash[8] & 0x3F) | 0x80);  // RFC 4122 variant
        std::string text;
        for (int i = 0; i < 16; ++i)
        {
            // Hyphens placed before bytes 4, 6, 8 and 10 produce the 8-4-4-4-12 grouping.
            if (i == 4 || i == 6 || i == 8 || i == 10)
            {
                text += '-';
            }
            appendHexByte(text, hash[i]);
        }
        return text;
    }
} // namespace Common::UtilityImpl
