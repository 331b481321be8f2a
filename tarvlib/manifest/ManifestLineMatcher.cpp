/*
 * Hand-written matchers for a manifest's '#' lines. Each matcher splits a line into name and value
 * at the first space after a fixed prefix, then checks each part's character set. All character
 * tests are plain ASCII ranges and do not depend on the locale.
 */
#include "tarvlib/manifest/ManifestLineMatcher.h"

#include <algorithm>
#include <array>

namespace tarvlib::manifest
{
    namespace
    {
        bool IsAsciiLetterOrDigit(char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }

        bool IsNameChar(char c) { return IsAsciiLetterOrDigit(c) || c == '_' || c == '-'; }
        bool IsBase64Char(char c) { return IsAsciiLetterOrDigit(c) || c == '/' || c == '+' || c == '='; }
        bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

        template <typename Predicate>
        bool AllOf(std::string_view text, Predicate predicate)
        {
            return std::all_of(text.begin(), text.end(), predicate);
        }

        // "<prefix><group 1> <group 2>" where group 1 has no space, so the first space after the
        // prefix separates the groups; both groups must be non-empty.
        std::optional<ManifestLineMatch> SplitAfterPrefix(std::string_view line, std::string_view prefix)
        {
            // substr clamps, so a line shorter than the prefix simply fails the comparison.
            if (line.substr(0, prefix.size()) != prefix)
            {
                return std::nullopt;
            }
            const std::string_view rest = line.substr(prefix.size());
            const auto space = rest.find(' ');
            // For example, "#sha256 abc" with prefix "#" leaves "sha256 abc", with the space at 6,
            // giving name "sha256" and value "abc". A space at 0 would give an empty name, and a
            // trailing space an empty value. Later spaces stay in the value, where the character
            // checks reject them.
            if (space == std::string_view::npos || space == 0 || space + 1 == rest.size())
            {
                return std::nullopt;
            }
            return ManifestLineMatch{ rest.substr(0, space), rest.substr(space + 1) };
        }

        std::optional<ManifestLineMatch> MatchSignatureShape(std::string_view line, std::string_view prefix)
        {
            auto match = SplitAfterPrefix(line, prefix);
            if (!match || !AllOf(match->name, IsNameChar) || !AllOf(match->value, IsBase64Char))
            {
                return std::nullopt;
            }
            return match;
        }
    } // namespace

    std::optional<ManifestLineMatch> MatchDigestLine(std::string_view line)
    {
        static constexpr std::array<std::string_view, 4> names{ "sha256", "sha384", "sha3-256", "sha3-384" };
        auto match = SplitAfterPrefix(line, "#");
        // The value must be at least 64 characters and entirely lowercase hex, so a longer digest
        // also matches.
        if (!match || std::find(names.begin(), names.end(), match->name) == names.end() ||
            match->value.size() < 64 || !AllOf(match->value, IsLowerHex))
        {
            return std::nullopt;
        }
        return match;
    }

    std::optional<ManifestLineMatch> MatchStrongSignatureLine(std::string_view line)
    {
        // The prefix includes the space, so the name starts right after "#sig ".
        return MatchSignatureShape(line, "#sig ");
    }

    std::optional<ManifestLineMatch> MatchCertificateLine(std::string_view line)
    {
        return MatchSignatureShape(line, "#... ");
    }
} // namespace tarvlib::manifest
