#include "Common/SslImpl/Digest.h"

#include "Common/UtilityImpl/HexText.h"

#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace Common::SslImpl
{
    namespace
    {
        const EVP_MD* algorithmOf(Digest digest)
        {
            switch (digest)
            {
                case md5: return EVP_md5();
                case sha256: return EVP_sha256();
            }
            throw std::invalid_argument("Unknown digest kind " + std::to_string(static_cast<int>(digest)));
        }
    } // namespace

    std::string calculateDigest(Digest digest, const std::string& input)
    {
        const EVP_MD* algorithm = algorithmOf(digest);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
            EVP_DigestUpdate(context.get(), input.data(), input.size()) != 1 ||
            EVP_DigestFinal_ex(context.get(), value, &length) != 1)
        {
            throw std::runtime_error("Failed to calculate digest");
        }
        std::string text;
        for (unsigned int i = 0; i < length; ++i)
        {
            UtilityImpl::appendHexByte(text, value[i]);
        }
        return text;
    }
} // namespace Common::SslImpl
