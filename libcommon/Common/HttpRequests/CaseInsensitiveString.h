#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Common
{
    // A text that compares, orders and hashes without regard to ASCII letter case, so that
    // "content-type" and "Content-Type" name the same HTTP header. The original spelling is kept
    // and is what str() gives back.
    class CaseInsensitiveString
    {
    public:
        CaseInsensitiveString() = default;
        CaseInsensitiveString(std::string text) : text_(std::move(text)) {} // NOLINT: implicit by design
        CaseInsensitiveString(const char* text) : text_(text) {}             // NOLINT: implicit by design

        const std::string& str() const noexcept { return text_; }
        std::size_t hash() const noexcept;

        friend bool operator==(const CaseInsensitiveString& a, const CaseInsensitiveString& b) noexcept;
        friend bool operator<(const CaseInsensitiveString& a, const CaseInsensitiveString& b) noexcept;

    private:
        std::string text_;
    };
} // namespace Common

template <>
struct std::hash<Common::CaseInsensitiveString>
{
    std::size_t operator()(const Common::CaseInsensitiveString& s) const noexcept { return s.hash(); }
};
