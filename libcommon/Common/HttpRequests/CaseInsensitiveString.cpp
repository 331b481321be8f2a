/*
 * Implements hashing, equality and ordering over the same ASCII-folded bytes, so that all three
 * agree. Texts that compare equal fold to identical bytes and so hash alike, as unordered_map keys
 * require.
 */
#include "Common/HttpRequests/CaseInsensitiveString.h"

#include <algorithm>

namespace Common
{
    namespace
    {
        // ASCII only: header names are ASCII tokens, and locale-dependent folding would make
        // equality depend on the process locale.
        unsigned char fold(char c) noexcept
        {
            const auto u = static_cast<unsigned char>(c);
            // Only 'A' to 'Z' change. Digits, punctuation and bytes of 0x80 and above pass through
            // unchanged.
            return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
        }
    } // namespace

    std::size_t CaseInsensitiveString::hash() const noexcept
    {
        // FNV-1a over the folded bytes.
        std::size_t h = 14695981039346656037ULL;
        for (char c : text_)
        {
            h ^= fold(c);
            h *= 1099511628211ULL;
        }
        return h;
    }

    bool operator==(const CaseInsensitiveString& a, const CaseInsensitiveString& b) noexcept
    {
        // Folding maps each byte to exactly one byte, so texts of different lengths can never
        // match.
        if (a.text_.size() != b.text_.size())
        {
            return false;
        }
        for (std::size_t i = 0; i < a.text_.size(); ++i)
        {
            if (fold(a.text_[i]) != fold(b.text_[i]))
            {
                return false;
            }
        }
        return true;
    }

    bool operator<(const CaseInsensitiveString& a, const CaseInsensitiveString& b) noexcept
    {
        const std::size_t n = std::min(a.text_.size(), b.text_.size());
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto x = fold(a.text_[i]);
            const auto y = fold(b.text_[i]);
            if (x != y)
            {
                return x < y;
            }
        }
        // When one text is a prefix of the other, the shorter orders first: "Host" sorts before
        // "host-x".
        return a.text_.size() < b.text_.size();
    }
} // namespace Common
