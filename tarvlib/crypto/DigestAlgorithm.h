#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarvlib::crypto
{
    // Message digests, one bit each, so that a set of them travels as an int mask.
    enum DigestAlgorithm : int
    {
        Md5 = 1,
        Sha1 = 2,
        Sha256 = 4,
        Sha384 = 8,
        Sha3_256 = 16,
        Sha3_384 = 32,
    };

    // The bits of all six algorithms; other bits of a mask mean nothing.
    constexpr int AllDigestAlgorithms = Md5 | Sha1 | Sha256 | Sha384 | Sha3_256 | Sha3_384;

    // True, with `algorithm` set, only for exactly 1, 2, 4, 8, 16 or 32; otherwise false and
    // `algorithm` untouched. Never throws.
    bool DigestAlgorithmFromInt(unsigned value, DigestAlgorithm& algorithm) noexcept;
    std::optional<DigestAlgorithm> DigestAlgorithmFromInt(unsigned value) noexcept;

    // Exact, case-sensitive match against "md5", "sha1", "sha256", "sha384", "sha3-256" and
    // "sha3-384". Never throws.
    bool DigestAlgorithmFromName(std::string_view name, DigestAlgorithm& algorithm) noexcept;
    std::optional<DigestAlgorithm> DigestAlgorithmFromName(std::string_view name) noexcept;

    // Name and security strength in bits (md5 0, sha1 80, sha256 and sha3-256 128, sha384 and
    // sha3-384 192); std::invalid_argument "unknown algorithm: <n>" for any other value.
    std::string DigestAlgorithmName(DigestAlgorithm algorithm);
    unsigned DigestAlgorithmStrength(DigestAlgorithm algorithm);

    // OpenSSL's digest; std::logic_error for any other value.
    const EVP_MD* EvpMdForAlgorithm(DigestAlgorithm algorithm);
} // namespace tarvlib::crypto
