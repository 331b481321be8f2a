#pragma once

#include <string>

namespace Common::SslImpl
{
    enum Digest : int
    {
        md5 = 0,
        sha256 = 1,
    };

    // Digest of the bytes of input as lower-case hex. Throws std::runtime_error when
    // OpenSSL fails, std::invalid_argument for an unknown kind.
    std::string calculateDigest(Digest digest, const std::string& input);
} // namespace Common::SslImpl
