#pragma once

#include <optional>
#include <string_view>

namespace tarvlib::manifest
{
    // Matchers for the special lines of a manifest. Each accepts exactly what its pattern below
    // accepts as a whole-line match (ECMAScript grammar, \w being [A-Za-z0-9_]); they are written
    // by hand because a regular-expression engine recursing per character overflows the stack
    // on the long lines a manifest may hold. Lines are given without their line feed.
    struct ManifestLineMatch
    {
        std::string_view name;  // group 1
        std::string_view value; // group 2
    };

    // "#(sha256|sha384|sha3-256|sha3-384) ([a-f0-9]{64,})"
    std::optional<ManifestLineMatch> MatchDigestLine(std::string_view line);
    // "#sig ([-\w]+) ([A-Za-z0-9/+=]+)\n"
    std::optional<ManifestLineMatch> MatchStrongSignatureLine(std::string_view line);
    // "#\.\.\. ([-\w]+) ([A-Za-z0-9/+=]+)\n"
    std::optional<ManifestLineMatch> MatchCertificateLine(std::string_view line);
} // namespace tarvlib::manifest
