/*
 * Maps DigestAlgorithm values to and from names, and to strengths and OpenSSL digests. One table
 * of six named entries backs lookup by int, by name and by value. FindKnown searches the table by
 * value, and RequireKnown turns a miss into std::invalid_argument. EvpMdForAlgorithm switches on
 * the value directly and throws std::logic_error for anything outside the six.
 */
#include "tarvlib/crypto/DigestAlgorithm.h"

#include <array>
#include <stdexcept>

namespace tarvlib::crypto
{
    namespace
    {
        struct NamedAlgorithm
        {
            std::string_view name;
            DigestAlgorithm algorithm;
        };

        // The lookup order: the names most often met first.
        constexpr std::array<NamedAlgorithm, 6> names{ {
            { "sha384", Sha384 },
            { "sha256", Sha256 },
            { "sha3-384", Sha3_384 },
            { "sha3-256", Sha3_256 },
            { "sha1", Sha1 },
            { "md5", Md5 },
        } };

        // A linear scan of six entries; a mask of several bits, such as 12, matches none.
        const NamedAlgorithm* FindKnown(DigestAlgorithm algorithm) noexcept
        {
            for (const auto& entry : names)
            {
                if (entry.algorithm == algorithm)
                {
                    return &entry;
                }
            }
            return nullptr;
        }

        const NamedAlgorithm& RequireKnown(DigestAlgorithm algorithm)
        {
            const NamedAlgorithm* entry = FindKnown(algorithm);
            if (entry == nullptr)
            {
                throw std::invalid_argument("unknown algorithm: " + std::to_string(static_cast<int>(algorithm)));
            }
            return *entry;
        }
    } // namespace

    bool DigestAlgorithmFromInt(unsigned value, DigestAlgorithm& algorithm) noexcept
    {
        // The out-parameter form writes algorithm only when the lookup found one.
        const auto found = DigestAlgorithmFromInt(value);
        if (found)
        {
            algorithm = *found;
        }
        return found.has_value();
    }

    std::optional<DigestAlgorithm> DigestAlgorithmFromInt(unsigned value) noexcept
    {
        // The bound keeps the value within 0 to 63 before the cast; inside it only single-bit
        // values match, so 0 or 3 give nullopt.
        const auto* entry = value <= static_cast<unsigned>(AllDigestAlgorithms)
                                ? FindKnown(static_cast<DigestAlgorithm>(value))
                                : nullptr;
        return entry != nullptr ? std::optional(entry->algorithm) : std::nullopt;
    }

    bool DigestAlgorithmFromName(std::string_view name, DigestAlgorithm& algorithm) noexcept
    {
        const auto found = DigestAlgorithmFromName(name);
        if (found)
        {
            algorithm = *found;
        }
        return found.has_value();
    }

    std::optional<DigestAlgorithm> DigestAlgorithmFromName(std::string_view name) noexcept
    {
        for (const auto& entry : names)
        {
            // The compare is exact, so "SHA256" or " sha256" find nothing.
            if (entry.name == name)
            {
                return entry.algorithm;
            }
        }
        return std::nullopt;
    }

    std::string DigestAlgorithmName(DigestAlgorithm algorithm) { return std::string(RequireKnown(algorithm).name); }

    unsigned DigestAlgorithmStrength(DigestAlgorithm algorithm)
    {
        // RequireKnown throws first for a value without a table entry, so the switch sees only the
        // six named algorithms.
        switch (RequireKnown(algorithm).algorithm)
        {
            case Md5:
                return 0;
            case Sha1:
                return 80;
            case Sha256:
            case Sha3_256:
                return 128;
            case Sha384:
            case Sha3_384:
                return 192;
        }
        return 0;
    }

    const EVP_MD* EvpMdForAlgorithm(DigestAlgorithm algorithm)
    {
        switch (algorithm)
        {
            case Md5:
                return EVP_md5();
            case Sha1:
                return EVP_sha1();
            case Sha256:
                return EVP_sha256();
            case Sha384:
                return EVP_sha384();
            case Sha3_256:
                return EVP_sha3_256();
            case Sha3_384:
                return EVP_sha3_384();
        }
        // Reached for values such as 0 or a mask of several bits.
        throw std::logic_error("Internal error: message digest for algorithm " +
                               std::to_string(static_cast<int>(algorithm)) + " not implemented");
    }
} // namespace tarvlib::crypto
